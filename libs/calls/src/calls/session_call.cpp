// Viewer and host sessions' share of the call.
#include "calls/session_call.hpp"

#include <tuple>

#include "calls/voice.hpp"
#include "zavc/core/log.hpp"

namespace zavc::app_audio {
namespace {

// Turns a session's messages and the user's choices into legs on a call hub. On the viewer side,
// changes of sound and call state are recorded under the session's mutex, and update_viewer_call
// then brings the computer sound output and the leg in line with them. The host side joins and
// leaves directly in host_call_started and host_call_ended; it takes no lock on HostCall, so its
// callers must not run these functions at the same time. Peer details and senders have to be set
// before a leg starts. Apart from the call, set_view_size reports a changed view size.
constexpr const char* k_log_calls = "zavlink_poc::calls";
constexpr const char* k_log_audio = "zavlink_poc::audio";

bool in_call(wire::CallStatus status) {
  return status == wire::CallStatus::Asking || status == wire::CallStatus::Running;
}

void send(SessionCall& call, wire::ViewerMsg msg) {
  if (call.port.send) call.port.send(std::move(msg));
}

void tell_audio_state(SessionCall& call, bool call_flag) {
  send(call, wire::vm::AudioState{call.remote_sound, call_flag});
}

// A leg's roster and speaker senders over a session's message queue.
template <class PeersMsg, class NamesMsg, class Send>
std::pair<calls::RosterSender, calls::SpeakersSender> peer_senders(Send send) {
  // Each lambda holds its own copy of send, so neither depends on the caller's; an empty send
  // makes both do nothing.
  calls::RosterSender roster = [send](const calls::People& people) {
    if (send) send(PeersMsg{calls::to_wire(people)});
  };
  calls::SpeakersSender speakers = [send](const std::vector<std::string>& keys) {
    if (send) send(NamesMsg{keys});
  };
  return {std::move(roster), std::move(speakers)};
}

}  // namespace

std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port) {
  return new_call_receiver(std::move(port), shared_state(true), provider());
}

std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub,
                                               std::shared_ptr<audio::AudioIo> provider) {
  auto call = std::make_shared<SessionCall>();
  call->port = std::move(port);
  call->hub = std::move(hub);
  call->provider = std::move(provider);
  if (auto d = audio::Decoder::create(false)) {
    call->pc_decoder = std::make_shared<audio::SharedDecoder>(std::move(*d));
  } else {
    // Not fatal: the receiver is still returned and can carry voice, while receive_datagram drops
    // the computer sound.
    ZLOG_WARN(k_log_audio, "декодер звука не создан", log::kv("error", d.error().full()));
  }
  return call;
}

// Callers hold call.mutex. It can run after any change, since it opens or closes only what differs
// from the recorded state; a failed open leaves its field empty, so the next run tries again. Only
// Running joins the leg, Asking does not.
void update_viewer_call(SessionCall& call) {
  if (!call.provider || !call.hub) return;
  if (!call.remote_sound) {
    if (call.pc_output) close_call_audio(*call.pc_output);
    call.pc_output.reset();
  } else if (!call.pc_output) {
    auto sub = open_call_audio(call.hub->audio.output, calls::computer_sound_source(call.pc_decoder, call.hub));
    if (sub) {
      call.pc_output = std::move(*sub);
    } else {
      ZLOG_WARN(k_log_audio, "вывод звука не открыть", log::kv("error", sub.error().full()));
    }
  }
  if (call.host_call_state != wire::CallStatus::Running) {
    // Cleared only if a leg existed: a roster that arrives before Running is kept and handed to
    // the leg when it joins.
    if (call.leg) call.host_roster.reset();  // that call is over
    calls::remove_link(std::exchange(call.leg, std::nullopt));
  } else if (!call.leg) {
    calls::CallLegSpec spec;
    spec.peer_id = call.peer_id;
    spec.peer_name = call.peer_name;
    spec.transport = calls::send_audio_datagram(call.port.datagrams);
    spec.roster_sender = call.roster_sender;
    spec.speakers_sender = call.speakers_sender;
    spec.send_code = calls::k_code_viewer_voice;
    spec.recv_code = calls::k_code_host_voice;
    auto leg = calls::add_link(call.hub, std::move(spec));
    if (leg) {
      call.leg = std::move(*leg);
      if (call.host_roster) calls::set_link_participants(*call.leg, *call.host_roster);
    } else {
      calls::log_event(leg.error());
    }
  }
}

