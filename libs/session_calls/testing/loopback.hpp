// A host and a viewer session of one process in a call over two datagram
// ports, and what the tests listen for in the test recordings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/link.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "zavc/audio/tone.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::session_calls::testing {

// Host and viewer session in one process, each with its datagram queue,
// pump and reader on the runtime.
class Call {
 public:
  Call(core::Executor ex, std::shared_ptr<calls::DatagramPort> host_port,
       std::shared_ptr<calls::DatagramPort> viewer_port, std::shared_ptr<calls::CallHub> host_hub,
       std::shared_ptr<calls::CallHub> viewer_hub)
      : ex_(std::move(ex)), host_port_(std::move(host_port)), viewer_port_(std::move(viewer_port)) {
    host_hub_ = host_hub;
    viewer_hub_ = viewer_hub;
    host.datagrams = std::make_shared<calls::DatagramQueue>();
    host.peer_id = "200-000-000";
    host.peer_name = "Клиент";
    host.hub = std::move(host_hub);
    auto out = std::make_shared<calls::DatagramQueue>();
    ViewerCallPort port{out, [](wire::ViewerMsg) {}};
    viewer = new_call_receiver(port, viewer_hub);
    set_session_peer(*viewer, "100-000-000", "Хост");
  }

  // Both sides join: the host because its viewer called, the viewer on the
  // host's status 2.
  bool start() {
    pumps_.spawn(ex_, calls::pump_datagrams(host.datagrams, host_port_));
    pumps_.spawn(ex_, calls::pump_datagrams(viewer->port.datagrams, viewer_port_));
    readers_.spawn(ex_, calls::read_datagrams(host_port_, [this](std::span<const std::uint8_t> d) {
                     std::lock_guard lock(host_mutex_);
                     if (host.leg) feed_link_datagram(*host.leg->link, d);
                   }));
    readers_.spawn(ex_, calls::read_datagrams(
                            viewer_port_, [v = viewer](std::span<const std::uint8_t> d) { receive_datagram(*v, d); }));
    {
      std::lock_guard lock(host_mutex_);
      host.state = wire::CallStatus::Asking;
      host_call_started(host);
      if (host.state != wire::CallStatus::Running) return false;
    }
    apply_host_call_state(*viewer, wire::CallStatus::Running);
    return viewer->view().leg != nullptr;
  }

  void hang_up() {
    {
      std::lock_guard lock(host_mutex_);
      host_call_ended(host, calls::LegEnd::EndedHere);
    }
    apply_host_call_state(*viewer, wire::CallStatus::NoCall);
  }

  // Ends the tasks; close_ports makes the readers return.
  void stop(const std::function<void()>& close_ports) {
    host.datagrams->close();
    viewer->port.datagrams->close();
    EXPECT_TRUE(pumps_.wait_blocking(std::chrono::seconds(10)));
    close_ports();
    EXPECT_TRUE(readers_.wait_blocking(std::chrono::seconds(10)));
    end_session_call(*viewer);
  }

  // The call's pumps and readers still running.
  std::size_t tasks_running() const { return pumps_.size() + readers_.size(); }

  HostCall host;
  std::shared_ptr<SessionCall> viewer;

  const std::shared_ptr<calls::CallHub>& host_hub() const { return host_hub_; }
  const std::shared_ptr<calls::CallHub>& viewer_hub() const { return viewer_hub_; }

 private:
  core::Executor ex_;
  std::shared_ptr<calls::DatagramPort> host_port_, viewer_port_;
  std::shared_ptr<calls::CallHub> host_hub_, viewer_hub_;
  std::mutex host_mutex_;
  core::TaskGroup pumps_, readers_;
};

struct Heard {
  std::vector<float> host;    // what the host's speakers played
  std::vector<float> viewer;  // what the viewer's speakers played
};

inline Heard listen(const audio::TestAudio& tones, std::chrono::milliseconds span) {
  const std::size_t from = calls::recording_position(tones);
  std::this_thread::sleep_for(span);
  return Heard{calls::level_history(tones, true, from), calls::level_history(tones, false, from)};
}

