// The call hub: the legs of the running call (one per session in it), whom
// this computer calls itself, and the shared microphone and voice output,
// opened by the first leg and closed by the last. Listeners hear of every
// change, outside the hub's locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zavc/calls/call_audio.hpp"
#include "zavc/audio/echo.hpp"
#include "zavc/audio/fifo.hpp"
#include "zavc/audio/opus.hpp"
#include "zavc/audio/voice.hpp"
#include "zavc/core/error.hpp"

namespace zavc::calls {

using audio::voice::VoiceSettings;

// Audio stream codes; the first byte of an audio datagram is the code + 1.
inline constexpr std::uint8_t k_code_computer = 0;  // host computer sound, stereo
inline constexpr std::uint8_t k_code_host_voice = 1;
inline constexpr std::uint8_t k_code_viewer_voice = 2;

inline constexpr std::size_t k_mix_queue_max = 5760;  // 120 ms of mono voice

// One person of a roster or participant list; both texts may be empty.
struct Person {
  std::string id;  // device ID text
  std::string name;
  bool operator==(const Person&) const = default;
};
using People = std::vector<Person>;

using RosterSender = std::function<void(const People&)>;
using SpeakersSender = std::function<void(const std::vector<std::string>&)>;
// Sends one audio datagram to the peer; called on audio threads, never waits.
using AudioTransport = std::function<void(std::vector<std::uint8_t>)>;
using Listener = std::function<void()>;

class CallHub;
struct CallLinkHandle;
struct CallLegSpec;
// Why a leg leaves the call, as the log tells it: its peer left the call
// (or ended it), the link to the peer was lost, or this side ended it.
enum class LegEnd { PeerLeft = 0, Lost = 1, EndedHere = 2 };
void broadcast_roster(CallHub& hub);
void send_speaker_lists(CallHub& hub, std::chrono::steady_clock::time_point now);
Result<CallLinkHandle> add_link(const std::shared_ptr<CallHub>& hub, CallLegSpec spec);
void remove_link(std::optional<CallLinkHandle> handle, LegEnd why);

// What a session hands to add_link.
struct CallLegSpec {
  std::string peer_id;
  std::string peer_name;
  AudioTransport transport;
  RosterSender roster_sender;      // optional
  SpeakersSender speakers_sender;  // optional
  std::uint8_t send_code = k_code_host_voice;
  std::uint8_t recv_code = k_code_viewer_voice;
};

// One leg of the call. The senders, transport, id and codes never change;
// the peer's record and the audio state each sit behind a lock of their
// own, never held together and never while anything outside runs. Rosters
// and speaker lists wait in the leg's outbox and go out through flush(),
// after every lock is released.
class CallLink {
 public:
  CallLink(std::uint64_t id, CallLegSpec spec, audio::Decoder decoder, audio::Encoder encoder);

  const std::uint64_t id;
  const std::uint8_t recv_code;
  const std::uint8_t send_code;
  const bool is_host_leg;  // created by a host session (sends code 1)
  const RosterSender roster_sender;
  const SpeakersSender speakers_sender;
  const AudioTransport transport;

  std::atomic<float> level{0.0f};

  Person peer() const;
  void set_peer(std::string peer_id, std::string peer_name);
  // The far side of this leg, as its peer reported it.
  People participants() const;
  void set_participants(People people);
  // The peer's speaking list; nothing until it sent one.
  std::optional<std::vector<std::string>> speakers() const;
  void set_speakers(std::vector<std::string> names);
  // Queues the roster for the peer; false when it equals the last one
  // queued. A newer roster replaces one not yet sent.
  bool queue_roster(const People& roster);
  // Queues the speaker list; false when it equals the last one queued less
  // than resend ago.
  bool queue_speakers(const std::vector<std::string>& list, std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::duration resend);
  // Hands what is queued to the senders, outside the leg's locks. One
  // thread flushes at a time; a flush that finds another running returns at
  // once and that one sends what was queued meanwhile, so the last message a
  // peer gets is the newest queued (a sender that changes the call from
  // inside does not deadlock either).
  void flush();

  // The peer's voice packets and the frames decoded from them.
  void push_packet(std::uint16_t seq, std::span<const std::uint8_t> packet);
  // Writes the next 20 ms of the peer's voice (concealed when lost) into
  // frame; false when there is none of that size yet.
  bool next_frame(std::span<float> frame);
  std::size_t buffered() const;
  // Encodes one frame for the peer; the packets, first byte left for the code.
  std::vector<std::vector<std::uint8_t>> encode(std::span<const float> frame);
  // The other legs' voices for this peer: at most k_mix_queue_max samples kept.
  void push_mix(std::span<const float> samples);
  // Takes one whole frame when there is one.
  bool pop_mix(std::span<float> frame);
  // Takes everything queued (tests).
  std::vector<float> take_mix();

 private:
  mutable std::mutex mutex_;  // the record below
  std::string peer_id_;
  std::string peer_name_;
  People participants_;
  std::optional<std::vector<std::string>> speakers_;
  std::optional<People> roster_sent_;
  std::optional<std::vector<std::string>> speakers_sent_;
  std::chrono::steady_clock::time_point speakers_sent_at_{};
  std::optional<People> roster_out_;
  std::optional<std::vector<std::string>> speakers_out_;
  bool flushing_ = false;

