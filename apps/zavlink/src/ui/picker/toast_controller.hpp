// The share toast of the run: one small window, made on the first notice and
// only hidden afterwards, telling the viewer that a peer shows a screen that
// is not in view. It remembers which session window the notice is about;
// "Смотреть" brings that window back, the cross and the window system's
// close just hide it. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::ui {
class MainWindow;
class ShareToastFacade;
class UiWindow;
}  // namespace zavc::ui
namespace zavc::model {
class SessionRegistry;
}

namespace zavc::ui::picker {

// The toast's top-left corner in pixels: 16 points from the right edge and
// 34 below the top of the primary monitor (else the first listed). None
// without a usable monitor.
std::optional<std::pair<std::int32_t, std::int32_t>> place_toast(const std::vector<macos::MonitorChoice>& monitors,
                                                                 double scale);

struct ToastDeps {
  // "Смотреть" brings the session back: a call shown in the main window's
  // call view there, any other session its own window.
  std::shared_ptr<model::SessionRegistry> sessions;
  std::weak_ptr<ui::MainWindow> main_window;
  std::function<Result<std::vector<macos::MonitorChoice>>()> monitors;  // default area::screen_monitors
};

class ToastController : public std::enable_shared_from_this<ToastController> {
 public:
  static std::shared_ptr<ToastController> create(ToastDeps deps);
  ~ToastController();
  ToastController(const ToastController&) = delete;
  ToastController& operator=(const ToastController&) = delete;

  // Shows the toast about session window `key`, made on first use; a
  // notice while it is up replaces the name and the key.
  void show(std::uint64_t key, const std::string& peer_name);
  // Forgets the session and hides the toast (nothing is made for it).
  void close();
  // The session window the toast is about; 0 for none.
  std::uint64_t current_session() const { return session_; }

  ShareToastFacade* facade() const;
  UiWindow* window() const;

 private:
  struct Window;
  explicit ToastController(ToastDeps deps);
  void place();
  void reopen(std::uint64_t key);

  ToastDeps deps_;
  std::shared_ptr<Window> window_;
  std::uint64_t session_ = 0;
};

}  // namespace zavc::ui::picker
