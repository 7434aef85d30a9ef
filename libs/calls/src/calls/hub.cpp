// Joining and leaving legs, the hub's devices, listeners and suppression.
#include "calls/hub.hpp"

#include <algorithm>

#include "calls/roster.hpp"
#include "calls/voice.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::calls {
namespace {

// Keeps the state of the call: legs join and leave a hub, the first opens the output and the
// microphone, and the last closes them. Joining and leaving run under call_mutex, so the devices
// and the list of legs stay in step. Changes to legs, participants and identities are made under a
// lock, and the rosters go out after it is released. Incoming packets go to a leg's decoder
// through feed_link_audio, and suppressed_links decides which of two legs to one peer carries the
// sound.
constexpr const char* k_log = "zavlink_poc::calls";

std::string peer_label(const CallLink& link) {
  const Person p = link.peer();
  // The name with the ID in parentheses, or the ID alone.
  return wire::name_with_detail(p.id, p.name);
}

// Opens the output and the microphone of a hub that has none; the caller
// holds the call and devices locks. Nothing stays open on failure.
Result<void> open_devices(const std::shared_ptr<CallHub>& hub) {
  auto io = hub->audio.provider ? hub->audio.provider() : nullptr;
  ZAVC_ASSIGN_OR_RETURN(auto output, app_audio::open_call_audio(hub->audio.output, voice_receive_task(hub)));
  // The echo reference is switched on after the output has opened and before the microphone
  // starts, so it is ready for the first captured block. A microphone that fails undoes both steps
  // in reverse.
  audio::voice::set_flag_and_clear(*hub->far_end, *hub->far_end_on, true);
  auto mic = io ? io->open_microphone(hub->is_test, voice_chain_task(hub)) : fail("микрофона нет");
  if (!mic) {
    audio::voice::set_flag_and_clear(*hub->far_end, *hub->far_end_on, false);
    app_audio::close_call_audio(output);
    return fail(std::move(mic).error());
  }
  // The handles reach the hub only after both devices have opened, so a mic that is set means an
  // output that is set too; add_link and devices_open rely on this and test the mic alone.
  hub->mic = std::move(*mic);
  hub->output = std::move(output);
  ZLOG_INFO(k_log, "микрофон и вывод голоса открыты");
  return {};
}

}  // namespace

CallLink::CallLink(std::uint64_t id, CallLegSpec spec, audio::Decoder decoder, audio::Encoder encoder)
    : id(id),
      recv_code(spec.recv_code),
      send_code(spec.send_code),
      is_host_leg(spec.send_code == k_code_host_voice),
      roster_sender(std::move(spec.roster_sender)),
      speakers_sender(std::move(spec.speakers_sender)),
      transport(std::move(spec.transport)),
      peer_id(std::move(spec.peer_id)),
      peer_name(std::move(spec.peer_name)),
      decoder(std::move(decoder)),
      encoder(std::move(encoder)) {}

Person CallLink::peer() const {
  std::lock_guard lock(identity_mutex);
  return Person{peer_id, peer_name};
}

CallHub::CallHub(bool is_test, HubAudio audio, VoiceSettings voice)
    : is_test(is_test),
      audio(std::move(audio)),
      voice(voice),
      far_end(std::make_shared<audio::FarEndBuffer>()),
      far_end_on(std::make_shared<std::atomic<bool>>(false)) {}

CallHub::~CallHub() {
  // Normally the last leg closed them; stop the threads that point here.
  std::optional<audio::StreamHandle> m;
  std::optional<app_audio::OutputSubscription> o;
  {
    std::lock_guard lock(devices_mutex);
    // Taken out under the lock but closed after it, so the lock is not held while a device stops.
    m.swap(mic);
    o.swap(output);
  }
  m.reset();
  if (o) app_audio::close_call_audio(*o);
}

