// The call microphone's processing chain.
#include "zavc/audio/voice.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavc::audio::voice {
namespace {

// Stand-in for a recurrent-network suppressor: webrtc's statistical noise
// suppressor, whose prior speech probability serves as the voice probability.
class WebrtcDenoiser final : public NoiseSuppressor {
 public:
  WebrtcDenoiser() {
    webrtc::Config config;
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    // Everything but noise suppression is off here, because VoiceChain has its own high-pass
    // filter, echo stage and gain control.
    apm_->high_pass_filter()->Enable(false);
    apm_->echo_cancellation()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    apm_->noise_suppression()->Enable(true);
    webrtc::ProcessingConfig streams;
    for (auto& s : streams.streams) s = webrtc::StreamConfig(48000, 1);
    apm_->Initialize(streams);
  }

  // Takes and returns samples in the 16-bit range, while webrtc's float interface works in -1 to
  // 1, hence the scaling both ways. On an error the input passes through unchanged with
  // probability 0, which makes the automatic gain hold still.
  float process(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) override {
    for (std::size_t i = 0; i < in.size(); ++i) scaled_[i] = in[i] / 32768.0f;
    const float* src[] = {scaled_.data()};
    float* dst[] = {out.data()};
    if (apm_->ProcessStream(src, format_, format_, dst) != webrtc::AudioProcessing::kNoError) {
      std::copy(in.begin(), in.end(), out.begin());
      return 0.0f;
    }
    for (float& x : out) x *= 32768.0f;
    return std::clamp(apm_->noise_suppression()->speech_probability(), 0.0f, 1.0f);
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::StreamConfig format_{48000, 1};
  VoiceFrame scaled_{};
};

}  // namespace

std::unique_ptr<NoiseSuppressor> make_noise_suppressor() { return std::make_unique<WebrtcDenoiser>(); }

// Empties the buffer on every call except on while already on, so a repeated "on" doesn't cut into
// sound being collected. The exchange reads the old value and sets the new one in a single step.
void set_flag_and_clear(FarEndBuffer& buffer, std::atomic<bool>& flag, bool on) {
  const bool was = flag.exchange(on);
  if (on && was) return;
  std::lock_guard lock(buffer.mutex);
  buffer.samples.clear();
}

VoiceChain::VoiceChain(std::shared_ptr<FarEndBuffer> far_end, std::shared_ptr<std::atomic<bool>> far_end_active)
    : VoiceChain(std::move(far_end), std::move(far_end_active), make_noise_suppressor(), echo::make_echo_processor()) {}

VoiceChain::VoiceChain(std::shared_ptr<FarEndBuffer> far_end, std::shared_ptr<std::atomic<bool>> far_end_active,
                       std::unique_ptr<NoiseSuppressor> denoiser, std::unique_ptr<echo::EchoProcessor> processor)
    : denoiser_(std::move(denoiser)), hp_(high_pass_80hz()) {
  echo_stage_.processor = std::move(processor);
  echo_stage_.far_end = std::move(far_end);
  echo_stage_.far_end_active = std::move(far_end_active);
  pending_.reserve(1920);
}

Biquad high_pass_80hz() {
  // Audio-cookbook (bilinear transform) formulas, in f32.
  const float w0 = 2.0f * std::numbers::pi_v<float> * 80.0f / 48000.0f;
  const float q = 1.0f / std::sqrt(2.0f);
  const float alpha = std::sin(w0) / (2.0f * q);
  const float a0 = 1.0f + alpha;
  const float c = std::cos(w0);
  Biquad f;
  // All coefficients are divided by a0, so the filter loop needs no division. b0 + b1 + b2 is
  // zero, which removes a constant offset completely.
  f.b0 = (1.0f + c) / 2.0f / a0;
  f.b1 = -(1.0f + c) / a0;
  f.b2 = f.b0;
  f.a1 = -2.0f * c / a0;
  f.a2 = (1.0f - alpha) / a0;
  return f;
}

// Cuts input of any length into frames of k_voice_frame samples and appends the results to `out`.
// A remainder waits in pending_ for the next call, so a call may add nothing.
void VoiceChain::process(std::span<const float> samples, const VoiceSettings& settings, std::vector<float>& out) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  if (pending_.size() < k_voice_frame) return;
  const float mic_gain = std::clamp(settings.mic_gain, 0.0f, 2.0f);
  std::size_t at = 0;
  for (; pending_.size() - at >= k_voice_frame; at += k_voice_frame) {
    for (std::size_t i = 0; i < k_voice_frame; ++i) {
      const float x = pending_[at + i];
      // The last two inputs and outputs are members, so the filter runs on across frames and calls
      // without a click at the seams.
      const float y = hp_.b0 * x + hp_.b1 * x1_ + hp_.b2 * x2_ - hp_.a1 * y1_ - hp_.a2 * y2_;
      x2_ = x1_;
      x1_ = x;
      y2_ = y1_;
      y1_ = y;
      frame_[i] = y;
    }
    frame_steps(settings, mic_gain, out);
  }
  // Removed once after the loop, so the leftover samples are moved only one time per call.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
}

