// The process-wide call state: one leg (CallLink) per session that carries
// a call, this computer's identity, and the microphone and sound output that
// stay open while any leg exists. Every change ends by calling the change
// listeners, outside every lock, on the thread that made the change.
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

#include "audio/call_audio.hpp"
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

// One leg of the call. Each group of fields has its own lock; the senders,
// transport, id and codes never change.
struct CallLink {
  CallLink(std::uint64_t id, CallLegSpec spec, audio::Decoder decoder, audio::Encoder encoder);

  const std::uint64_t id;
  const std::uint8_t recv_code;
  const std::uint8_t send_code;
  const bool is_host_leg;  // created by a host session (sends code 1)
  const RosterSender roster_sender;
  const SpeakersSender speakers_sender;
  const AudioTransport transport;

  mutable std::mutex identity_mutex;
  std::string peer_id;
  std::string peer_name;

  std::mutex mix_mutex;
  audio::SampleFifo mix_queue{k_mix_queue_max};  // the other legs' voices for this peer

  std::mutex decoder_mutex;
  audio::Decoder decoder;
  std::mutex encoder_mutex;
  audio::Encoder encoder;

  mutable std::mutex participants_mutex;
  People participants;  // the far side of this leg, as its peer reported it

  std::mutex roster_sent_mutex;
  std::optional<People> roster_sent;

  mutable std::mutex speakers_mutex;
  std::optional<std::vector<std::string>> speakers;

  std::mutex speakers_sent_mutex;
  std::optional<std::vector<std::string>> speakers_sent;
  std::chrono::steady_clock::time_point speakers_sent_at{};

  std::atomic<float> level{0.0f};

  Person peer() const;
};

// Where a hub's devices come from.
struct HubAudio {
  app_audio::ProviderFn provider;                 // asked each time the devices open
  std::shared_ptr<app_audio::OutputQueue> output;  // where the call's voices are played
};

// The call state. Its fields are the call machinery's shared record; each
// group is guarded as noted and the free functions below keep the rules.
// Lock order: call, devices, then the output queue's locks; call, links,
// then a link's locks; roster, identity, links, a link's locks. Senders
// and transports are called under a link's lock and must only queue.
struct CallHub {
  // Use create().
  CallHub(bool is_test, HubAudio audio, VoiceSettings voice);
  ~CallHub();
  CallHub(const CallHub&) = delete;
  CallHub& operator=(const CallHub&) = delete;

  // A hub whose voice output also feeds its echo reference.
  static std::shared_ptr<CallHub> create(bool is_test, HubAudio audio, VoiceSettings voice);

  const bool is_test;
  const HubAudio audio;

  mutable std::mutex identity_mutex;
  std::string own_id;
  std::string own_name;

  mutable std::mutex voice_mutex;
  VoiceSettings voice;

  std::mutex call_mutex;  // serialises joining and leaving legs

  mutable std::mutex devices_mutex;
  std::optional<audio::StreamHandle> mic;
  std::optional<app_audio::OutputSubscription> output;

  const std::shared_ptr<audio::FarEndBuffer> far_end;
  const std::shared_ptr<std::atomic<bool>> far_end_on;

  mutable std::mutex links_mutex;
  std::vector<std::shared_ptr<CallLink>> links;

  mutable std::mutex listeners_mutex;
  std::vector<std::shared_ptr<Listener>> listeners;

  std::mutex roster_mutex;  // one roster pass at a time, so the last one sent is the newest

  std::atomic<std::uint64_t> next_link_id{1};
  std::atomic<float> mic_level{0.0f};
  std::atomic<bool> mic_enabled{true};

  Person identity() const;
  VoiceSettings voice_settings() const;
  // The user's audio settings; the voice path reads them block by block.
  void set_voice_settings(const VoiceSettings& settings);
  bool devices_open() const;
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
VoiceSettings default_voice_settings();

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
void remove_link(std::optional<CallLinkHandle> handle);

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

namespace zavc::app_audio {

// The hub that the call code of this process uses: the test hub when
// prefer_test is true and a test source is installed, else the real one.
// Host sessions always use the real hub.
std::shared_ptr<calls::CallHub> shared_state(bool prefer_test);

}  // namespace zavc::app_audio