std::shared_ptr<CallHub> CallHub::create(bool is_test, HubAudio audio, VoiceSettings voice) {
  auto hub = std::make_shared<CallHub>(is_test, std::move(audio), voice);
  if (hub->audio.output) hub->audio.output->set_echo_reference(hub->far_end, hub->far_end_on);
  return hub;
}

Person CallHub::identity() const {
  std::lock_guard lock(identity_mutex);
  return Person{own_id, own_name};
}

VoiceSettings CallHub::voice_settings() const {
  std::lock_guard lock(voice_mutex);
  return voice;
}

void CallHub::set_voice_settings(const VoiceSettings& settings) {
  std::lock_guard lock(voice_mutex);
  voice = settings;
}

bool CallHub::devices_open() const {
  std::lock_guard lock(devices_mutex);
  return mic.has_value();
}

VoiceSettings default_voice_settings() {
  VoiceSettings v;
  if (app_audio::test_source()) {
    v.noise = false;
    v.agc = false;
  }
  return v;
}

void set_hub_identity(CallHub& hub, std::string own_id, std::string own_name) {
  {
    std::lock_guard lock(hub.identity_mutex);
    if (hub.own_id == own_id && hub.own_name == own_name) return;
  }
  {
    std::lock_guard lock(hub.identity_mutex);
    hub.own_id = std::move(own_id);
    hub.own_name = std::move(own_name);
  }
  // Called with the identity lock free, because a roster pass takes the roster lock first and the
  // identity lock after it.
  broadcast_roster(hub);
}

std::vector<std::shared_ptr<CallLink>> links(const CallHub& hub) {
  std::lock_guard lock(hub.links_mutex);
  return hub.links;
}

void notify_changed(const CallHub& hub) {
  std::vector<std::shared_ptr<Listener>> snapshot;
  {
    std::lock_guard lock(hub.listeners_mutex);
    snapshot = hub.listeners;
  }
  // Running on a snapshot lets a listener call add_listener without a deadlock; one added during
  // this pass is first called at the next change.
  for (const auto& l : snapshot) (*l)();
}

void add_listener(CallHub& hub, Listener listener) {
  std::lock_guard lock(hub.listeners_mutex);
  hub.listeners.push_back(std::make_shared<Listener>(std::move(listener)));
}

Result<CallLinkHandle> add_link(const std::shared_ptr<CallHub>& hub, CallLegSpec spec) {
  std::shared_ptr<CallLink> link;
  std::size_t legs = 0;
  {
    std::lock_guard call(hub->call_mutex);
    // The codecs come first: a failure there must not leave the devices
    // open without a leg.
    ZAVC_ASSIGN_OR_RETURN(auto decoder, audio::Decoder::create(spec.recv_code != k_code_computer));
    ZAVC_ASSIGN_OR_RETURN(auto encoder, audio::Encoder::create(spec.send_code != k_code_computer));
    {
      std::lock_guard devices(hub->devices_mutex);
      if (!hub->mic) ZAVC_TRY(open_devices(hub));
    }
    const std::uint64_t id = hub->next_link_id.fetch_add(1);
    link = std::make_shared<CallLink>(id, std::move(spec), std::move(decoder), std::move(encoder));
    {
      std::lock_guard lock(hub->links_mutex);
      hub->links.push_back(link);
      legs = hub->links.size();
    }
    ZLOG_INFO(k_log, "в звонке", log::kv("legs", legs), log::kv("peer", peer_label(*link)));
  }
  // Done after call_mutex is released: a listener may itself join or leave a leg, and that mutex
  // is not recursive.
  broadcast_roster(*hub);
  notify_changed(*hub);
  return CallLinkHandle{hub, std::move(link)};
}

