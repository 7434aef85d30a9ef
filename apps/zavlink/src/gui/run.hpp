// The windowed program: the node, the main window and its controllers, the
// UI event loop, then the ordered shutdown. Windows built in their own
// modules (incoming requests, the viewer's session window) plug in through
// WindowModules; what is not plugged in has a safe stand-in.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "gui/network.hpp"
#include "main/options.hpp"
#include "ui/main_window/connect_controller.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::host {
class HostSessions;
}

namespace zavc::gui {

// The run's shared records, as a module receives them (on the UI thread,
// before the event loop starts).
struct GuiContext {
  core::Executor executor;
  std::filesystem::path data_dir;
  std::shared_ptr<host::HostSessions> sessions;
  std::shared_ptr<NodeSlot> node;  // empty until the network is up
  std::shared_ptr<ViewerLinks> viewer_links;
  ui::WeakWindow<ui::MainWindow> main_window;
};

struct WindowModules {
  // The node's answer to incoming requests; empty: every request is refused.
  std::function<std::shared_ptr<net::IncomingRequestHandler>(const GuiContext&)> requests;
  // Whether a viewer key is on the trusted list, asked once `requests` ran;
  // empty: none is.
  std::function<bool(const net::Key32&)> trusted_viewer;
  // Opens the viewer's session window; empty: the stand-in picture window.
  std::function<SessionOpener(const GuiContext&)> session_window;
  // Run first at shutdown, on the UI thread, after the event loop ended
  // (a module closes its windows here).
  std::vector<std::function<void()>> on_shutdown;
};

class HomeBinding;

// The windowed program's parts in their start-up order; run() is start,
// the event loop, shutdown. Tests drive a started app in-process.
class GuiApp {
 public:
  // Needs the Qt application (made by run(), or by a test's fixture).
  static Result<std::unique_ptr<GuiApp>> start(const main::LaunchOptions& options, WindowModules modules = {});
  ~GuiApp();

  ui::MainWindow& window() { return *window_; }
  const GuiContext& context() const { return context_; }
  // Closes the sessions and windows and the node, waits at most 2 s for the
  // node; called by the destructor when not called before.
  void shutdown();

 private:
  GuiApp() = default;

  WindowModules modules_;
  std::unique_ptr<core::Runtime> runtime_;
  // The program's own tasks (the network's start and its mirror loop);
  // shutdown cancels and awaits them before the runtime goes.
  core::TaskGroup tasks_;
  std::shared_ptr<ui::MainWindow> window_;
  std::shared_ptr<HomeBinding> binding_;
  GuiContext context_;
  bool down_ = false;
};

// Returns when the user quits; an error ends the start.
Result<void> run(const main::LaunchOptions& options, WindowModules modules = {});

// The folder of an interrupted self-update, per user.
std::filesystem::path update_leftover_dir();

}  // namespace zavc::gui
