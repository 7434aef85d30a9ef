// Joining and leaving legs, the hub's devices, listeners and suppression.
#include "zavc/calls/hub.hpp"

#include <algorithm>

#include "zavc/calls/roster.hpp"
#include "zavc/calls/voice.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::calls {
namespace {

constexpr const char* k_log = "zavlink_poc::calls";

std::string peer_label(const CallLink& link) {
  const Person p = link.peer();
  // The name with the ID in parentheses, or the ID alone.
  return wire::name_with_detail(p.id, p.name);
}

std::string_view leg_end_text(LegEnd why) {
  switch (why) {
    case LegEnd::PeerLeft:
      return "собеседник вышел из звонка";
    case LegEnd::Lost:
      return "связь с собеседником в звонке потеряна";
    case LegEnd::EndedHere:
      return "звонок с собеседником завершён здесь";
  }
  return "собеседник вышел из звонка";
}

// Takes the microphone and the voice output out under the lock and closes
// them after it: closing joins device threads that may call into the hub.
void close_taken_devices(std::mutex& mutex, std::optional<audio::StreamHandle>& mic,
                         std::optional<OutputSubscription>& output) {
  std::optional<audio::StreamHandle> m;
  std::optional<OutputSubscription> o;
  {
    std::lock_guard lock(mutex);
    m.swap(mic);
    o.swap(output);
  }
  m.reset();
  if (o) close_call_audio(*o);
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
      peer_id_(std::move(spec.peer_id)),
      peer_name_(std::move(spec.peer_name)),
      decoder_(std::move(decoder)),
      encoder_(std::move(encoder)) {}

Person CallLink::peer() const {
  std::lock_guard lock(mutex_);
  return Person{peer_id_, peer_name_};
}

void CallLink::set_peer(std::string peer_id, std::string peer_name) {
  std::lock_guard lock(mutex_);
  peer_id_ = std::move(peer_id);
  peer_name_ = std::move(peer_name);
}

People CallLink::participants() const {
  std::lock_guard lock(mutex_);
  return participants_;
}

void CallLink::set_participants(People people) {
  std::lock_guard lock(mutex_);
  participants_ = std::move(people);
}

std::optional<std::vector<std::string>> CallLink::speakers() const {
  std::lock_guard lock(mutex_);
  return speakers_;
}

void CallLink::set_speakers(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  speakers_ = std::move(names);
}

bool CallLink::queue_roster(const People& roster) {
  std::lock_guard lock(mutex_);
  if (!roster_sender || (roster_sent_ && *roster_sent_ == roster)) return false;
  roster_sent_ = roster;
  roster_out_ = roster;
  return true;
}

bool CallLink::queue_speakers(const std::vector<std::string>& list, std::chrono::steady_clock::time_point now,
                              std::chrono::steady_clock::duration resend) {
  std::lock_guard lock(mutex_);
  if (!speakers_sender || (speakers_sent_ && *speakers_sent_ == list && now - speakers_sent_at_ <= resend)) {
    return false;
  }
  speakers_sent_ = list;
  speakers_sent_at_ = now;
  speakers_out_ = list;
  return true;
}

void CallLink::flush() {
  std::unique_lock lock(mutex_);
  if (flushing_) return;
  flushing_ = true;
  while (roster_out_ || speakers_out_) {
    auto roster = std::exchange(roster_out_, std::nullopt);
    auto speakers = std::exchange(speakers_out_, std::nullopt);
    lock.unlock();
    if (roster) roster_sender(*roster);
    if (speakers) speakers_sender(*speakers);
    lock.lock();
  }
  flushing_ = false;
}

void CallLink::push_packet(std::uint16_t seq, std::span<const std::uint8_t> packet) {
  std::lock_guard lock(audio_mutex_);
  decoder_.push_packet(seq, packet);
}

bool CallLink::next_frame(std::span<float> frame) {
  std::lock_guard lock(audio_mutex_);
  auto f = decoder_.next_frame();
  if (!f || f->size() != frame.size()) return false;
  std::copy(f->begin(), f->end(), frame.begin());
  return true;
}

std::size_t CallLink::buffered() const {
  std::lock_guard lock(audio_mutex_);
  return decoder_.buffered();
}

std::vector<std::vector<std::uint8_t>> CallLink::encode(std::span<const float> frame) {
  std::lock_guard lock(audio_mutex_);
  return encoder_.encode_frame(frame);
}

void CallLink::push_mix(std::span<const float> samples) {
  std::lock_guard lock(audio_mutex_);
  mix_queue_.push(samples);
  if (mix_queue_.size() > k_mix_queue_max) mix_queue_.drop_front(mix_queue_.size() - k_mix_queue_max);
}

bool CallLink::pop_mix(std::span<float> frame) {
  std::lock_guard lock(audio_mutex_);
  if (mix_queue_.size() < frame.size()) return false;
  return mix_queue_.pop(frame) == frame.size();
}

std::vector<float> CallLink::take_mix() {
  std::lock_guard lock(audio_mutex_);
  std::vector<float> out(mix_queue_.size());
  mix_queue_.pop(out);
  return out;
}

CallHub::CallHub(bool is_test, HubAudio audio, VoiceSettings voice)
    : is_test(is_test),
      audio(std::move(audio)),
      far_end(std::make_shared<audio::FarEndBuffer>()),
      far_end_on(std::make_shared<std::atomic<bool>>(false)),
      voice_(voice) {}

CallHub::~CallHub() {
  // Normally the last leg closed them; stop the threads that point here.
  close_taken_devices(mutex_, mic_, output_);
}

std::shared_ptr<CallHub> CallHub::create(bool is_test, HubAudio audio, VoiceSettings voice) {
  auto hub = std::make_shared<CallHub>(is_test, std::move(audio), voice);
  if (hub->audio.output) hub->audio.output->set_echo_reference(hub->far_end, hub->far_end_on);
  return hub;
}

Person CallHub::identity() const {
  std::lock_guard lock(mutex_);
  return Person{own_id_, own_name_};
}

bool CallHub::set_identity(std::string own_id, std::string own_name) {
  std::lock_guard lock(mutex_);
  if (own_id_ == own_id && own_name_ == own_name) return false;
  own_id_ = std::move(own_id);
  own_name_ = std::move(own_name);
  return true;
}

VoiceSettings CallHub::voice_settings() const {
  std::lock_guard lock(mutex_);
  return voice_;
}

void CallHub::set_voice_settings(const VoiceSettings& settings) {
  std::lock_guard lock(mutex_);
  voice_ = settings;
}

bool CallHub::devices_open() const {
  std::lock_guard lock(mutex_);
  return mic_.has_value();
}

std::vector<std::shared_ptr<CallLink>> CallHub::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

std::vector<std::shared_ptr<Listener>> CallHub::listeners() const {
  std::lock_guard lock(mutex_);
  return listeners_;
}

void CallHub::add_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::make_shared<Listener>(std::move(listener)));
}