void remove_link(std::optional<CallLinkHandle> handle) {
  if (!handle || !handle->hub || !handle->link) return;
  CallHub& hub = *handle->hub;
  {
    std::lock_guard call(hub.call_mutex);
    std::size_t left = 0;
    {
      std::lock_guard lock(hub.links_mutex);
      // Matched by id, so a second removal through a copy of the handle erases nothing.
      std::erase_if(hub.links, [id = handle->link->id](const auto& l) { return l->id == id; });
      left = hub.links.size();
    }
    ZLOG_INFO(k_log, "собеседник вышел из звонка", log::kv("legs", left));
    if (left == 0) {
      std::optional<audio::StreamHandle> mic;
      std::optional<app_audio::OutputSubscription> output;
      {
        std::lock_guard devices(hub.devices_mutex);
        mic.swap(hub.mic);
        output.swap(hub.output);
      }
      // Closed while call_mutex is still held, so an add_link on another thread waits until the
      // old devices are gone before it opens new ones.
      mic.reset();
      if (output) app_audio::close_call_audio(*output);
      audio::voice::set_flag_and_clear(*hub.far_end, *hub.far_end_on, false);
      // With no microphone running the level would stay at its last value, and a muted microphone
      // would carry over into the next call.
      hub.mic_level.store(0.0f, std::memory_order_relaxed);
      hub.mic_enabled.store(true);
    }
  }
  broadcast_roster(hub);
  notify_changed(hub);
  handle->link.reset();
}

void set_link_participants(const CallLinkHandle& handle, People participants) {
  {
    std::lock_guard lock(handle.link->participants_mutex);
    handle.link->participants = std::move(participants);
  }
  broadcast_roster(*handle.hub);
  notify_changed(*handle.hub);
}

void set_link_names(const CallLinkHandle& handle, std::vector<std::string> names) {
  std::lock_guard lock(handle.link->speakers_mutex);
  handle.link->speakers = std::move(names);
}

void set_link_identity(const CallLinkHandle& handle, std::string peer_id, std::string peer_name) {
  {
    std::lock_guard lock(handle.link->identity_mutex);
    handle.link->peer_id = std::move(peer_id);
    handle.link->peer_name = std::move(peer_name);
  }
  broadcast_roster(*handle.hub);
  notify_changed(*handle.hub);
}

void feed_link_audio(CallLink& link, std::uint8_t code, std::uint16_t seq, std::span<const std::uint8_t> packet) {
  if (code != link.recv_code) return;
  std::lock_guard lock(link.decoder_mutex);
  link.decoder.push_packet(seq, packet);
}

// Both computers reach the same choice without asking each other. With own ID "A" and peer "B",
// own_first is true: the host leg gets false and is kept, the viewer leg gets true and is left
// out. On "B" own_first is false, so its host leg is left out and its viewer leg, the other end of
// the kept session, stays. Without an own ID nothing is suppressed.
std::vector<bool> suppressed_links(const CallHub& hub, const std::vector<std::shared_ptr<CallLink>>& links) {
  std::vector<bool> flags(links.size(), false);
  const std::string own = hub.identity().id;
  if (own.empty()) return flags;
  std::vector<Person> peers;
  peers.reserve(links.size());
  for (const auto& l : links) peers.push_back(l->peer());
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (peers[i].id.empty()) continue;
    for (std::size_t j = 0; j < links.size(); ++j) {
      // A leg does not pair with itself or with one of its own kind, so two viewer legs to a peer
      // both stay unless a host leg to that peer exists too.
      if (peers[j].id != peers[i].id || links[j]->is_host_leg == links[i]->is_host_leg) continue;
      const bool own_first = own < peers[i].id;
      flags[i] = links[i]->is_host_leg != own_first;
      break;
    }
  }
  return flags;
}

void set_hub_mic_enabled(CallHub& hub, bool on) {
  // exchange returns the old value, so when two threads set the same new value only the one that
  // really changed it notifies.
  if (hub.mic_enabled.exchange(on) != on) notify_changed(hub);
}

void log_event(const Error& error) { ZLOG_WARN(k_log, "звонок не начать", log::kv("error", error.full())); }

}  // namespace zavc::calls
