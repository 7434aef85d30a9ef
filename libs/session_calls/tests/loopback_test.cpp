// Two hubs in a call over a datagram link in real time, with the test tones
// in place of the devices: the host on the real hub (its microphone 660 Hz,
// its speakers recorded on the real side), the viewer on the test hub (880
// Hz, the test side).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "zavc/calls/link.hpp"
#include "zavc/calls/quic_port.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "loopback.hpp"
#include "zavc/audio/tone.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::session_calls;
using namespace zavc::calls;
using namespace zavc::session_calls::testing;
using namespace std::chrono_literals;

namespace {

// The call of the two sessions over the given ports: voices both ways,
// mute, hang-up.
void voices_mute_and_hang_up(core::Runtime& rt, std::shared_ptr<DatagramPort> host_port,
                             std::shared_ptr<DatagramPort> viewer_port, const std::function<void()>& close_ports) {
  // The program's pair of hubs on the tones.
  auto tones = audio::TestAudio::create();
  const CallHubs hubs = make_call_hubs(*AudioProvider::tones(tones));
  Call call(rt.executor(), host_port, viewer_port, hubs.host, hubs.viewer);
  ASSERT_TRUE(call.start());
  auto host_hub = call.host_hub(), viewer_hub = call.viewer_hub();
  ASSERT_NE(host_hub, viewer_hub);
  EXPECT_TRUE(host_hub->devices_open());
  EXPECT_TRUE(viewer_hub->devices_open());

  std::this_thread::sleep_for(300ms);  // jitter buffers fill
  expect_voices(listen(*tones, 1s));

  // Each side lists the other as the one participant.
  EXPECT_EQ(collect_participants(*host_hub).size(), 1u);
  EXPECT_EQ(collect_participants(*viewer_hub).at(0).id, "100-000-000");

  // The viewer mutes: the host hears nothing; the viewer still hears the host.
  set_mic_enabled(*call.viewer, false);
  std::this_thread::sleep_for(300ms);
  const auto muted = listen(*tones, 500ms);
  EXPECT_LT(rms(muted.host), 0.005) << "viewer's voice still heard while muted";
  EXPECT_EQ(audio::detect_tone(muted.viewer), 660.0);
  EXPECT_GT(rms(muted.viewer), 0.05);

  set_mic_enabled(*call.viewer, true);
  std::this_thread::sleep_for(400ms);
  expect_voices(listen(*tones, 500ms));

  // The host hangs up; the viewer follows the host's status.
  call.hang_up();
  EXPECT_FALSE(host_hub->devices_open());
  EXPECT_FALSE(viewer_hub->devices_open());
  EXPECT_FALSE(host_hub->audio.output->is_open());
  EXPECT_FALSE(viewer_hub->audio.output->is_open());
  auto recorded = [&](int side) {
    auto rec = tones->recording(side);
    std::lock_guard lock(rec->mutex);
    return rec->samples.size();
  };
  const std::size_t size0 = recorded(0), size1 = recorded(1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorded(0), size0);  // nothing plays any more
  EXPECT_EQ(recorded(1), size1);
  call.stop(close_ports);
}

}  // namespace

TEST(CallLoopback, InProcessLink) {
  core::Runtime rt(2);
  auto [host_port, viewer_port] = MemoryDatagramPort::pair();
  voices_mute_and_hang_up(rt, host_port, viewer_port, [a = host_port, b = viewer_port] {
    a->close();
    b->close();
  });
}

// The same over QUIC datagrams between two endpoints on 127.0.0.1.
TEST(CallLoopback, QuicOnLoopback) {
  core::Runtime rt(2);
  QuicSession quic(rt);
  ASSERT_TRUE(quic.host && quic.viewer);
  voices_mute_and_hang_up(rt, quic_datagram_port(quic.host), quic_datagram_port(quic.viewer), [&] { quic.close(); });
  const auto stats = quic.host.datagram_stats();
  EXPECT_GT(stats.sent, 100u);
  EXPECT_GT(stats.received, 100u);
}

// Tone onset at one microphone to its first loud sample at the other side's
// speakers over QUIC on loopback, both ways, five times: the mouth-to-ear
// delay of the call path.
TEST(CallLoopback, MouthToEarLatency) {
  auto tones = audio::TestAudio::create();
  const auto first_onset = std::chrono::steady_clock::now() + 1s;
  auto io = std::make_shared<BurstAudio>(tones, first_onset);
  core::Runtime rt(2);
  QuicSession quic(rt);
  ASSERT_TRUE(quic.host && quic.viewer);
  Call call(rt.executor(), quic_datagram_port(quic.host), quic_datagram_port(quic.viewer), hub_on(io, false),
            hub_on(io, true));
  ASSERT_TRUE(call.start());
  std::this_thread::sleep_for(first_onset - std::chrono::steady_clock::now() +
                              BurstAudio::k_bursts * BurstAudio::k_period);
  const auto to_viewer = burst_delays(*tones, false, first_onset);
  const auto to_host = burst_delays(*tones, true, first_onset);
  call.hang_up();
  call.stop([&] { quic.close(); });
  report_delays("host → viewer", to_viewer);
  report_delays("viewer → host", to_host);
  // A loaded machine may stall a burst past the window; most must arrive.
  EXPECT_GE(to_viewer.size(), BurstAudio::k_bursts - 2);
  EXPECT_GE(to_host.size(), BurstAudio::k_bursts - 2);
}