inline double rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += double(v) * double(v);
  return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// The level a voice plays at: the upper quartile of 10 ms blocks' RMS. A
// busy machine leaves gaps in the playout (concealed or silent), which pull
// the whole span's RMS down without the voice being any quieter.
inline double played_level(const std::vector<float>& x) {
  constexpr std::size_t k_block = 480;
  std::vector<double> blocks;
  for (std::size_t i = 0; i + k_block <= x.size(); i += k_block) {
    blocks.push_back(rms(std::vector<float>(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + k_block))));
  }
  if (blocks.empty()) return 0;
  auto q = blocks.begin() + std::ptrdiff_t(blocks.size() * 3 / 4);
  std::nth_element(blocks.begin(), q, blocks.end());
  return *q;
}

// The host hears the viewer's 880 Hz, the viewer the host's 660 Hz, each
// clearly above the other tones.
inline void expect_voices(const Heard& heard) {
  using audio::goertzel_power;
  ASSERT_GT(heard.host.size(), 9600u);
  ASSERT_GT(heard.viewer.size(), 9600u);
  EXPECT_EQ(audio::detect_tone(heard.host), 880.0) << "на хосте не слышен голос клиента";
  EXPECT_GT(goertzel_power(heard.host, 880), 50 * goertzel_power(heard.host, 440));
  EXPECT_GT(goertzel_power(heard.host, 880), 50 * goertzel_power(heard.host, 660)) << "host hears itself";
  EXPECT_EQ(audio::detect_tone(heard.viewer), 660.0) << "у клиента не слышен голос хоста";
  EXPECT_GT(goertzel_power(heard.viewer, 660), 50 * goertzel_power(heard.viewer, 1500));
  EXPECT_GT(goertzel_power(heard.viewer, 660), 50 * goertzel_power(heard.viewer, 880)) << "viewer hears itself";
  EXPECT_GT(played_level(heard.host), 0.1);
  EXPECT_GT(played_level(heard.viewer), 0.1);
}

// Test tones whose microphones speak in bursts: silent, then the tone for
// k_on at every k_period from the first onset. Outputs are recorded.
class BurstAudio final : public audio::AudioIo {
 public:
  static constexpr std::size_t k_bursts = 5;
  static constexpr auto k_period = std::chrono::milliseconds(600);
  static constexpr auto k_on = std::chrono::milliseconds(300);

  BurstAudio(std::shared_ptr<audio::TestAudio> tones, std::chrono::steady_clock::time_point first_onset)
      : tones_(std::move(tones)), first_onset_(first_onset) {}

  Result<audio::SystemSound> open_system_sound(audio::SoundSink sink) override {
    return tones_->open_system_sound(std::move(sink));
  }
  Result<audio::StreamHandle> open_output(bool flag, audio::SoundSource source) override {
    return tones_->open_output(flag, std::move(source));
  }
  Result<audio::StreamHandle> open_microphone(bool flag, audio::SoundSink sink) override {
    const auto start = std::chrono::steady_clock::now();
    auto gated = [sink = std::move(sink), start, onset = first_onset_, n = std::uint64_t{0},
                  block = std::vector<float>()](std::span<const float> in) mutable {
      block.assign(in.begin(), in.end());
      for (std::size_t i = 0; i < block.size(); ++i, ++n) {
        const auto t = start + std::chrono::nanoseconds(n * 1'000'000'000 / 48'000);
        if (!speaking(onset, t)) block[i] = 0.0f;
      }
      sink(block);
    };
    return audio::spawn_sine_feeder(1, std::move(gated), flag ? 880.0 : 660.0);
  }

  static bool speaking(std::chrono::steady_clock::time_point onset, std::chrono::steady_clock::time_point t) {
    if (t < onset) return false;
    const auto into = (t - onset) % k_period;
    return t < onset + k_bursts * k_period && into < k_on;
  }

 private:
  std::shared_ptr<audio::TestAudio> tones_;
  std::chrono::steady_clock::time_point first_onset_;
};

