/*
 * Checks the device callbacks and the thread opener without sound hardware. The callback tests
 * build an InputState or RenderState for a given rate and channel count, pass plain buffers to
 * input_callback() or render_callback(), and compare what reaches the sink or the buffer. The
 * opener tests run real threads through open_device_thread() and cover its outcomes: an error
 * reply, no reply in time, and success followed by release. They use short sleeps to make a
 * missing join show up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "signals.hpp"
#include "zavc/audio/device.hpp"

using namespace zavc::audio;
using namespace zavc::audio::device_mac;
using namespace std::chrono_literals;

namespace {

// Gathers what a capture callback delivers. The sink holds `this`, so the object must stay in
// place and outlive the state that uses the sink.
struct Collect {
  std::vector<float> got;
  std::size_t calls = 0;
  SoundSink sink() {
    return [this](std::span<const float> b) {
      got.insert(got.end(), b.begin(), b.end());
      ++calls;
    };
  }
};

}  // namespace

TEST(DeviceCallbacks, CaptureMixesAndConverts) {
  Collect c;
  InputState mono(48000, 1, c.sink());
  const std::vector<float> block = {0.1f, -0.2f, 0.3f};
  input_callback(mono, std::span<const float>(block));
  EXPECT_EQ(c.got, block);  // 48 kHz mono: the device samples as they are

  Collect s;
  InputState stereo(48000, 2, s.sink());
  const std::vector<float> pairs = {0.2f, 0.4f, 0.2f, 0.4f, 0.9f};  // the odd last sample is dropped
  input_callback(stereo, std::span<const float>(pairs));
  ASSERT_EQ(s.got.size(), 2u);
  EXPECT_FLOAT_EQ(s.got[0], 0.3f);

  Collect i;
  InputState ints(48000, 1, i.sink());
  const std::vector<std::int16_t> raw = {-32768, 16384, 0};
  input_callback(ints, std::span<const std::int16_t>(raw));
  // Integers are divided by 32768, so the lowest value gives exactly -1 and 16384 gives 0.5.
  EXPECT_EQ(i.got, (std::vector<float>{-1.0f, 0.5f, 0.0f}));

  Collect z;
  InputState zero_ch(48000, 0, z.sink());  // a device reporting 0 channels reads 1
  EXPECT_EQ(zero_ch.data_channels, 1u);
}

TEST(DeviceCallbacks, CaptureResamples44100) {
  Collect c;
  InputState st(44100, 1, c.sink());
  // Input samples per output sample: 44100 / 48000.
  EXPECT_DOUBLE_EQ(st.resampler.step, 0.91875);
  // A ramp in blocks of 441 for one second.
  std::vector<float> ramp(44100);
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = float(k) / 44100.0f;
  for (std::size_t at = 0; at < ramp.size(); at += 441)
    input_callback(st, std::span<const float>(ramp.data() + at, 441));
  // The small tolerance allows for the resampler's position at the very end of the input.
  EXPECT_NEAR(double(c.got.size()), 48000, 2);
  EXPECT_EQ(c.got[0], 0.0f);  // one sample late: the initial `last`
  // Output n sits at input position n·step, read one sample late.
  for (std::size_t n : {2u, 100u, 4321u, 47000u}) {
    // For n = 2 the position is 0.8375, between the first two ramp values. Lower n are left out
    // because their position is negative and would read the initial `last`.
    const double pos = double(n) * 0.91875 - 1.0;
    EXPECT_NEAR(c.got[n], pos / 44100.0, 1e-6) << n;
  }
}

TEST(DeviceCallbacks, RenderLayoutsAndFormats) {
  auto constant = [](float l, float r) {
    return [l, r](std::span<float> b) {
      for (std::size_t i = 0; i + 1 < b.size(); i += 2) b[i] = l, b[i + 1] = r;
    };
  };
  RenderState mono(48000, 1, constant(0.2f, 0.6f));
  std::vector<float> m(10);
  render_callback(mono, std::span<float>(m));
  // One channel gets the mean of left and right: (0.2 + 0.6) / 2.
  for (float x : m) EXPECT_FLOAT_EQ(x, 0.4f);

  RenderState quad(48000, 4, constant(0.1f, -0.1f));
  // The 9.0 filler shows that channels past the second are overwritten with silence and not left
  // alone.
  std::vector<float> q(8, 9.0f);
  render_callback(quad, std::span<float>(q));
  EXPECT_EQ(q, (std::vector<float>{0.1f, -0.1f, 0.0f, 0.0f, 0.1f, -0.1f, 0.0f, 0.0f}));

  RenderState ints(48000, 2, constant(1.5f, -1.5f));
  std::vector<std::int16_t> s(4);
  render_callback(ints, std::span<std::int16_t>(s));
  // 1.5 is clamped to 1 before scaling by 32767, so the negative peak is -32767 and not -32768.
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32767);
  RenderState half(48000, 1, constant(0.5f, 0.5f));
  render_callback(half, std::span<std::int16_t>(s));
  // 0.5 * 32767 is 16383.5, and the fraction is cut off, not rounded.
  EXPECT_EQ(s[0], 16383);

  RenderState silent(48000, 2, [](std::span<float>) {});
  std::vector<float> z(100, 0.0f);
  render_callback(silent, std::span<float>(z));
  for (float x : z) EXPECT_EQ(x, 0.0f);
}

TEST(DeviceCallbacks, RenderAt44100PullsWholeBlocksAndStaysBounded) {
  std::size_t calls = 0;
  RenderState st(44100, 2, [&](std::span<float> b) {
    // The source is asked for 480 stereo frames each time, whatever size the device wants.
    EXPECT_EQ(b.size(), 960u);
    ++calls;
  });
  EXPECT_NEAR(st.step, 1.08844, 1e-5);
  std::vector<float> buf(2 * 441);
  // 1000 callbacks of 441 frames make 10 s. The source should then have given about 480000 frames;
  // the tolerance of 960 is two of its blocks.
  for (int i = 0; i < 1000; ++i) {
    render_callback(st, std::span<float>(buf));
    EXPECT_LE(st.pending.size(), 2 * 2 + 960u * 2);
  }
  // 10 s at 44.1 kHz used about 10 s of the source.
  EXPECT_NEAR(double(calls) * 480, 480000, 960);
}

TEST(DeviceOpener, ReportsTheThreadsErrorAfterItEnded) {
  std::atomic<bool> ended{false};
  auto r = open_device_thread(
      "zavc-test",
      [&](DeviceLink link) {
        std::this_thread::sleep_for(50ms);
        link.reply(zavc::fail("микрофон не открылся: нет"));
        // Set after the reply, so seeing it true proves that the opener waited for the thread's
        // end and not just for its answer.
        ended = true;
      },
      5s, "устройство звука не ответило");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "микрофон не открылся: нет");
  EXPECT_TRUE(ended.load());  // joined before the error came back
}

TEST(DeviceOpener, GivesUpOnASilentThreadWhichThenStops) {
  // Shared and captured by value, because the opener gives up after 100 ms and the thread may
  // still be running when it returns.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto r = open_device_thread(
      "zavc-test",
      [finished](DeviceLink link) {
        while (!link.stopped()) std::this_thread::sleep_for(5ms);
        *finished = true;
      },
      100ms, "устройство звука не ответило");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "устройство звука не ответило");
  // Polls for about a second at least, as nothing here joins the thread.
  for (int i = 0; i < 200 && !finished->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished->load());
}

TEST(DeviceOpener, ReleasingTheHandleStopsAndJoins) {
  std::atomic<int> phase{0};
  auto r = open_device_thread(
      "zavc-test",
      [&](DeviceLink link) {
        link.reply({});
        link.wait_stop();
        // The delay gives a reset() that doesn't join time to return first, and `phase` would then
        // still be 0.
        std::this_thread::sleep_for(20ms);
        phase = 2;
      },
      5s, "устройство звука не ответило");
  ASSERT_TRUE(r);
  r->reset();
  EXPECT_EQ(phase.load(), 2);
}
