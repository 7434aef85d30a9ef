#include "ui/calls/host_call.hpp"

#include <algorithm>
#include <iterator>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "host/operations.hpp"
#include "model/call_registry.hpp"
#include "ui/calls/logic.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

model::OwnScreen own_screen(host::ShareStatus status) {
  switch (status) {
    case host::ShareStatus::Showing:
      return model::OwnScreen::Shown;
    case host::ShareStatus::Paused:
      return model::OwnScreen::Paused;
    case host::ShareStatus::PictureOff:
      return model::OwnScreen::Unseen;
    case host::ShareStatus::NoShare:
      return model::OwnScreen::Off;
  }
  return model::OwnScreen::Off;
}

// The host sessions of the host's call: those opened for it, and those whose call runs.
bool in_the_call(const host::HostSessionInfo& info) {
  return info.call_only || info.call_state == host::CallStatus::Running;
}

}  // namespace

model::CallLink path_link(const p2p::PathStats& path) {
  if (!path.selected) return model::CallLink::Connecting;
  return path.kind == p2p::PathKind::Direct ? model::CallLink::Direct : model::CallLink::Relayed;
}

model::CallLink HostCall::link_now() const {
  auto r = sessions_.lock();
  if (!r) return model::CallLink::Connecting;
  for (const auto& e : r->entries()) {
    if (e.session && e.session->id == info_.session_id) return path_link(e.conn.path_stats());
  }
  return model::CallLink::Connecting;
}

model::CallState HostCall::state() const {
  model::CallState s;
  s.id = info_.session_id;
  s.side = model::CallSide::Host;
  s.phase = model::call_phase(info_.call_state);
  s.call_session = info_.call_only;
  s.peer_name = call_label(info_.label);
  s.peer_key = host::key_hex(info_.viewer_key);
  // The endpoint moves a relayed connection to a direct path once one
  // opens: the route follows at every pass.
  s.link = link_now();
  s.mic = info_.mic_muted ? model::Microphone::Off : model::Microphone::On;
  s.files = !info_.files               ? model::Files::NotAllowed
            : info_.viewer_takes_files ? model::Files::Available
                                       : model::Files::Unavailable;
  s.own_screen = own_screen(info_.share_status);
  s.own_source = {info_.window_id, info_.monitor, info_.window_title};
  // While one window is shown, nobody controls this computer, whatever was granted.
  s.control.peer_controls_mine = info_.input_possible && info_.control_enabled;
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

void HostCall::close_session() {
  if (auto r = sessions_.lock()) host::close_session(*r, info_.session_id);
}

void HostCall::set_mic(bool on) {
  // Notifies the hub's listeners only when the switch changed.
  if (hub_) zavc::calls::set_hub_mic_enabled(*hub_, on);
  if (auto r = sessions_.lock()) {
    host::broadcast_mic_state(*r);
    host::notify_changed(*r);
  }
}

model::Handed HostCall::send_chat(const std::string& text) {
  // The host's chat line goes to every viewer, as its chat window sends it.
  auto r = sessions_.lock();
  return r && host::send_chat_to_all(*r, text) > 0 ? model::Handed::Sent : model::Handed::Refused;
}

model::Handed HostCall::send_files(std::vector<std::string> paths) {
  auto chat = chat_.lock();
  if (!chat) return model::Handed::Refused;
  chat->send_files(paths);
  return model::Handed::Shown;
}

void HostCall::take_control_back() {
  auto r = sessions_.lock();
  if (!r) return;
  ZLOG_INFO(k_log, "управление забрано в звонке (главное окно)");
  for (const auto& info : host::session_infos(*r)) {
    if (in_the_call(info) && info.input_possible && info.control_enabled)
      host::take_control_back(*r, host::Which::session(info.session_id));
  }
}

void HostCall::show_screen(bool on) {
  auto r = sessions_.lock();
  if (!r) return;
  ZLOG_INFO(k_log, "демонстрация из звонка в главном окне", log::kv("start", on));
  for (const auto& info : host::session_infos(*r)) {
    if (!in_the_call(info)) continue;
    if (on) {
      host::start_share(*r, host::Which::session(info.session_id));
    } else {
      host::stop_share(*r, host::Which::session(info.session_id));
    }
  }
  host::notify_changed(*r);
}

HostCalls::~HostCalls() {
  for (const auto& c : calls_) registry_->remove(model::CallSide::Host, c.call->session_id());
}

void HostCalls::follow(const std::vector<host::HostSessionInfo>& infos) {
  bool added = false;
  std::vector<Held> kept;
  for (const auto& info : infos) {
    // Entries already kept are moved out: skip them.
    auto it =
        std::ranges::find_if(calls_, [&](const Held& c) { return c.call && c.call->session_id() == info.session_id; });
    if (it != calls_.end()) {
      it->call->update(info);
      it->listed = true;
      kept.push_back(std::move(*it));
      continue;
    }
    auto call = std::make_shared<HostCall>(sessions_, chat_, hub_, info);
    registry_->add(call);
    kept.push_back({std::move(call)});
    added = true;
  }
  // A session gone from the list ends its call once its end is heard: the
  // list and the end come by separate ways, in either order.
  for (auto& c : calls_) {
    if (!c.call) continue;
    c.listed = false;
    kept.push_back(std::move(c));
  }
  calls_ = std::move(kept);
  take_out_ended();
  if (!added) registry_->touch();
}

void HostCalls::ended(const host::event::SessionEnded& end) {
  auto it = std::ranges::find_if(calls_, [&](const Held& c) { return c.call->session_id() == end.session_id; });
  if (it == calls_.end()) return;
  it->end = model::call_end(end.lost);
  take_out_ended();
}

void HostCalls::take_out_ended() {
  // Out of the list first: the registry's readers run at once.
  const auto first =
      std::stable_partition(calls_.begin(), calls_.end(), [](const Held& c) { return c.listed || !c.end; });
  std::vector<Held> gone(std::make_move_iterator(first), std::make_move_iterator(calls_.end()));
  calls_.erase(first, calls_.end());
  for (const auto& c : gone) {
    const std::uint64_t id = c.call->session_id();
    registry_->note_end(model::CallSide::Host, id, *c.end);
    registry_->remove(model::CallSide::Host, id);
  }
}

}  // namespace zavc::ui::calls_ui