// The host's hub on the sound server's devices (scripts/test-env.sh: the
// default output is a null sink whose monitor is the computer's sound), the
// viewer on the test tones: the viewer's 880 Hz comes out of the host's
// speakers, and after the hang-up they fall silent.
TEST(CallLoopback, HostOnSoundDevices) {
  if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no private sound server (source scripts/test-env.sh)";
  auto devices = audio::real_audio();
  struct Heard {
    std::mutex mutex;
    std::vector<float> left;  // one channel of the computer's sound
    std::size_t size() {
      std::lock_guard lock(mutex);
      return left.size();
    }
    std::vector<float> from(std::size_t at) {
      std::lock_guard lock(mutex);
      return {left.begin() + static_cast<std::ptrdiff_t>(std::min(at, left.size())), left.end()};
    }
    // An idle null sink renders nothing: wait for n more samples.
    bool wait_more(std::size_t n) {
      const std::size_t target = size() + n;
      for (int i = 0; i < 300 && size() < target; ++i) std::this_thread::sleep_for(10ms);
      return size() >= target;
    }
  };
  auto heard = std::make_shared<Heard>();
  auto speakers = devices->open_system_sound([heard](std::span<const float> b) {
    std::lock_guard lock(heard->mutex);
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) heard->left.push_back(b[i]);
  });
  ASSERT_TRUE(speakers) << speakers.error().full();

  core::Runtime rt(2);
  auto [host_port, viewer_port] = MemoryDatagramPort::pair();
  Call call(rt.executor(), host_port, viewer_port, hub_on(devices, false), hub_on(audio::TestAudio::create(), true));
  ASSERT_TRUE(call.start());
  EXPECT_TRUE(call.host.hub->devices_open());
  ASSERT_TRUE(heard->wait_more(14400)) << "the speakers play nothing";  // jitter buffers fill
  const std::size_t at = heard->size();
  ASSERT_TRUE(heard->wait_more(24000));
  const auto during = heard->from(at);
  // By the 880 Hz power alone: other tests may play into the same sink.
  // A sine of amplitude a has the power a² / 4. The power is taken per 40 ms
  // and averaged: on a busy machine the stream has gaps that shift the
  // tone's phase, and one window over the whole stretch would cancel itself.
  const auto power = [&](double freq) {
    constexpr std::size_t k_chunk = 1920;
    double sum = 0;
    std::size_t chunks = 0;
    for (std::size_t i = 0; i + k_chunk <= during.size(); i += k_chunk, ++chunks)
      sum += audio::goertzel_power(std::span(during).subspan(i, k_chunk), freq);
    return chunks ? sum / static_cast<double>(chunks) : 0.0;
  };
  EXPECT_GT(power(880), 0.1 * 0.1 / 4) << "на хосте не слышен голос клиента";
  EXPECT_GT(power(880), 50 * power(660));

  call.hang_up();
  EXPECT_FALSE(call.host.hub->devices_open());
  EXPECT_FALSE(call.host.hub->audio.output->is_open());
  const std::size_t ended = heard->size();
  std::this_thread::sleep_for(400ms);
  // Past what the server had buffered: silence, or nothing once the sink idles.
  const auto after = heard->from(ended + 4800);
  EXPECT_LT(audio::goertzel_power(after, 880), 0.002 * 0.002 / 4) << after.size() << " samples heard";
  call.stop([a = host_port, b = viewer_port] {
    a->close();
    b->close();
  });
}

// Fifty calls started and ended over QUIC on loopback, each on a session of
// its own, leave nothing behind: no leg on either hub, no open device, no
// task of the call, no thread and no descriptor more than before.
TEST(CallLoopback, FiftyCallsLeaveNothingBehind) {
  const auto count = [](const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  };
  auto tones = audio::TestAudio::create();
  auto host_hub = hub_on(tones, false), viewer_hub = hub_on(tones, true);
  core::Runtime rt(2);
  const auto one_call = [&](int i) {
    QuicSession quic(rt);
    ASSERT_TRUE(quic.host && quic.viewer);
    Call call(rt.executor(), quic_datagram_port(quic.host), quic_datagram_port(quic.viewer), host_hub, viewer_hub);
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(host_hub->devices_open() && viewer_hub->devices_open());
    // Voice flows both ways before the hang-up, in every tenth call.
    if (i % 10 == 0) {
      EXPECT_TRUE(test::wait_until(
          [&] { return quic.host.datagram_stats().received > 5 && quic.viewer.datagram_stats().received > 5; }));
    }
    if (i % 2 == 0) {
      call.hang_up();
    } else {
      // The viewer leaves first: the host's leg follows its end.
      session_calls::set_call_joined(*call.viewer, false);
      call.hang_up();
    }
    call.stop([&] { quic.close(); });
    EXPECT_EQ(call.tasks_running(), 0u);
    EXPECT_TRUE(links(*host_hub).empty());
    EXPECT_TRUE(links(*viewer_hub).empty());
    EXPECT_FALSE(host_hub->devices_open() || viewer_hub->devices_open());
    EXPECT_FALSE(host_hub->audio.output->is_open() || viewer_hub->audio.output->is_open());
  };
  // The first calls start what lives as long as the process (pool threads).
  for (int i = 0; i < 2; ++i) one_call(i);
  const std::size_t threads = count("/proc/self/task");
  const std::size_t fds = count("/proc/self/fd");
  for (int i = 0; i < 50; ++i) {
    one_call(i);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(test::wait_until([&] { return count("/proc/self/task") <= threads; })) << count("/proc/self/task");
  EXPECT_TRUE(test::wait_until([&] { return count("/proc/self/fd") <= fds; })) << count("/proc/self/fd");
}
