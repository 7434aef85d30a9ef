/*
 * Drives the microphone chain with synthetic signals and checks its framing, gains, limiter and
 * use of the far-end buffer. Most tests replace the suppressor and the echo canceller with
 * pass-through doubles, so that the voice probability is set by hand and echo calls can be
 * counted; the last two put in the real ones. The chain works in 480-sample frames and keeps
 * leftovers, gains and filter state between calls, so the order of the process calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "signals.hpp"
#include "zavc/audio/voice.hpp"

using namespace zavc::audio;
using namespace zavc::audio::voice;

namespace {

// Passes the frame through and reports a fixed voice probability.
class FakeSuppressor final : public NoiseSuppressor {
 public:
  // Keeps a pointer, not a value, so a test can change the probability between calls; the float
  // must outlive the suppressor.
  explicit FakeSuppressor(float* probability) : probability_(probability) {}
  float process(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) override {
    std::copy(in.begin(), in.end(), out.begin());
    return *probability_;
  }

 private:
  float* probability_;
};

// Copies the microphone frame unchanged and counts capture calls through a pointer, because the
// chain owns the object and the test cannot reach it there.
class CountingEcho final : public echo::EchoProcessor {
 public:
  explicit CountingEcho(int* calls) : calls_(calls) {}
  bool process_render(std::span<const float, k_voice_frame>) override { return true; }
  bool process_capture(std::span<const float, k_voice_frame> in, std::span<float, k_voice_frame> out) override {
    ++*calls_;
    std::copy(in.begin(), in.end(), out.begin());
    return true;
  }
  echo::EchoStats stats() override { return {}; }

 private:
  int* calls_;
};

// The chain is built from the members above it, so they must stay declared before it; they are
// also destroyed after it. The doubles point into this object, so a Rig must not be copied or
// moved.
struct Rig {
  float probability = 0.0f;
  int echo_calls = 0;
  std::shared_ptr<FarEndBuffer> far = std::make_shared<FarEndBuffer>();
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
  VoiceChain chain{far, active, std::make_unique<FakeSuppressor>(&probability),
                   std::make_unique<CountingEcho>(&echo_calls)};
  VoiceSettings settings{1.0f, 1.0f, 1.0f, false, false, false};

  // Collects into a fresh vector, so the result is the number of samples emitted by this call
  // alone.
  std::size_t feed(const std::vector<float>& x) {
    std::vector<float> out;
    chain.process(x, settings, out);
    return out.size();
  }
};

}  // namespace

TEST(VoiceChain, HighPassCoefficients) {
  const Biquad f = high_pass_80hz();
  // b0 + b1 + b2 comes to about zero, which is what makes the filter remove a constant offset.
  EXPECT_FLOAT_EQ(f.b0, 0.99262255f);
  EXPECT_FLOAT_EQ(f.b1, -1.98524511f);
  EXPECT_FLOAT_EQ(f.b2, 0.99262255f);
  EXPECT_FLOAT_EQ(f.a1, -1.98519063f);
  EXPECT_FLOAT_EQ(f.a2, 0.98529947f);
}

TEST(VoiceChain, WarmUpAndFrameSplitting) {
  Rig fresh;
  EXPECT_EQ(fresh.feed(testsig::sine(1000, 480)), 0u);  // the first frame is never emitted
  EXPECT_EQ(fresh.chain.level(), 0.0f);

  Rig r;
  // Two frames go in and one comes out, as the first is withheld; no remainder is left for the
  // next line.
  EXPECT_EQ(r.feed(testsig::sine(1000, 960)), 480u);
  EXPECT_EQ(r.feed(testsig::sine(1000, 300)), 0u);
  EXPECT_EQ(r.feed(testsig::sine(1000, 300)), 480u);   // 120 kept
  EXPECT_EQ(r.feed(testsig::sine(1000, 1000)), 960u);  // 120 + 1000 = 2 frames, 160 kept
  EXPECT_EQ(r.feed(testsig::sine(1000, 320)), 480u);
}

TEST(VoiceChain, MicGainIsClampedAndAgcOffKeepsItsGain) {
  struct Case {
    float mic_gain;
    float factor;  // what the source is multiplied by
  };
  for (const Case& c : {Case{3.5f, 2.0f}, Case{-1.0f, 0.0f}, Case{0.5f, 0.5f}}) {
    // Both chains get the same input and differ only in microphone gain, so filter and warm-up
    // effects cancel in the comparison.
    Rig ref, r;
    ref.settings.mic_gain = 1.0f;
    r.settings.mic_gain = c.mic_gain;
    // A peak of 0.1 stays at 0.2 even with the largest gain, well under the limiter's 0.89; a
    // limited signal would no longer be a plain multiple.
    const auto x = testsig::sine(1000, 4800, 0.1);
    std::vector<float> a, b;
    ref.chain.process(x, ref.settings, a);
    r.chain.process(x, r.settings, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * c.factor, 1e-6) << c.mic_gain;
    EXPECT_EQ(r.chain.agc_gain(), 2.0f);
  }
}

TEST(VoiceChain, AutomaticGainFollowsVoicedFramesOnly) {
  Rig r;
  r.settings.agc = true;
  // rms 0.013 after the high-pass: target gain 10.
  const auto quiet = testsig::sine(1000, 48000, 0.013 * std::sqrt(2.0));
  r.probability = 0.6f;  // not above 0.6: no adaptation
  std::vector<float> out;
  r.chain.process(std::span(quiet).subspan(0, 4800), r.settings, out);
  EXPECT_EQ(r.chain.agc_gain(), 2.0f);

  r.probability = 0.9f;
  r.chain.process(std::span(quiet).subspan(4800, 4800), r.settings, out);  // 10 voiced frames
  // Each voiced frame may raise the gain by at most a factor of 1.00693, about 6 dB a second: ten
  // frames take 2.0 to about 2.14, far from the target of 10.
  EXPECT_NEAR(r.chain.agc_gain(), 2.0f * std::pow(1.00693f, 10.0f), 1e-3);
  r.chain.process(std::span(quiet).subspan(9600, 38400), r.settings, out);  // 80 more
  EXPECT_NEAR(r.chain.agc_gain(), 2.0f * std::pow(1.00693f, 90.0f), 1e-2);

  // Silence leaves the gain alone even when called voiced.
  const float before = r.chain.agc_gain();
  r.chain.process(std::vector<float>(4800, 0.0f), r.settings, out);
  EXPECT_EQ(r.chain.agc_gain(), before);

  // A loud voice pulls it down to the lower clamp, 40 dB a second at most.
  const auto loud = testsig::sine(1000, 48000, 0.9);
  r.chain.process(std::span(loud).subspan(0, 4800), r.settings, out);
  // Ten frames at 0.955 each leave about 63 % of the gain; a hundred would leave 1 %, which is the
  // 40 dB.
  EXPECT_NEAR(r.chain.agc_gain(), before * std::pow(0.955f, 10.0f), 1e-2);
  // Another 100 frames are ample: at this rate the clamp is reached after about 49.
  r.chain.process(loud, r.settings, out);
  EXPECT_FLOAT_EQ(r.chain.agc_gain(), 0.25f);  // target 0.13 / 0.64 is below the clamp
}

TEST(VoiceChain, LimiterCatchesPeaksAndRecovers) {
  Rig r;
  r.settings.mic_gain = 2.0f;
  std::vector<float> out;
  // The withheld first frame is spent on silence, so the next call emits exactly the loud one.
  r.chain.process(std::vector<float>(480, 0.0f), r.settings, out);  // warm-up
  const auto loud = testsig::sine(1000, 480, 1.0);
  r.chain.process(loud, r.settings, out);
  ASSERT_EQ(out.size(), 480u);
  float peak = 0;
  for (float y : out) peak = std::max(peak, std::fabs(y));
  EXPECT_NEAR(peak, 0.89f, 1e-6);
  const float g0 = r.chain.limiter_gain();
  // The gain of 2 lifts the peak to about 2.0, and 0.89 / 2.0 = 0.445 is what brings it down to
  // the ceiling.
  EXPECT_LT(g0, 0.5f);
  // Silence after it: the gain climbs back at 0.035 % of the distance per sample.
  r.chain.process(std::vector<float>(480 * 10, 0.0f), r.settings, out);
  // After 4800 samples about 19 % of the distance to 1 is left, since 0.99965 to the power 4800 is
  // roughly 0.186.
  const double want = 1.0 - (1.0 - g0) * std::pow(1.0 - 0.00035, 4800.0);
  EXPECT_NEAR(r.chain.limiter_gain(), want, 2e-3);
  EXPECT_NEAR(r.chain.level(), 0.0f, 1e-9);  // level of the emitted (silent) frame
}

TEST(VoiceChain, FarEndIsDrainedWhetherEchoIsOnOrOff) {
  Rig r;
  {
    // The inner scope releases the mutex before feed runs the chain, which drains the same buffer.
    std::lock_guard lock(r.far->mutex);
    const std::vector<float> played(2000, 0.1f);
    r.far->samples.push(played);
  }
  r.feed(std::vector<float>(960, 0.0f));
  // Two frames take 480 far-end samples each even with echo off. Left in place, they would be old
  // sound by the time echo is switched on.
  EXPECT_EQ(r.far->samples.size(), 2000u - 960);
  EXPECT_EQ(r.echo_calls, 0);
  r.settings.echo = true;
  r.feed(std::vector<float>(960, 0.0f));
  EXPECT_EQ(r.far->samples.size(), 2000u - 1920);
  EXPECT_EQ(r.echo_calls, 2);
}

TEST(VoiceChain, TakeFarEnd) {
  FarEndBuffer buf;
  VoiceFrame dst;
  std::vector<float> backlog(6000);
  // Values equal their index, so dst[0] tells where the frame was taken from: 5040 means the
  // oldest 5040 were discarded.
  for (std::size_t i = 0; i < backlog.size(); ++i) backlog[i] = float(i);
  buf.samples.push(backlog);
  EXPECT_TRUE(echo::take_far_end(buf, dst));
  EXPECT_EQ(dst[0], 6000.0f - 960);  // cut to the newest 960 first
  EXPECT_EQ(buf.samples.size(), 480u);

  FarEndBuffer few;
  few.samples.push(std::vector<float>(300, 1.0f));
  dst.fill(5.0f);
  // Less than a frame is refused: the output is zeroed over the 5.0 put there, and the 300 samples
  // stay until more arrive.
  EXPECT_FALSE(echo::take_far_end(few, dst));
  EXPECT_EQ(dst[0], 0.0f);
  EXPECT_EQ(few.samples.size(), 300u);
}

// The real canceller: the speakers' signal reaches the microphone 20 ms
// later at half strength; with echo on it must come out much weaker.
TEST(VoiceChain, EchoCancellerAttenuatesThePlayedTone) {
  // Returns how many dB weaker the output is than the microphone signal. The tone must hold delay
  // samples more than total, because the speakers read that far ahead.
  auto run = [](const std::vector<float>& tone, bool echo_on, echo::EchoStats* stats) {
    float probability = 0.0f;
    auto far = std::make_shared<FarEndBuffer>();
    auto active = std::make_shared<std::atomic<bool>>(true);
    VoiceChain chain(far, active, std::make_unique<FakeSuppressor>(&probability), echo::make_echo_processor());
    VoiceSettings s{1.0f, 1.0f, 1.0f, false, false, echo_on};
    const std::size_t delay = 960, total = 48000 * 6;
    std::vector<float> out, stereo(2 * k_voice_frame);
    double in_energy = 0, out_energy = 0;
    for (std::size_t at = 0; at + k_voice_frame <= total; at += k_voice_frame) {
      for (std::size_t i = 0; i < k_voice_frame; ++i) stereo[2 * i] = stereo[2 * i + 1] = tone[delay + at + i];
      // The played frame goes in before the microphone frame is processed, so the chain finds a
      // full far-end frame in every round.
      far->append_played(stereo);
      std::vector<float> mic(tone.begin() + static_cast<long>(at),
                             tone.begin() + static_cast<long>(at + k_voice_frame));
      for (float& x : mic) x *= 0.5f;
      out.clear();
      chain.process(mic, s, out);
      if (at >= total - 48000) {  // the last second, after convergence
        // Sums of frame rms values, so amplitudes: this is why the ratio is turned into dB with a
        // factor of 20.
        in_energy += testsig::rms(mic.data(), mic.size());
        out_energy += testsig::rms(out.data(), out.size());
      }
    }
    if (stats) *stats = chain.echo_stats();
    // The floor avoids dividing by zero if the canceller leaves complete silence.
    return 20.0 * std::log10(in_energy / std::max(out_energy, 1e-12));
  };
  const std::size_t n = 48000 * 6 + 960;
  const auto buzz = testsig::voiceish(n);
  const auto sine = testsig::sine(440, n);
  echo::EchoStats stats;
  // The control run: with echo off the level must hardly change, so the attenuation measured below
  // is the canceller's doing.
  const double off = run(buzz, false, nullptr);
  const double on = run(buzz, true, &stats);
  const double sine_on = run(sine, true, nullptr);
  RecordProperty("attenuation_off_db", std::to_string(off));
  RecordProperty("attenuation_on_db", std::to_string(on));
  RecordProperty("attenuation_sine440_db", std::to_string(sine_on));
  RecordProperty("erle_db", stats.erle_db ? std::to_string(*stats.erle_db) : "none");
  RecordProperty("delay_ms", stats.delay_ms ? std::to_string(*stats.delay_ms) : "none");
  EXPECT_LT(std::fabs(off), 1.0);
  EXPECT_GT(on, 15.0);
  EXPECT_GT(sine_on, 15.0);
}

// webrtc's suppressor in the suppressor's place: its speech probability must
// keep the gain still on noise and let it move on voice.
TEST(VoiceChain, RealSuppressorGatesTheAutomaticGain) {
  int echo_calls = 0;
  auto far = std::make_shared<FarEndBuffer>();
  auto active = std::make_shared<std::atomic<bool>>(false);
  VoiceChain chain(far, active, make_noise_suppressor(), std::make_unique<CountingEcho>(&echo_calls));
  const VoiceSettings s{1.0f, 1.0f, 1.0f, true, true, false};
  // A fixed seed gives the generator the same sequence in every run.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  const auto voice = testsig::voiceish(48000 * 2);
  std::vector<float> block(4800), out;
  for (int b = 0; b < 10; ++b) {  // one second of noise alone
    for (float& x : block) x = noise(rng);
    chain.process(block, s, out);
  }
  // Exact equality: a single noise frame taken for voice would already have moved the gain.
  EXPECT_EQ(chain.agc_gain(), 2.0f);
  for (std::size_t at = 0; at < voice.size(); at += block.size()) {  // then a quiet voice over it
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = noise(rng) + 0.3f * voice[at + i];
    chain.process(block, s, out);
  }
  // At 1.00693 per frame, passing 2.2 takes at least 14 voiced frames out of the 200 fed.
  EXPECT_GT(chain.agc_gain(), 2.2f);
  EXPECT_GT(chain.level(), 0.0f);
}
