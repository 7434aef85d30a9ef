// Showing this computer's screen back to the peer of a session window: the
// picker's pick becomes an invitation sent over the session; the peer then
// has a while to open it before the attempt is given up. The host's side is
// reached only through the run's OwnShareHost.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ui/session_window/window_core.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

class OwnShare {
 public:
  OwnShare(WindowCore& core, SessionWindowController& window) : core_(core), window_(window) {}

  // The window's own-screen button: stops a show under way, else opens the picker.
  void toggle();
  // The user's pick: the invitation goes to the peer, who has a while to open it.
  void start(const OwnPick& pick);
  // The flags and the notice in step with the host sessions.
  void refresh();
  void take_control_back();
  void stop() { started_at_.reset(); }

 private:
  void check_opened(std::chrono::steady_clock::time_point started);
  // What became of this computer's shown screen, under the own-screen button.
  void set_notice(std::string text);

  WindowCore& core_;
  SessionWindowController& window_;
  // The pending attempt: when its invitation went.
  std::optional<std::chrono::steady_clock::time_point> started_at_;
};

}  // namespace zavc::ui::session_window
