// Time for the session's plain threads (capture, input, clipboard, owner
// watcher): the machine's clock, or in tests a virtual one that moves only
// when a thread sleeps or the test advances it.
#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>

#include "zavc/core/clock.hpp"

namespace zavc::host {

class ThreadClock {
 public:
  virtual ~ThreadClock() = default;
  virtual core::SteadyTime now() = 0;
  virtual void sleep_for(core::Duration d) = 0;
  // Sleeps unless stop is requested first; false when it was.
  virtual bool sleep_for(core::Duration d, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    sleep_for(d);
    return !stop.stop_requested();
  }
  // The real instant at which a wait for something outside (a captured
  // picture) that should last until `deadline` on this clock gives up.
  virtual std::chrono::steady_clock::time_point real_deadline(core::SteadyTime deadline) = 0;
};

ThreadClock& system_thread_clock();

// Sleeping moves virtual time forward at once; waits for outside events end
// after at most max_real_wait of real time.
class VirtualThreadClock final : public ThreadClock {
 public:
  explicit VirtualThreadClock(core::Duration max_real_wait = std::chrono::milliseconds(2));
  core::SteadyTime now() override;
  void sleep_for(core::Duration d) override;
  using ThreadClock::sleep_for;
  std::chrono::steady_clock::time_point real_deadline(core::SteadyTime deadline) override;
  void advance(core::Duration d);

 private:
  std::atomic<core::Duration::rep> offset_{0};
  core::SteadyTime start_;
  core::Duration max_real_wait_;
};

}  // namespace zavc::host
