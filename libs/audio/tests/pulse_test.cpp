// Needs the private sound server of scripts/test-env.sh: sink "zavc_null"
// is the default output, "zavc_mic"'s monitor the default microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "pulse.hpp"
#include "zavc/audio/device.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/audio/tone.hpp"

using namespace zavc::audio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Filled on a device thread while the test thread reads it, so both go through the mutex.
struct Captured {
  std::mutex mutex;
  std::vector<float> samples;
  std::size_t total() {
    std::lock_guard lock(mutex);
    return samples.size();
  }
  // The newest n values of channel `ch` out of `channels`.
  std::vector<float> tail(std::size_t n, std::size_t channels = 1, std::size_t ch = 0) {
    std::lock_guard lock(mutex);
    std::vector<float> out;
    const std::size_t frames = samples.size() / channels;
    // The comparison comes before the subtraction because frames - n would wrap when fewer than n
    // frames have arrived; then everything there is gets returned.
    for (std::size_t f = frames > n ? frames - n : 0; f < frames; ++f) out.push_back(samples[f * channels + ch]);
    return out;
  }
};

// The sink holds its own share of the Captured, which keeps the buffer alive while a stream may
// still deliver. It also lets a test see from use_count when the sink has been destroyed.
SoundSink into(const std::shared_ptr<Captured>& c) {
  return [c](std::span<const float> b) {
    std::lock_guard lock(c->mutex);
    c->samples.insert(c->samples.end(), b.begin(), b.end());
  };
}

SoundSource tone(double freq) {
  // The counter sits behind a shared pointer so that it survives from one block to the next, also
  // across copies of the source; the sine then runs on without a jump at block edges.
  auto phase = std::make_shared<std::uint64_t>(0);
  return [phase, freq](std::span<float> b) {
    // Fills interleaved stereo pairs and advances the phase once per pair; an odd last value would
    // be left untouched.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
      const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * freq * double((*phase)++) / 48000.0));
      b[i] = b[i + 1] = v;
    }
  };
}

bool have_server() { return std::getenv("PULSE_SERVER") != nullptr; }

// Polls every 10 ms and checks once more after the deadline, so a condition met during the last
// sleep still counts.
bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

}  // namespace

TEST(PulseAudio, SystemSoundIsTheDefaultOutputsMonitor) {
  if (!have_server()) GTEST_SKIP() << "no private sound server (source scripts/test-env.sh)";
  auto got = std::make_shared<Captured>();
  auto capture = mac_capture::start_system_audio(into(got));
  ASSERT_TRUE(capture) << capture.error().full();
  EXPECT_FALSE(capture->excluded);  // our own playback is in it
  auto speaker = device_mac::open_output(false, tone(440));
  ASSERT_TRUE(speaker) << speaker.error().full();

  // An idle null sink renders nothing: measure once the tone flows.
  ASSERT_TRUE(wait_for([&] { return got->total() >= 2 * 4800; }, 3000ms));
  // Over three seconds, so that a late delivery on a busy machine moves the
  // figure by a few per cent, not by a fifth.
  const std::size_t start = got->total();
  const auto t0 = Clock::now();
  ASSERT_TRUE(wait_for([&] { return got->total() >= start + 2 * 3 * 48000; }, 10000ms));
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // Halved because the values are interleaved stereo: 288000 values in 3 s are 48000 frames a
  // second.
  const double rate = double(got->total() - start) / 2 / secs;
  RecordProperty("capture_rate_hz", std::to_string(rate));
  EXPECT_NEAR(rate, 48000, 8000);
  const auto left = got->tail(9600, 2, 0);
  EXPECT_EQ(detect_tone(left), 440.0);
  // detect_tone names one of its three tones whatever it is given, so the power ratio is what
  // shows that 440 Hz really dominates.
  EXPECT_GT(goertzel_power(left, 440), 100 * goertzel_power(left, 660));
}

TEST(PulseAudio, MicrophoneHearsWhatIsPlayedIntoItsSink) {
  if (!have_server()) GTEST_SKIP() << "no private sound server (source scripts/test-env.sh)";
  // A player on the named sink "zavc_mic", whose monitor is the default source.
  auto player = device_mac::open_device_thread(
      "zavc-test-play",
      [](device_mac::DeviceLink link) {
        pulse::Session pa("zavc-test-pa", link);
        auto r = pa.connect();
        if (r) r = pa.play("zavc_mic", 2, tone(660), nullptr);
        // Success and failure are both reported, so the opener gets the actual error and need not
        // run into its 5 s limit.
        link.reply(r);
        // Blocks to keep pa in scope: the session, and the playback with it, lasts until the
        // player is told to stop.
        if (r) link.wait_stop();
      },
      5s, "no answer");
  ASSERT_TRUE(player) << player.error().full();
  auto got = std::make_shared<Captured>();
  auto mic = device_mac::open_input(false, into(got));
  ASSERT_TRUE(mic) << mic.error().full();
  // Half a second of mono. The check below uses only the newest 0.2 s, away from the silence at
  // the start.
  ASSERT_TRUE(wait_for([&] { return got->total() >= 48000 / 2; }, 3000ms));
  EXPECT_EQ(detect_tone(got->tail(9600)), 660.0);
}

TEST(PulseAudio, StreamsOpenQuicklyAndReleaseJoinsTheirThreads) {
  if (!have_server()) GTEST_SKIP() << "no private sound server (source scripts/test-env.sh)";
  auto got = std::make_shared<Captured>();
  // Shared only with the output's callback, so its use count tells whether that callback still
  // exists.
  auto fills = std::make_shared<std::atomic<int>>(0);
  const auto t0 = Clock::now();
  auto mic = device_mac::open_input(false, into(got));
  auto out = device_mac::open_output(false, [fills](std::span<float>) { ++*fills; });
  ASSERT_TRUE(mic && out);
  EXPECT_LT(Clock::now() - t0, device_mac::k_ready_wait);
  // Both streams must have run at least once, so that the release below stops working streams and
  // not ones still starting.
  ASSERT_TRUE(wait_for([&] { return got->total() > 0 && fills->load() > 0; }, 3000ms));
  // Resets the handle inside the result, not the result itself; this is what ends the stream.
  mic->reset();
  out->reset();
  // The device threads are joined: sink and source went with them.
  EXPECT_EQ(got.use_count(), 1);
  EXPECT_EQ(fills.use_count(), 1);
  const std::size_t after = got->total();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(got->total(), after);
}

TEST(PulseAudio, RealProviderOpensAllThreeSlots) {
  if (!have_server()) GTEST_SKIP() << "no private sound server (source scripts/test-env.sh)";
  auto io = real_audio();
  auto pc = io->open_system_sound([](std::span<const float>) {});
  auto mic = io->open_microphone(true, [](std::span<const float>) {});
  auto out = io->open_output(true, [](std::span<float>) {});
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a stream.
  EXPECT_TRUE(pc) << pc.error().full();
  EXPECT_TRUE(mic) << mic.error().full();
  EXPECT_TRUE(out) << out.error().full();
}