// A hub of its own on the given provider.
inline std::shared_ptr<calls::CallHub> hub_on(std::shared_ptr<audio::AudioIo> io, bool is_test) {
  calls::ProviderFn provider = [io] { return io; };
  calls::VoiceSettings voice;
  voice.noise = false;
  voice.agc = false;
  return calls::CallHub::create(
      is_test, calls::HubAudio{provider, std::make_shared<calls::OutputQueue>(is_test, provider)}, voice);
}

// Milliseconds from each burst's onset to the first loud sample of the
// expected tone on one side's speakers.
inline std::vector<double> burst_delays(const audio::TestAudio& tones, bool real_side,
                                        std::chrono::steady_clock::time_point first_onset) {
  const auto heard = calls::level_history(tones, real_side, 0);  // one channel: a value per frame
  const double expected = real_side ? 880.0 : 660.0;
  std::vector<double> delays;
  for (std::size_t k = 0; k < BurstAudio::k_bursts; ++k) {
    const auto onset = first_onset + k * BurstAudio::k_period - tones.started();
    const auto f0 = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(onset).count() *
                                             48'000 / 1'000'000'000);
    // Up to 500 ms after the onset: the next burst starts 600 ms after it.
    const std::size_t end = std::min(heard.size(), f0 + 48 * 500);
    for (std::size_t i = f0; i < end; ++i) {
      if (std::fabs(heard[i]) <= 0.05f) continue;
      const std::size_t n = std::min<std::size_t>(960, heard.size() - i);
      if (audio::detect_tone(std::span(heard).subspan(i, n)) != expected) break;
      delays.push_back(double(i - f0) / 48.0);
      break;
    }
  }
  return delays;
}

inline void report_delays(const char* direction, std::vector<double> delays) {
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("%s: не обнаружено\n", direction);
    return;
  }
  std::printf("mouth-to-ear %s: min %.1f ms, median %.1f ms, max %.1f ms (%zu bursts)\n", direction, delays.front(),
              delays[delays.size() / 2], delays.back(), delays.size());
}

// A host and a viewer endpoint on 127.0.0.1 with one session connection.
struct QuicSession {
  explicit QuicSession(core::Runtime& rt) {
    auto h = p2p::Endpoint::bind(rt.executor(), config());
    auto v = p2p::Endpoint::bind(rt.executor(), config());
    if (!h || !v) {
      ADD_FAILURE() << "endpoints not bound";
      return;
    }
    host_ep = *h;
    viewer_ep = *v;
    p2p::EndpointAddr to{
        host_ep.key(), std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), *host_ep.port_v4())}};
    auto [hc, vc] = core::block_on(rt.executor(), connect(host_ep, viewer_ep, to));
    if (!hc || !vc) {
      ADD_FAILURE() << "no session: " << (hc ? vc.error().full() : hc.error().full());
      return;
    }
    host = *hc;
    viewer = *vc;
  }
  ~QuicSession() {
    host_ep.close();
    viewer_ep.close();
  }
  void close() {
    viewer.close(wire::code(wire::CloseCode::Bye), "");
    host.close(wire::code(wire::CloseCode::Bye), "");
  }

  static p2p::EndpointConfig config() {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.alpns = {"zavc/session/1"};
    c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.bind_v6.reset();
    c.watch_addresses = false;
    return c;
  }

  static core::Task<std::pair<Result<p2p::Connection>, Result<p2p::Connection>>> connect(p2p::Endpoint host,
                                                                                         p2p::Endpoint viewer,
                                                                                         p2p::EndpointAddr to) {
    using namespace asio::experimental::awaitable_operators;
    auto [h, v] = co_await (accept(host) && viewer.connect(to, "zavc/session/1", std::chrono::seconds(5)));
    co_return std::pair{std::move(h), std::move(v)};
  }
  static core::Task<Result<p2p::Connection>> accept(p2p::Endpoint ep) {
    auto in = co_await ep.accept();
    if (!in) co_return fail("точка закрыта");
    co_return co_await in->handshake();
  }

  p2p::Endpoint host_ep, viewer_ep;
  p2p::Connection host, viewer;
};

}  // namespace zavc::session_calls::testing
