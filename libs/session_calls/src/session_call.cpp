// Viewer and host sessions' share of the call.
#include "zavc/session_calls/session_call.hpp"

#include <tuple>

#include "zavc/calls/roster.hpp"
#include "zavc/calls/voice.hpp"
#include "zavc/core/log.hpp"

namespace zavc::session_calls {
namespace {

constexpr const char* k_log_calls = "zavlink_poc::calls";
constexpr const char* k_log_audio = "zavlink_poc::audio";

bool in_call(wire::CallStatus status) {
  return status == wire::CallStatus::Asking || status == wire::CallStatus::Running;
}

// A leg's roster and speaker senders over a session's message queue.
template <class PeersMsg, class NamesMsg, class Send>
std::pair<calls::RosterSender, calls::SpeakersSender> peer_senders(Send send) {
  calls::RosterSender roster = [send](const calls::People& people) {
    if (send) send(PeersMsg{calls::to_wire(people)});
  };
  calls::SpeakersSender speakers = [send](const std::vector<std::string>& keys) {
    if (send) send(NamesMsg{keys});
  };
  return {std::move(roster), std::move(speakers)};
}

}  // namespace

std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub,
                                               std::shared_ptr<audio::AudioIo> provider) {
  return std::make_shared<SessionCall>(std::move(port), std::move(hub), std::move(provider));
}

std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub) {
  auto sound = hub && hub->audio.provider ? hub->audio.provider() : nullptr;
  return new_call_receiver(std::move(port), std::move(hub), std::move(sound));
}

namespace {

std::shared_ptr<audio::SharedDecoder> computer_sound_decoder() {
  auto d = audio::Decoder::create(false);
  if (!d) {
    ZLOG_WARN(k_log_audio, "декодер звука не создан", log::kv("error", d.error().full()));
    return nullptr;
  }
  return std::make_shared<audio::SharedDecoder>(std::move(*d));
}

}  // namespace

SessionCall::SessionCall(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub,
                         std::shared_ptr<audio::AudioIo> provider)
    : port(std::move(port)),
      hub(std::move(hub)),
      provider(std::move(provider)),
      pc_decoder_(computer_sound_decoder()) {}

SessionCall::View SessionCall::view() const {
  std::lock_guard lock(mutex_);
  View v;
  v.remote_sound = remote_sound_;
  v.call_wanted = call_wanted_;
  v.host_call_state = host_call_state_;
  v.sound_playing = pc_output_.has_value();
  if (leg_) v.leg = leg_->link;
  v.decoder = pc_decoder_;
  return v;
}