void VoiceChain::frame_steps(const VoiceSettings& settings, float mic_gain, std::vector<float>& out) {
  echo::take_far_end(*echo_stage_.far_end, echo_stage_.far_frame);
  // The capture side runs only if the render side succeeded. If either fails, frame_ keeps the
  // high-passed microphone signal.
  if (settings.echo && echo_stage_.processor->process_render(echo_stage_.far_frame) &&
      echo_stage_.processor->process_capture(frame_, echo_stage_.capture_out))
    frame_ = echo_stage_.capture_out;

  for (std::size_t i = 0; i < k_voice_frame; ++i) denoise_in_[i] = frame_[i] * 32768.0f;
  // Runs even with settings.noise off, because the automatic gain below needs the voice
  // probability.
  voice_probability_ = denoiser_->process(denoise_in_, denoise_out_);
  if (!warmed_up_) {
    // The suppressor's first frame is its start-up transient: never sent.
    warmed_up_ = true;
    return;
  }
  const VoiceFrame& source = settings.noise ? denoise_out_ : denoise_in_;
  double energy = 0;
  for (float s : source) {
    const double x = s / 32768.0;
    energy += x * x;
  }
  const auto rms = static_cast<float>(std::sqrt(energy / double(k_voice_frame)));
  float gain = mic_gain;
  if (settings.agc) {
    // The gain moves only on likely speech that isn't near silence. In pauses it holds its value,
    // so background noise isn't pulled up.
    if (voice_probability_ > 0.6f && rms > 0.001f) {
      // Aims for an RMS of 0.13: a frame at 0.026 asks for a gain of 5. Below 0.0065 the cap of 20
      // applies, and above 0.52 the floor of 0.25.
      const float target = std::clamp(0.13f / rms, 0.25f, 20.0f);
      // Slow up, quick down, and never past the target: doubling takes about 100 frames, halving
      // about 15.
      agc_gain_ = target > agc_gain_ ? std::min(agc_gain_ * 1.00693f, target) : std::max(agc_gain_ * 0.955f, target);
    }
    gain = agc_gain_ * mic_gain;
  }
  double out_energy = 0;
  for (float s : source) {
    const float x = (s / 32768.0f) * gain;
    // Peaks are caught at once: x = 1.78 sets the gain to 0.5 and comes out at 0.89. Otherwise the
    // gain creeps back, covering 0.035% of the remaining way to 1 per sample. It carries over
    // between frames.
    if (std::fabs(limiter_gain_ * x) > 0.89f) {
      limiter_gain_ = 0.89f / std::max(std::fabs(x), 1.1920929e-7f);
    } else {
      limiter_gain_ = std::min(limiter_gain_ + (1.0f - limiter_gain_) * 0.00035f, 1.0f);
    }
    const float y = x * limiter_gain_;
    out.push_back(y);
    out_energy += double(y) * double(y);
  }
  // Level of what is sent, after all gains. The dropped warm-up frame leaves it as it was.
  level_ = static_cast<float>(std::sqrt(out_energy / double(k_voice_frame)));
}

}  // namespace zavc::audio::voice
