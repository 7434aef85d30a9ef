// The far-end reference and webrtc's echo canceller.
#include "zavc/audio/echo.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

namespace zavc::audio {

// Averages interleaved stereo to mono in chunks of up to 480 samples, using a stack array so the
// downmix itself allocates nothing. A pair {0.2, 0.4} becomes 0.3, and an odd trailing sample is
// ignored. The lock spans the whole block, so a reader cannot take a frame from a half-written
// one.
void FarEndBuffer::append_played(std::span<const float> stereo) {
  std::array<float, 480> mono;
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i + 1 < stereo.size();) {
    std::size_t n = 0;
    for (; n < mono.size() && i + 1 < stereo.size(); ++n, i += 2) mono[n] = (stereo[i] + stereo[i + 1]) * 0.5f;
    samples.push(std::span<const float>(mono.data(), n));
  }
  // Drops the oldest samples, so the buffer stays bounded when nobody reads it.
  if (samples.size() > k_keep) samples.drop_front(samples.size() - k_keep);
}

}  // namespace zavc::audio

namespace zavc::audio::echo {

// Takes one frame of the reference. With too few samples nothing is consumed: dst becomes silence,
// false is returned, and the partial frame waits for more data.
bool take_far_end(FarEndBuffer& far_end, std::span<float, k_voice_frame> dst) {
  std::lock_guard lock(far_end.mutex);
  // Beyond 5760 samples (120 ms) the reference lags too far behind, so it is cut to the newest
  // 960. With 5761 waiting, 4801 are dropped, and 480 remain after the pop below.
  if (far_end.samples.size() > 5760) far_end.samples.drop_front(far_end.samples.size() - 960);
  if (far_end.samples.size() < dst.size()) {
    std::fill(dst.begin(), dst.end(), 0.0f);
    return false;
  }
  far_end.samples.pop(dst);
  return true;
}

namespace {

// Runs the webrtc audio processing module with echo cancellation alone, on 10 ms mono frames at 48
// kHz.
class WebrtcEcho final : public EchoProcessor {
 public:
  WebrtcEcho() {
    webrtc::Config config;
    // Playback and capture run on separate device threads with no shared
    // timestamps, so the canceller finds the delay itself.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    // Config takes ownership of the objects passed to Set, so they are not deleted here.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    // The voice chain has its own high-pass, noise suppression and gain, so leaving these on would
    // process the signal twice.
    apm_->high_pass_filter()->Enable(false);
    apm_->noise_suppression()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->voice_detection()->Enable(false);
    apm_->level_estimator()->Enable(false);
    webrtc::EchoCancellation* aec = apm_->echo_cancellation();
    aec->Enable(true);
    aec->enable_drift_compensation(false);
    // stats() depends on this and on delay logging; without them the module has no figures to
    // report.
    aec->enable_metrics(true);
    aec->enable_delay_logging(true);
    webrtc::ProcessingConfig streams;
    // Every stream, capture and reverse alike, gets the same format as format_, which the
    // processing calls pass along.
    for (auto& s : streams.streams) s = webrtc::StreamConfig(48000, 1);
    apm_->Initialize(streams);
  }

  // The module analyses the far-end frame as its echo reference. The call demands a destination,
  // so the output goes to render_out_ and is not read.
  bool process_render(std::span<const float, k_voice_frame> far) override {
    const float* src[] = {far.data()};
    float* dst[] = {render_out_.data()};
    return apm_->ProcessReverseStream(src, format_, format_, dst) == webrtc::AudioProcessing::kNoError;
  }

  bool process_capture(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) override {
    // The 0.3 canceller refuses a capture frame without a delay hint; with
    // delay-agnostic mode on, 0 is only a starting point.
    apm_->set_stream_delay_ms(0);
    const float* src[] = {in.data()};
    float* dst[] = {out.data()};
    return apm_->ProcessStream(src, format_, format_, dst) == webrtc::AudioProcessing::kNoError;
  }

  // Each figure is filled in only when the module reports success and a plausible value. Otherwise
  // the field keeps its default from EchoStats, so an echo loss of -100 or below, or a negative
  // delay, is not passed on.
  EchoStats stats() override {
    EchoStats s;
    webrtc::EchoCancellation::Metrics m;
    if (apm_->echo_cancellation()->GetMetrics(&m) == webrtc::AudioProcessing::kNoError &&
        m.echo_return_loss_enhancement.instant > -100)
      s.erle_db = m.echo_return_loss_enhancement.instant;
    int median = 0, std_dev = 0;
    float poor = 0;
    if (apm_->echo_cancellation()->GetDelayMetrics(&median, &std_dev, &poor) == webrtc::AudioProcessing::kNoError &&
        median >= 0)
      s.delay_ms = median;
    return s;
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::StreamConfig format_{48000, 1};
  VoiceFrame render_out_{};
};

}  // namespace

std::unique_ptr<EchoProcessor> make_echo_processor() { return std::make_unique<WebrtcEcho>(); }

}  // namespace zavc::audio::echo