void SessionCall::settle(std::unique_lock<std::mutex> lock) {
  const std::uint64_t change = ++changes_;
  if (settling_) {
    // Called back from what this thread is carrying out: the pass under
    // way picks the change up.
    if (settler_ == std::this_thread::get_id()) return;
    settled_cv_.wait(lock, [&] { return settled_ >= change; });
    return;
  }
  settling_ = true;
  settler_ = std::this_thread::get_id();
  // Whatever happens outside, the next caller can carry changes out again
  // and nobody waits for this one any more.
  struct Done {
    SessionCall& call;
    std::unique_lock<std::mutex>& lock;
    ~Done() {
      if (!lock.owns_lock()) lock.lock();
      call.settling_ = false;
      call.settled_ = call.changes_;
      call.settled_cv_.notify_all();
    }
  } done{*this, lock};
  while (settled_ < changes_) {
    const std::uint64_t through = changes_;
    // What the fields ask for, taken out under the lock.
    std::optional<calls::OutputSubscription> close_output;
    bool open_output = false;
    std::optional<calls::CallLinkHandle> drop_leg;
    const calls::LegEnd drop_why = noted_end_.value_or(drop_why_);
    std::optional<calls::CallLegSpec> join;
    std::optional<calls::People> roster;
    std::optional<std::vector<std::string>> names = std::exchange(names_due_, std::nullopt);
    std::optional<std::pair<std::string, std::string>> identity;
    if (provider && hub) {
      if (!remote_sound_) {
        close_output = std::exchange(pc_output_, std::nullopt);
      } else {
        open_output = !pc_output_;
      }
      if (host_call_state_ != wire::CallStatus::Running) {
        if (leg_) host_roster_.reset();  // that call is over
        drop_leg = std::exchange(leg_, std::nullopt);
      } else if (!leg_) {
        calls::CallLegSpec spec;
        spec.peer_id = peer_id_;
        spec.peer_name = peer_name_;
        spec.transport = calls::send_audio_datagram(port.datagrams);
        spec.roster_sender = roster_sender_;
        spec.speakers_sender = speakers_sender_;
        spec.send_code = calls::k_code_viewer_voice;
        spec.recv_code = calls::k_code_host_voice;
        join = std::move(spec);
        identity_due_ = false;  // the new leg has it
        roster_due_ = true;     // the roster kept for it
      }
    }
    std::optional<calls::CallLinkHandle> leg = leg_;
    if (leg || join) {
      if (roster_due_ && host_roster_) roster = *host_roster_;
      roster_due_ = false;
      if (std::exchange(identity_due_, false)) identity.emplace(peer_id_, peer_name_);
    } else {
      names.reset();  // speakers without a leg are dropped: the host repeats them
    }
    auto messages = std::exchange(outbox_, {});
    lock.unlock();

    if (close_output) calls::close_call_audio(*close_output);
    std::optional<calls::OutputSubscription> opened;
    if (open_output) {
      auto sub = calls::open_call_audio(hub->audio.output, calls::computer_sound_source(pc_decoder_, hub));
      if (sub) {
        opened = std::move(*sub);
      } else {
        ZLOG_WARN(k_log_audio, "вывод звука не открыть", log::kv("error", sub.error().full()));
      }
    }
    calls::remove_link(std::move(drop_leg), drop_why);
    if (join) {
      auto joined = calls::add_link(hub, std::move(*join));
      if (joined) {
        leg = std::move(*joined);
      } else {
        calls::log_event(joined.error());
      }
    }
    if (leg) {
      if (identity) calls::set_link_identity(*leg, identity->first, identity->second);
      if (roster) calls::set_link_participants(*leg, std::move(*roster));
      if (names) calls::set_link_names(*leg, std::move(*names));
    }
    for (auto& m : messages) {
      if (port.send) port.send(std::move(m));
    }

    lock.lock();
    if (opened) pc_output_ = std::move(opened);
    if (join && leg) leg_ = std::move(leg);
    settled_ = through;
    settled_cv_.notify_all();
  }
}

void SessionCall::set_remote_sound(bool on) {
  std::unique_lock lock(mutex_);
  remote_sound_ = on;
  outbox_.push_back(wire::vm::AudioState{remote_sound_, call_wanted_ || in_call(host_call_state_)});
  settle(std::move(lock));
}

void SessionCall::set_call_joined(bool on) {
  std::unique_lock lock(mutex_);
  call_wanted_ = on;
  if (!on) {
    host_call_state_ = wire::CallStatus::NoCall;
    drop_why_ = calls::LegEnd::EndedHere;
  }
  outbox_.push_back(wire::vm::AudioState{remote_sound_, on});
  settle(std::move(lock));
}

void SessionCall::apply_host_call_state(wire::CallStatus status) {
  std::unique_lock lock(mutex_);
  const wire::CallStatus previous = std::exchange(host_call_state_, status);
  if (previous == wire::CallStatus::Running && status != previous) drop_why_ = calls::LegEnd::PeerLeft;
  if (in_call(status)) {
    call_wanted_ = true;
  } else if (in_call(previous)) {
    call_wanted_ = false;
  }
  settle(std::move(lock));
}

void SessionCall::apply_host_roster(const std::vector<wire::CallPeer>& peers) {
  std::unique_lock lock(mutex_);
  host_roster_ = calls::from_wire(peers);
  roster_due_ = true;
  settle(std::move(lock));
}

void SessionCall::apply_host_speakers(std::vector<std::string> keys) {
  std::unique_lock lock(mutex_);
  names_due_ = std::move(keys);
  settle(std::move(lock));
}

void SessionCall::end() {
  std::unique_lock lock(mutex_);
  if (in_call(host_call_state_)) call_wanted_ = false;
  remote_sound_ = false;
  host_call_state_ = wire::CallStatus::NoCall;
  drop_why_ = calls::LegEnd::EndedHere;
  settle(std::move(lock));
}

void SessionCall::note_end(calls::LegEnd why) {
  std::lock_guard lock(mutex_);
  noted_end_ = why;
}

