// The session window's call and sound buttons; the call controller brings
// their handlers.
#include "ui/session_window/window_controller.hpp"

namespace zavc::ui::session_window {

// The facade is sender and context alike, so these connections end with it. Qt runs every slot
// connected to a signal: a handler that ViewerCall::connect or CallSound::connect adds on the same
// facade runs besides the one set here, not in its place.
void SessionWindowController::connect_calls() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::call_button_clicked, w, [] { session_stand_in("call_button_clicked"); });
  QObject::connect(w, &W::mic_toggled, w, [](bool) { session_stand_in("mic_toggled"); });
  QObject::connect(w, &W::remote_sound_toggled, w, [](bool) { session_stand_in("remote_sound_toggled"); });
  QObject::connect(w, &W::save_voice_settings, w, [] { session_stand_in("save_voice_settings"); });
  QObject::connect(w, &W::add_participant, w, [] { session_stand_in("add_participant"); });
  QObject::connect(w, &W::invite_by_id, w, [](const QString&) { session_stand_in("invite_by_id"); });
}

}  // namespace zavc::ui::session_window