// Opens the output and the microphone; nothing stays open on failure. The
// devices' threads call back into the hub, so the state lock is not held.
Result<void> CallHub::open_devices(const std::shared_ptr<CallHub>& self) {
  auto io = audio.provider ? audio.provider() : nullptr;
  ZAVC_ASSIGN_OR_RETURN(auto output, open_call_audio(audio.output, voice_receive_task(self)));
  audio::voice::set_flag_and_clear(*far_end, *far_end_on, true);
  auto mic = io ? io->open_microphone(is_test, voice_chain_task(self)) : fail("микрофона нет");
  if (!mic) {
    audio::voice::set_flag_and_clear(*far_end, *far_end_on, false);
    close_call_audio(output);
    return fail(std::move(mic).error());
  }
  {
    std::lock_guard lock(mutex_);
    mic_ = std::move(*mic);
    output_ = std::move(output);
  }
  ZLOG_INFO(k_log, "микрофон и вывод голоса открыты");
  return {};
}

void CallHub::close_devices() {
  close_taken_devices(mutex_, mic_, output_);
  audio::voice::set_flag_and_clear(*far_end, *far_end_on, false);
  mic_level.store(0.0f, std::memory_order_relaxed);
  mic_enabled.store(true);
}

VoiceSettings default_voice_settings(bool tones) {
  VoiceSettings v;
  if (tones) {
    v.noise = false;
    v.agc = false;
  }
  return v;
}