void SessionCall::receive_datagram(std::span<const std::uint8_t> data) {
  const auto d = calls::parse_audio_datagram(data);
  if (!d) return;
  std::shared_ptr<calls::CallLink> link;
  std::shared_ptr<audio::SharedDecoder> decoder;
  {
    std::lock_guard lock(mutex_);
    if (d->code == calls::k_code_host_voice && leg_) link = leg_->link;
    if (d->code == calls::k_code_computer && remote_sound_) decoder = pc_decoder_;
  }
  if (link) calls::feed_link_audio(*link, d->code, d->seq, d->packet);
  if (decoder) {
    std::lock_guard dl(decoder->mutex);
    decoder->decoder.push_packet(d->seq, d->packet);
  }
}

void SessionCall::set_peer(std::string peer_id, std::string peer_name) {
  auto [roster, speakers] = peer_senders<wire::vm::CallPeers, wire::vm::CallNames>(port.send);
  std::unique_lock lock(mutex_);
  peer_id_ = std::move(peer_id);
  peer_name_ = std::move(peer_name);
  roster_sender_ = std::move(roster);
  speakers_sender_ = std::move(speakers);
  identity_due_ = true;
  settle(std::move(lock));
}

void SessionCall::set_mic_enabled(bool on) {
  if (hub) calls::set_hub_mic_enabled(*hub, on);
}

void set_remote_sound(SessionCall& call, bool on) { call.set_remote_sound(on); }
void set_call_joined(SessionCall& call, bool on) { call.set_call_joined(on); }
void apply_host_call_state(SessionCall& call, wire::CallStatus status) { call.apply_host_call_state(status); }
void apply_host_roster(SessionCall& call, const std::vector<wire::CallPeer>& peers) { call.apply_host_roster(peers); }
void apply_host_speakers(SessionCall& call, std::vector<std::string> keys) {
  call.apply_host_speakers(std::move(keys));
}
void end_session_call(SessionCall& call) { call.end(); }
void note_session_end(SessionCall& call, calls::LegEnd why) { call.note_end(why); }
void receive_datagram(SessionCall& call, std::span<const std::uint8_t> data) { call.receive_datagram(data); }

void set_host_peer(HostCall& call, std::string peer_id, std::string peer_name,
                   std::function<void(wire::HostMsg)> send) {
  call.peer_id = peer_id;
  call.peer_name = peer_name;
  std::tie(call.roster_sender, call.speakers_sender) =
      peer_senders<wire::hm::CallPeers, wire::hm::CallNames>(std::move(send));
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
  auto leg = call.hub ? calls::add_link(call.hub, std::move(spec))
                      : Result<calls::CallLinkHandle>(fail(Error("звуковой центр звонков не задан")));
  if (!leg) {
    calls::log_event(leg.error());
    call.state = wire::CallStatus::Failed;
    return;
  }
  ZLOG_INFO(k_log_calls, "звонок начался");
  calls::remove_link(std::exchange(call.leg, std::move(*leg)), calls::LegEnd::EndedHere);
  call.state = wire::CallStatus::Running;
}

void host_call_ended(HostCall& call, calls::LegEnd why) {
  if (call.state == wire::CallStatus::Running) ZLOG_INFO(k_log_calls, "звонок завершён");
  calls::remove_link(std::exchange(call.leg, std::nullopt), why);
  call.state = wire::CallStatus::NoCall;
}

void apply_viewer_roster(HostCall& call, const std::vector<wire::CallPeer>& peers) {
  if (call.leg) calls::set_link_participants(*call.leg, calls::from_wire(peers));
}

void apply_viewer_speakers(HostCall& call, std::vector<std::string> keys) {
  if (call.leg) calls::set_link_names(*call.leg, std::move(keys));
}

void set_session_peer(SessionCall& call, std::string peer_id, std::string peer_name) {
  call.set_peer(std::move(peer_id), std::move(peer_name));
}

void set_mic_enabled(SessionCall& call, bool on) { call.set_mic_enabled(on); }

std::vector<std::shared_ptr<calls::CallHub>> CallHubs::both() const {
  std::vector<std::shared_ptr<calls::CallHub>> out;
  if (host) out.push_back(host);
  if (viewer && viewer != host) out.push_back(viewer);
  return out;
}

CallHubs make_call_hubs(calls::AudioProvider& audio) {
  CallHubs hubs;
  hubs.host = audio.make_hub(false);
  hubs.viewer = audio.test_tones() ? audio.make_hub(true) : hubs.host;
  return hubs;
}

}  // namespace zavc::session_calls