void set_remote_sound(SessionCall& call, bool on) {
  std::lock_guard lock(call.mutex);
  call.remote_sound = on;
  update_viewer_call(call);
  // One message carries both flags, so a sound switch has to repeat the call flag; a plain false
  // would tell the host that the call is not wanted.
  tell_audio_state(call, call.call_wanted || in_call(call.host_call_state));
}

// Joining only records the wish and tells the host; the leg opens once apply_host_call_state
// brings Running. Leaving sets NoCall here, so the leg closes without waiting for the host's
// answer.
void set_call_joined(SessionCall& call, bool on) {
  std::lock_guard lock(call.mutex);
  call.call_wanted = on;
  if (!on) {
    call.host_call_state = wire::CallStatus::NoCall;
    update_viewer_call(call);
  }
  tell_audio_state(call, on);
}

void apply_host_call_state(SessionCall& call, wire::CallStatus status) {
  std::lock_guard lock(call.mutex);
  // The previous state tells a call that ended from one that never began. After
  // set_call_joined(true) a NoCall report leaves call_wanted true, as the state was not yet in a
  // call; Asking followed by Failed clears it.
  const wire::CallStatus previous = std::exchange(call.host_call_state, status);
  if (in_call(status)) {
    call.call_wanted = true;
  } else if (in_call(previous)) {
    call.call_wanted = false;
  }
  update_viewer_call(call);
}

void apply_host_roster(SessionCall& call, const std::vector<wire::CallPeer>& peers) {
  std::lock_guard lock(call.mutex);
  call.host_roster = calls::from_wire(peers);
  if (call.leg) calls::set_link_participants(*call.leg, *call.host_roster);
}

void apply_host_speakers(SessionCall& call, std::vector<std::string> keys) {
  std::lock_guard lock(call.mutex);
  if (call.leg) calls::set_link_names(*call.leg, std::move(keys));
}

void end_session_call(SessionCall& call) {
  std::lock_guard lock(call.mutex);
  // A wish the host has not taken up yet is left as it is. Nothing is sent to the host from here.
  if (in_call(call.host_call_state)) call.call_wanted = false;
  call.remote_sound = false;
  call.host_call_state = wire::CallStatus::NoCall;
  update_viewer_call(call);
}

void receive_datagram(SessionCall& call, std::span<const std::uint8_t> data) {
  const auto d = calls::parse_audio_datagram(data);
  if (!d) return;
  std::lock_guard lock(call.mutex);
  if (d->code == calls::k_code_host_voice) {
    if (call.leg) calls::feed_link_audio(*call.leg->link, d->code, d->seq, d->packet);
  } else if (d->code == calls::k_code_computer) {
    // Packets are dropped while the sound is off, so no old ones wait in the decoder when it is
    // switched on again.
    if (call.remote_sound && call.pc_decoder) {
      std::lock_guard dl(call.pc_decoder->mutex);
      call.pc_decoder->decoder.push_packet(d->seq, d->packet);
    }
  }
}

void set_host_peer(HostCall& call, std::string peer_id, std::string peer_name,
                   std::function<void(wire::HostMsg)> send) {
  call.peer_id = peer_id;
  call.peer_name = peer_name;
  std::tie(call.roster_sender, call.speakers_sender) =
      peer_senders<wire::hm::CallPeers, wire::hm::CallNames>(std::move(send));
  // A leg that already exists takes only the new identity; it keeps the senders it was created
  // with.
  if (call.leg) calls::set_link_identity(*call.leg, std::move(peer_id), std::move(peer_name));
}

