// A capture thread run by a test as a session would run it: a frame
// channel, callbacks that count, and a viewer that acknowledges.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/capture.hpp"

namespace zavc::host::test {

// Monitors of these sizes side by side, as the host lists them.
inline std::vector<Monitor> side_by_side(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  std::vector<Monitor> out;
  std::int32_t x = 0;
  for (auto [w, h] : sizes) {
    Monitor m;
    m.name = "Монитор " + std::to_string(out.size() + 1);
    m.x = x, m.width = w, m.height = h, m.primary = out.empty();
    x += static_cast<std::int32_t>(w);
    out.push_back(m);
  }
  return out;
}

struct Received {
  wire::EncodedFrame frame;
  core::SteadyTime at;  // on the harness's clock, when the test took it
};

// The capture thread's clock, stopped while a frame it sent waits in the
// channel: the test reads the time a frame was sent however late it takes it.
class HeldClock final : public ThreadClock {
 public:
  HeldClock(ThreadClock& inner, std::weak_ptr<FrameReceiver> frames) : inner_(inner), frames_(std::move(frames)) {}
  core::SteadyTime now() override { return inner_.now(); }
  void sleep_for(core::Duration d) override {
    for (;;) {
      auto frames = frames_.lock();
      if (!frames || frames->size() == 0) break;
      frames.reset();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    inner_.sleep_for(d);
  }
  std::chrono::steady_clock::time_point real_deadline(core::SteadyTime deadline) override {
    return inner_.real_deadline(deadline);
  }

 private:
  ThreadClock& inner_;
  std::weak_ptr<FrameReceiver> frames_;
};

class CaptureHarness {
 public:
  ~CaptureHarness() { stop(); }

  // Starts capture_loop for a new showing session; setup runs first.
  void start(std::vector<Monitor> monitors, CaptureEnv env, const std::function<void(CaptureControl&)>& setup = {}) {
    clock_ = env.clock != nullptr ? env.clock : &system_thread_clock();
    session = std::make_shared<CaptureControl>(std::move(monitors));
    session->sharing = true;
    if (setup) setup(*session);
    auto [tx, rx] = make_frame_channel();
    frames_ = std::make_shared<FrameReceiver>(std::move(rx));
    held_.emplace(*clock_, frames_);
    env.clock = &*held_;
    CaptureCallbacks cb;
    cb.send_session_info = [this] { ++session_infos; };
    cb.send_share_state = [this] { ++share_states; };
    thread_ = std::thread([this, s = session, tx = std::move(tx), cb, env]() mutable {
      capture_loop(
          s, std::move(tx), cb, [this] { ++hooks; }, env);
      ended = true;
    });
  }

  // The next frame within the real time given, with the time it was sent,
  // acknowledged at once like a quick viewer.
  std::optional<Received> next(bool ack = true, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (frames_->size() == 0) {
      if (frames_->senders_gone() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    auto sent = clock_->now();  // the clock stands while the frame waits
    auto f = frames_->try_recv();
    if (!f) return std::nullopt;
    Received r{std::move(*f), sent};
    if (ack) session->ack_frames(++acked_);
    return r;
  }

  // The next frame of this width, skipping others (at most 1000).
  std::optional<Received> next_of_width(std::uint16_t width) {
    for (int i = 0; i < 1000; ++i) {
      auto f = next();
      if (!f || f->frame.width == width) return f;
    }
    return std::nullopt;
  }

  // Asks for a key frame: the frame that answers and how long after the request it came.
  std::pair<std::optional<Received>, core::Duration> ask_key_frame() {
    auto asked = clock_->now();
    session->key_frame_wanted = true;
    auto f = next();
    return {std::move(f), clock_->now() - asked};
  }

  // No frame within the real time given.
  bool quiet_for(std::chrono::milliseconds real) {
    wire::EncodedFrame f;
    return frames_->recv_until(std::chrono::steady_clock::now() + real, f) == core::RecvStatus::TimedOut;
  }

  // The session loop is gone: the thread ends.
  void stop() {
    frames_.reset();
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<CaptureControl> session;
  std::atomic<int> session_infos{0}, share_states{0}, hooks{0};
  std::atomic<bool> ended{false};

 private:
  ThreadClock* clock_ = nullptr;
  std::shared_ptr<FrameReceiver> frames_;
  std::optional<HeldClock> held_;
  std::thread thread_;
  std::uint32_t acked_ = 0;
};

}  // namespace zavc::host::test
