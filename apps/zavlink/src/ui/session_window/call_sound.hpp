// The sound around a session window's call: the host's computer sound
// switch and its status, the voice settings of the call's sound pop-up
// (applied to the running call at once, stored in settings.txt) and the
// add-to-call pop-up's people.
#pragma once

#include "ui/session_window/window_core.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

class CallSound {
 public:
  CallSound(WindowCore& core, SessionWindowController& window) : core_(core), window_(window) {}

  // The facade's sound signals, and the voice settings the call runs with.
  void connect();
  // What the host says of its sound with its call state.
  void host_sound(const wire::hm::CallState& state);
  // The status line under the switch, after the host's info changed.
  void refresh_status();

 private:
  void set_remote_sound(bool on);
  void save_voice_settings();
  void open_add_to_call();

  WindowCore& core_;
  SessionWindowController& window_;
  bool host_sound_flowing_ = false;  // the host sends its computer sound (or it is off here)
  bool host_sound_native_ = false;
};

}  // namespace zavc::ui::session_window
