// Echo stage of the voice chain: the far-end reference (what the speakers
// played) and the echo-cancelling processor that removes it from the
// microphone.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "zavc/audio/fifo.hpp"

namespace zavc::audio {

inline constexpr std::size_t k_voice_frame = 480;  // 10 ms at 48 kHz
using VoiceFrame = std::array<float, k_voice_frame>;

// What the speakers played, mono 48 kHz, oldest first; filled by the
// playback side while the far-end switch is on.
struct FarEndBuffer {
  static constexpr std::size_t k_keep = 24000;  // 0.5 s
  std::mutex mutex;
  SampleFifo samples{k_keep};

  // Appends one played block of interleaved stereo, each pair averaged to
  // one sample, keeping at most the newest k_keep samples.
  void append_played(std::span<const float> stereo);
};

}  // namespace zavc::audio

namespace zavc::audio::echo {

// Moves the next 480 far-end samples into dst (false and zeros when fewer
// are there). A backlog above 120 ms is cut to its newest 20 ms first.
bool take_far_end(FarEndBuffer& far_end, std::span<float, k_voice_frame> dst);

struct EchoStats {
  std::optional<int> erle_db;   // echo return loss enhancement
  std::optional<int> delay_ms;  // estimated echo delay
};

// Render/capture echo canceller at 48 kHz mono in 10 ms frames.
class EchoProcessor {
 public:
  virtual ~EchoProcessor() = default;
  // False on a format error; the frame then skips echo cancellation.
  virtual bool process_render(std::span<const float, k_voice_frame> far) = 0;
  virtual bool process_capture(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) = 0;
  virtual EchoStats stats() = 0;
};

// webrtc's acoustic echo canceller (delay-agnostic, extended filter).
std::unique_ptr<EchoProcessor> make_echo_processor();

struct EchoStage {
  std::unique_ptr<EchoProcessor> processor;
  VoiceFrame far_frame{};
  VoiceFrame capture_out{};
  std::shared_ptr<FarEndBuffer> far_end;
  std::shared_ptr<std::atomic<bool>> far_end_active;  // kept, never read here
};

}  // namespace zavc::audio::echo