  mutable std::mutex audio_mutex_;  // the codecs and the mix queue
  audio::Decoder decoder_;
  audio::Encoder encoder_;
  audio::SampleFifo mix_queue_{k_mix_queue_max};
};

// Where a hub's devices come from.
struct HubAudio {
  ProviderFn provider;                  // asked each time the devices open
  std::shared_ptr<OutputQueue> output;  // where the call's voices are played
};

// The call state: the legs, this computer's identity, the voice settings,
// the listeners and the devices, behind one lock that is never held while
// anything outside the hub runs. Two more locks only put work in a row:
// joins and leaves (the devices open and close under it, so a leave cannot
// close what a join just opened; the device threads never take it), and
// roster passes (so the rosters queued last are the newest). The only
// nesting: join then state, roster pass then state, roster pass then a
// leg's record; nothing is taken under the state lock or a leg's record,
// and no sender or listener runs under any of them.
class CallHub {
 public:
  // Use create().
  CallHub(bool is_test, HubAudio audio, VoiceSettings voice);
  ~CallHub();
  CallHub(const CallHub&) = delete;
  CallHub& operator=(const CallHub&) = delete;

  // A hub whose voice output also feeds its echo reference.
  static std::shared_ptr<CallHub> create(bool is_test, HubAudio audio, VoiceSettings voice);

  const bool is_test;
  const HubAudio audio;
  const std::shared_ptr<audio::FarEndBuffer> far_end;
  const std::shared_ptr<std::atomic<bool>> far_end_on;

  std::atomic<float> mic_level{0.0f};
  std::atomic<bool> mic_enabled{true};

  Person identity() const;
  // False when both texts are unchanged.
  bool set_identity(std::string own_id, std::string own_name);
  VoiceSettings voice_settings() const;
  // The user's audio settings; the voice path reads them block by block.
  void set_voice_settings(const VoiceSettings& settings);
  bool devices_open() const;
  // The legs in join order (a snapshot).
  std::vector<std::shared_ptr<CallLink>> links() const;
  std::vector<std::shared_ptr<Listener>> listeners() const;
  void add_listener(Listener listener);

 private:
  friend void broadcast_roster(CallHub& hub);
  friend void send_speaker_lists(CallHub& hub, std::chrono::steady_clock::time_point now);
  friend Result<CallLinkHandle> add_link(const std::shared_ptr<CallHub>& hub, CallLegSpec spec);
  friend void remove_link(std::optional<CallLinkHandle> handle, LegEnd why);
  Result<void> open_devices(const std::shared_ptr<CallHub>& self);  // under join_mutex_
  void close_devices();                                             // under join_mutex_

  mutable std::mutex mutex_;
  std::string own_id_;
  std::string own_name_;
  VoiceSettings voice_;
  std::vector<std::shared_ptr<CallLink>> links_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::optional<audio::StreamHandle> mic_;
  std::optional<OutputSubscription> output_;
  std::uint64_t next_link_id_ = 1;

  std::mutex join_mutex_;    // one join or leave at a time
  std::mutex roster_mutex_;  // one roster pass at a time
};

// What add_link returns and every per-leg operation takes.
struct CallLinkHandle {
  std::shared_ptr<CallHub> hub;
  std::shared_ptr<CallLink> link;
};

// One row of the participant list.
struct CallParticipant {
  std::string id;
  std::string name;
  float level = 0.0f;
  bool operator==(const CallParticipant&) const = default;
};

// Settings of a new hub: noise suppression and gain control are off while
// the test tones stand in for the devices.
VoiceSettings default_voice_settings(bool tones);

// Lays the user's five voice choices (any type with those fields) onto the
// hub; its computer-sound volume, which the session window sets, stays.
template <class Choice>
void set_voice_choices(CallHub& hub, const Choice& chosen) {
  VoiceSettings v = hub.voice_settings();
  v.mic_gain = chosen.mic_gain;
  v.volume = chosen.volume;
  v.noise = chosen.noise;
  v.agc = chosen.agc;
  v.echo = chosen.echo;
  hub.set_voice_settings(v);
}

// Replaces this computer's identity and re-sends the rosters; nothing when
// both texts are unchanged. Does not notify.
void set_hub_identity(CallHub& hub, std::string own_id, std::string own_name);
// The legs in join order (a snapshot).
std::vector<std::shared_ptr<CallLink>> links(const CallHub& hub);
// Calls every listener once, in registration order, outside the lock.
void notify_changed(const CallHub& hub);
// Listeners are never removed. They run on whatever thread made the change
// (a session task, an audio thread, the UI thread), must not block, and may
// call back into the hub.
void add_listener(CallHub& hub, Listener listener);

// Joins a leg: opens the devices with the first one. The error is that of
// the output, the microphone or the codecs; nothing stays open then.
Result<CallLinkHandle> add_link(const std::shared_ptr<CallHub>& hub, CallLegSpec spec);
// Leaves a leg; the last one closes the devices. Nothing without a handle.
void remove_link(std::optional<CallLinkHandle> handle, LegEnd why);

void set_link_participants(const CallLinkHandle& handle, People participants);
// The peer's speaking list; no roster, no notification.
void set_link_names(const CallLinkHandle& handle, std::vector<std::string> names);
void set_link_identity(const CallLinkHandle& handle, std::string peer_id, std::string peer_name);
// Hands the peer's packet (without its 3-byte header) to the leg's decoder
// when the code is the one the leg receives.
void feed_link_audio(CallLink& link, std::uint8_t code, std::uint16_t seq, std::span<const std::uint8_t> packet);

// One flag per link: true leaves the link out of mixing and sending. Of two
// legs to the same peer (one hosted here, one hosted there) only the
// session hosted by the computer whose ID sorts first carries the audio.
std::vector<bool> suppressed_links(const CallHub& hub, const std::vector<std::shared_ptr<CallLink>>& links);

// The call's microphone switch; notifies when it changed.
void set_hub_mic_enabled(CallHub& hub, bool on);

// "звонок не начать" with the error.
void log_event(const Error& error);

}  // namespace zavc::calls
