// Reaching the UI thread: every UI object lives on the Qt main thread; other
// threads hand it closures with ui::post.
#pragma once

#include <functional>

#include "zavc/core/fs.hpp"

namespace zavc::ui {

// Queues fn to run on the UI thread. A post made while the UI event loop is
// not running, and not in an EarlyPosts scope, is dropped (and logged); the
// result says whether it was queued.
bool post(std::function<void()> fn);

// True on the thread that owns the Qt application.
bool is_ui_thread();

// True while a LoopScope is alive.
bool loop_running();

// Marks the UI event loop as running for its lifetime (posts are accepted).
// Its end waits for posts in flight, so none reaches a dying application.
// Made on the UI thread, which meanwhile writes nothing to disk.
class LoopScope {
 public:
  LoopScope();
  ~LoopScope();
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

 private:
  core::NoDiskScope no_disk_;
};

// From its start until the event loop runs, posts are queued and run once it
// does. Its end, like close_posts(), drops what the loop never ran, unless
// the loop runs then.
class EarlyPosts {
 public:
  EarlyPosts();
  ~EarlyPosts();
  EarlyPosts(const EarlyPosts&) = delete;
  EarlyPosts& operator=(const EarlyPosts&) = delete;
};

// Ends an EarlyPosts window at once (a start that failed before its loop ran):
// the queued closures are dropped while what they hold is still alive.
void close_posts();

// Runs the application's event loop inside a LoopScope; returns its exit code.
int exec();

// On the UI thread while posts are taken: runs the closures posted to it so
// far, and those they post in turn, and no other event (no timer, no input).
// The ordered end of a run calls it between its steps, after its loop ended:
// what a step sets off reaches the windows instead of being dropped.
void drain();

// On the UI thread while posts are taken: runs `job` on a thread of its own
// and meanwhile the closures posted to the UI thread, as drain() does; its
// result. Elsewhere it runs `job` in place. For the waits of an ordered end
// whose work on other threads still reports to the windows.
bool wait_draining(const std::function<bool()>& job);

}  // namespace zavc::ui