void set_hub_identity(CallHub& hub, std::string own_id, std::string own_name) {
  if (hub.set_identity(std::move(own_id), std::move(own_name))) broadcast_roster(hub);
}

std::vector<std::shared_ptr<CallLink>> links(const CallHub& hub) { return hub.links(); }

void notify_changed(const CallHub& hub) {
  for (const auto& l : hub.listeners()) (*l)();
}

void add_listener(CallHub& hub, Listener listener) { hub.add_listener(std::move(listener)); }

Result<CallLinkHandle> add_link(const std::shared_ptr<CallHub>& hub, CallLegSpec spec) {
  std::shared_ptr<CallLink> link;
  {
    std::lock_guard join(hub->join_mutex_);
    // The codecs come first: a failure there must not leave the devices
    // open without a leg.
    ZAVC_ASSIGN_OR_RETURN(auto decoder, audio::Decoder::create(spec.recv_code != k_code_computer));
    ZAVC_ASSIGN_OR_RETURN(auto encoder, audio::Encoder::create(spec.send_code != k_code_computer));
    if (!hub->devices_open()) ZAVC_TRY(hub->open_devices(hub));
    std::size_t legs = 0;
    {
      std::lock_guard lock(hub->mutex_);
      link = std::make_shared<CallLink>(hub->next_link_id_++, std::move(spec), std::move(decoder), std::move(encoder));
      hub->links_.push_back(link);
      legs = hub->links_.size();
    }
    ZLOG_INFO(k_log, "в звонке", log::kv("legs", legs), log::kv("peer", peer_label(*link)));
  }
  broadcast_roster(*hub);
  notify_changed(*hub);
  return CallLinkHandle{hub, std::move(link)};
}

void remove_link(std::optional<CallLinkHandle> handle, LegEnd why) {
  if (!handle || !handle->hub || !handle->link) return;
  CallHub& hub = *handle->hub;
  {
    std::lock_guard join(hub.join_mutex_);
    std::size_t left = 0;
    {
      std::lock_guard lock(hub.mutex_);
      std::erase_if(hub.links_, [id = handle->link->id](const auto& l) { return l->id == id; });
      left = hub.links_.size();
    }
    ZLOG_INFO(k_log, leg_end_text(why), log::kv("legs", left), log::kv("peer", peer_label(*handle->link)));
    if (left == 0) hub.close_devices();
  }
  broadcast_roster(hub);
  notify_changed(hub);
  handle->link.reset();
}

void set_link_participants(const CallLinkHandle& handle, People participants) {
  handle.link->set_participants(std::move(participants));
  broadcast_roster(*handle.hub);
  notify_changed(*handle.hub);
}

void set_link_names(const CallLinkHandle& handle, std::vector<std::string> names) {
  handle.link->set_speakers(std::move(names));
}

void set_link_identity(const CallLinkHandle& handle, std::string peer_id, std::string peer_name) {
  handle.link->set_peer(std::move(peer_id), std::move(peer_name));
  broadcast_roster(*handle.hub);
  notify_changed(*handle.hub);
}

void feed_link_audio(CallLink& link, std::uint8_t code, std::uint16_t seq, std::span<const std::uint8_t> packet) {
  if (code != link.recv_code) return;
  link.push_packet(seq, packet);
}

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
      if (peers[j].id != peers[i].id || links[j]->is_host_leg == links[i]->is_host_leg) continue;
      const bool own_first = own < peers[i].id;
      flags[i] = links[i]->is_host_leg != own_first;
      break;
    }
  }
  return flags;
}

void set_hub_mic_enabled(CallHub& hub, bool on) {
  if (hub.mic_enabled.exchange(on) != on) notify_changed(hub);
}

void log_event(const Error& error) { ZLOG_WARN(k_log, "звонок не начать", log::kv("error", error.full())); }

}  // namespace zavc::calls