void host_call_started(HostCall& call) {
  calls::CallLegSpec spec;
  spec.peer_id = call.peer_id;
  spec.peer_name = call.peer_name;
  spec.transport = call.transport ? call.transport : calls::send_audio_datagram(call.datagrams);
  spec.roster_sender = call.roster_sender;
  spec.speakers_sender = call.speakers_sender;
  spec.send_code = calls::k_code_host_voice;
  spec.recv_code = calls::k_code_viewer_voice;
  auto leg = calls::add_link(call.hub ? call.hub : shared_state(false), std::move(spec));
  if (!leg) {
    calls::log_event(leg.error());
    call.state = wire::CallStatus::Failed;
    return;
  }
  ZLOG_INFO(k_log_calls, "звонок начался");
  // The new leg has joined before the old one leaves, so a restart takes a hub from 1 leg to 2 and
  // back to 1. The other order would pass through 0, closing the devices and switching a muted
  // microphone back on.
  calls::remove_link(std::exchange(call.leg, std::move(*leg)));
  call.state = wire::CallStatus::Running;
}

void host_call_ended(HostCall& call) {
  if (call.state == wire::CallStatus::Running) ZLOG_INFO(k_log_calls, "звонок завершён");
  // Also runs without a leg, since remove_link ignores an empty handle; a Failed state returns to
  // NoCall this way.
  calls::remove_link(std::exchange(call.leg, std::nullopt));
  call.state = wire::CallStatus::NoCall;
}

void apply_viewer_roster(HostCall& call, const std::vector<wire::CallPeer>& peers) {
  if (call.leg) calls::set_link_participants(*call.leg, calls::from_wire(peers));
}

void apply_viewer_speakers(HostCall& call, std::vector<std::string> keys) {
  if (call.leg) calls::set_link_names(*call.leg, std::move(keys));
}

}  // namespace zavc::app_audio

namespace zavc::calls {

void set_session_peer(app_audio::SessionCall& call, std::string peer_id, std::string peer_name) {
  std::lock_guard lock(call.mutex);
  call.peer_id = peer_id;
  call.peer_name = peer_name;
  std::tie(call.roster_sender, call.speakers_sender) =
      app_audio::peer_senders<wire::vm::CallPeers, wire::vm::CallNames>(call.port.send);
  // The strings were copied into the session above, so the leg can take them by move.
  if (call.leg) set_link_identity(*call.leg, std::move(peer_id), std::move(peer_name));
}

void set_mic_enabled(app_audio::SessionCall& call, bool on) {
  std::lock_guard lock(call.mutex);
  if (call.hub) set_hub_mic_enabled(*call.hub, on);
}

std::vector<wire::CallPeer> to_wire(const People& people) {
  std::vector<wire::CallPeer> out;
  out.reserve(people.size());
  for (const auto& p : people) out.push_back(wire::CallPeer{p.id, p.name});
  return out;
}

People from_wire(const std::vector<wire::CallPeer>& peers) {
  People out;
  out.reserve(peers.size());
  for (const auto& p : peers) out.push_back(Person{p.key, p.name});
  return out;
}

}  // namespace zavc::calls

namespace zavc::viewer {

bool set_view_size(ViewSizeState& state, std::uint32_t host_caps, std::uint16_t width, std::uint16_t height,
                   const std::function<void(wire::ViewerMsg)>& send) {
  const wire::ViewerMsg msg = wire::vm::ViewSize{width, height};
  // A size counts as sent only when it goes out: if the host does not accept the message or send
  // is empty, state.sent stays as it was and the next call tries again. 1280 by 720 given twice
  // returns true, then false.
  if (state.sent == std::pair{width, height} || !wire::host_accepts(host_caps, msg) || !send) return false;
  state.sent = std::pair{width, height};
  send(msg);
  return true;
}

}  // namespace zavc::viewer
