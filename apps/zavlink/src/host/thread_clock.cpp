#include "host/thread_clock.hpp"

#include <algorithm>
#include <thread>

#include "zavc/core/threads.hpp"

namespace zavc::host {
namespace {

class SystemThreadClock final : public ThreadClock {
 public:
  core::SteadyTime now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(core::Duration d) override { std::this_thread::sleep_for(d); }
  bool sleep_for(core::Duration d, const std::stop_token& stop) override { return core::sleep_unless_stopped(stop, d); }
  std::chrono::steady_clock::time_point real_deadline(core::SteadyTime deadline) override { return deadline; }
};

}  // namespace

ThreadClock& system_thread_clock() {
  static SystemThreadClock clock;
  return clock;
}

VirtualThreadClock::VirtualThreadClock(core::Duration max_real_wait)
    : start_(std::chrono::steady_clock::now()), max_real_wait_(max_real_wait) {}

core::SteadyTime VirtualThreadClock::now() { return start_ + core::Duration(offset_.load()); }

void VirtualThreadClock::sleep_for(core::Duration d) {
  advance(d);
  // Lets the other threads of the test see the new time.
  std::this_thread::yield();
}

std::chrono::steady_clock::time_point VirtualThreadClock::real_deadline(core::SteadyTime deadline) {
  auto left = std::clamp(deadline - now(), core::Duration::zero(), max_real_wait_);
  return std::chrono::steady_clock::now() + left;
}

void VirtualThreadClock::advance(core::Duration d) {
  if (d > core::Duration::zero()) offset_.fetch_add(d.count());
}

}  // namespace zavc::host
