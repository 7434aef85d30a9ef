// Voice processing chain of a call microphone: high-pass, echo
// cancellation, noise suppression, automatic gain, the user's gain and a
// peak limiter, in 10 ms frames.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "zavc/audio/echo.hpp"

namespace zavc::audio::voice {

// The call's audio settings; the chain reads mic_gain, noise, agc and echo.
struct VoiceSettings {
  float mic_gain = 1.0f;
  float volume = 1.0f;
  float pc_volume = 1.0f;
  bool noise = true;
  bool agc = true;
  bool echo = true;
};

// 480 samples in the 16-bit scale in, 480 denoised out; returns the voice
// probability of the frame (0..1).
class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;
  virtual float process(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) = 0;
};

// webrtc's noise suppressor with its speech probability.
std::unique_ptr<NoiseSuppressor> make_noise_suppressor();

// The chain's 80 Hz high-pass (second-order Butterworth, 48 kHz).
struct Biquad {
  float b0, b1, b2, a1, a2;
};
Biquad high_pass_80hz();

// Arms or disarms the far-end reference: switching on from off, and every
// switch off, empties the buffer.
void set_flag_and_clear(FarEndBuffer& buffer, std::atomic<bool>& flag, bool on);

class VoiceChain {
 public:
  VoiceChain(std::shared_ptr<FarEndBuffer> far_end, std::shared_ptr<std::atomic<bool>> far_end_active);
  // With a given suppressor and echo processor (tests).
  VoiceChain(std::shared_ptr<FarEndBuffer> far_end, std::shared_ptr<std::atomic<bool>> far_end_active,
             std::unique_ptr<NoiseSuppressor> denoiser, std::unique_ptr<echo::EchoProcessor> processor);

  // Appends the cleaned samples of every whole 480-sample frame to out.
  void process(std::span<const float> samples, const VoiceSettings& settings, std::vector<float>& out);

  float level() const { return level_; }
  float agc_gain() const { return agc_gain_; }
  float limiter_gain() const { return limiter_gain_; }
  float voice_probability() const { return voice_probability_; }
  echo::EchoStats echo_stats() { return echo_stage_.processor->stats(); }

 private:
  void frame_steps(const VoiceSettings& settings, float mic_gain, std::vector<float>& out);

  echo::EchoStage echo_stage_;
  VoiceFrame frame_{};
  std::vector<float> pending_;
  VoiceFrame denoise_in_{};
  VoiceFrame denoise_out_{};
  std::unique_ptr<NoiseSuppressor> denoiser_;
  Biquad hp_;
  float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  float limiter_gain_ = 1.0f;
  float agc_gain_ = 2.0f;
  float voice_probability_ = 0;
  float level_ = 0;
  bool warmed_up_ = false;
};

}  // namespace zavc::audio::voice
