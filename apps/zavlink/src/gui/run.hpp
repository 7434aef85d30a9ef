// The windowed program: the runtime, the host sessions, the main window, the
// window areas' controllers, the network, the UI event loop, then the
// ordered shutdown. Which areas exist is the composition root's choice.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "area/controller.hpp"
#include "main/options.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"

class QObject;

namespace zavc::ui {
class MainWindow;
}

namespace zavc::gui {

// What closing the main window does: hide it into the tray, with a
// notification, or quit. A call goes on: without a tray to come back from,
// the window is minimised instead, and the call overlay (or a taskbar) leads
// back to it; outside a call the program then quits.
struct CloseAnswer {
  bool quit = false;
  bool minimize = false;     // the window stays, minimised
  std::string notice_title;  // empty: no notification
  std::string notice_text;
};
// `background_noticed` turns true once the background notice was shown.
CloseAnswer close_answer(bool tray_available, bool hide_on_close, bool in_call, bool& background_noticed);

// The windowed program's parts in their start-up order; run() is start,
// the event loop, shutdown. Tests drive a started app in-process.
class GuiApp {
 public:
  // Needs the Qt application (made by run(), or by a test's fixture). The
  // command line's options lie over those of settings.txt, read here once.
  static Result<std::unique_ptr<GuiApp>> start(const main::LaunchOptions& options, area::Controllers areas);
  ~GuiApp();

  ui::MainWindow& window() { return *window_; }
  // The user closed the main window: what close_answer says is done; true
  // when the window stays (the close is refused).
  bool main_window_closed();
  const area::Context& context() const { return context_; }
  // Shuts the areas down (their windows close), closes the sessions and the
  // node, waits at most 2 s for the node; called by the destructor when not
  // called before.
  void shutdown();

 private:
  GuiApp() = default;

  area::Controllers areas_;
  // Each area's context: the run's, with the area's own task group.
  std::vector<area::Context> area_contexts_;
  std::size_t started_ = 0;  // areas whose start ran
  std::unique_ptr<core::Runtime> runtime_;
  // The program's own tasks (the network's start and its mirror loop);
  // shutdown cancels and awaits them before the runtime goes.
  core::TaskGroup tasks_;
  std::shared_ptr<ui::MainWindow> window_;
  area::Context context_;
  // Set as the shutdown begins (the network task stops reporting).
  std::shared_ptr<std::atomic<bool>> ending_ = std::make_shared<std::atomic<bool>>(false);
  bool down_ = false;
  // The main window's close, from the start on; taken off before the
  // shutdown closes the window (no user's close).
  std::unique_ptr<QObject> close_watch_;
  // The trusted list's changes redraw the sessions' labels.
  std::unique_ptr<QObject> trust_watch_;
  bool background_noticed_ = false;
};

// Returns when the user quits; an error ends the start.
Result<void> run(const main::LaunchOptions& options, area::Controllers areas);

}  // namespace zavc::gui
