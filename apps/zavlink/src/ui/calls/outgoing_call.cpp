/*
 * Reports a call still being placed as an outgoing one that is asking, microphone on until chosen
 * otherwise; once the card is gone, hanging up does nothing.
 */
#include "ui/calls/outgoing_call.hpp"

namespace zavc::ui::calls_ui {

model::CallState OutgoingCall::state() const {
  model::CallState s;
  s.id = id_;
  s.side = model::CallSide::Outgoing;
  s.phase = model::CallPhase::Asking;
  s.peer_name = label_;
  s.mic = mic_.value_or(true) ? model::Microphone::On : model::Microphone::Off;
  s.chat = true;
  s.files = model::Files::Available;
  if (auto card = card_.lock()) s.check_code = card->check_code();
  return s;
}

void OutgoingCall::hang_up() {
  if (auto card = card_.lock()) card->cancel();
}

}  // namespace zavc::ui::calls_ui
