#include "ui/calls/host_call.hpp"

#include <algorithm>

#include "audio/call_audio.hpp"
#include "calls/hub.hpp"
#include "host/operations.hpp"
#include "model/call_registry.hpp"
#include "ui/calls/logic.hpp"

namespace zavc::ui::calls {

model::CallState HostCall::state() const {
  model::CallState s;
  s.id = info_.session_id;
  s.side = model::CallSide::Host;
  s.phase = model::call_phase(info_.call_state);
  s.call_session = info_.call_only;
  s.peer_name = call_label(info_.label);
  s.peer_key = host::key_hex(info_.viewer_key);
  s.link = model::CallLink::Relayed;
  s.mic = info_.mic_muted ? model::Microphone::Off : model::Microphone::On;
  s.files = info_.viewer_takes_files ? model::Files::Available : model::Files::Unavailable;
  s.own_screen = info_.share_status == host::ShareStatus::Showing || info_.share_status == host::ShareStatus::PictureOff
                     ? model::OwnScreen::Shown
                     : model::OwnScreen::Off;
  s.control.peer_controls_mine = info_.control_granted && info_.control_enabled;
  return s;
}

void HostCall::hang_up() {
  auto r = sessions_.lock();
  if (!r) return;
  if (info_.call_only) {
    host::close_session(*r, info_.session_id);
  } else {
    host::end_call(*r, info_.session_id);
  }
}

void HostCall::set_mic(bool on) {
  // Notifies the hub's listeners only when the switch changed.
  zavc::calls::set_hub_mic_enabled(*app_audio::shared_state(false), on);
  if (auto r = sessions_.lock()) {
    host::broadcast_mic_state(*r);
    host::notify_changed(*r);
  }
}

void HostCall::send_chat(const std::string& text) {
  // The host's chat line goes to every viewer, as its chat window sends it.
  if (auto r = sessions_.lock()) host::send_chat_to_all(*r, text);
}

void HostCall::take_control_back() {
  if (auto r = sessions_.lock()) host::take_control_back(*r, host::Which::session(info_.session_id));
}

void HostCall::show_screen(bool on) {
  auto r = sessions_.lock();
  if (!r) return;
  if (on) {
    host::start_share(*r, host::Which::session(info_.session_id));
  } else {
    host::stop_share(*r, host::Which::session(info_.session_id));
  }
  host::notify_changed(*r);
}

HostCalls::~HostCalls() {
  for (const auto& c : calls_) registry_->remove(model::CallSide::Host, c->state().id);
}

void HostCalls::follow(const std::vector<host::HostSessionInfo>& infos) {
  bool added = false;
  std::vector<std::shared_ptr<HostCall>> kept;
  for (const auto& info : infos) {
    auto it = std::ranges::find_if(calls_, [&](const auto& c) { return c->state().id == info.session_id; });
    if (it != calls_.end()) {
      (*it)->update(info);
      kept.push_back(*it);
      continue;
    }
    auto call = std::make_shared<HostCall>(sessions_, info);
    registry_->add(call);
    kept.push_back(std::move(call));
    added = true;
  }
  for (const auto& c : calls_) {
    if (std::ranges::find(kept, c) == kept.end()) registry_->remove(model::CallSide::Host, c->state().id);
  }
  calls_ = std::move(kept);
  if (!added) registry_->touch();
}

}  // namespace zavc::ui::calls
