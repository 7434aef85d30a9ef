// Reaching the UI thread: every UI object lives on the Qt main thread; other
// threads hand it closures with ui::post.
#pragma once

#include <functional>

namespace zavc::ui {

// Queues fn to run on the UI thread. A post made while the UI event loop is
// not running is dropped (and logged); the result says whether it was queued.
bool post(std::function<void()> fn);

// True on the thread that owns the Qt application.
bool is_ui_thread();

// True while a LoopScope is alive.
bool loop_running();

// Marks the UI event loop as running for its lifetime (posts are accepted).
// Its end waits for posts in flight, so none reaches a dying application.
class LoopScope {
 public:
  LoopScope();
  ~LoopScope();
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
};

// Runs the application's event loop inside a LoopScope; returns its exit code.
int exec();

}  // namespace zavc::ui
