/*
 * Supplies time in two forms: a real clock that reads the system's clocks and sleeps on an asio
 * timer, and a manual one whose steady time moves only in advance(). A manual sleeper registers in
 * sleepers_, waits on its own channel and takes itself off the list once it resumes; advance()
 * marks the due ones fired and sends to their channels. One mutex guards the manual times, the
 * list and the fired flags, and it is never held across a wait.
 */
#include "zavc/core/clock.hpp"

#include <ctime>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "zavc/core/local_time.hpp"

namespace zavc::core {
namespace {

class SystemClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  asio::awaitable<void> sleep_until(SteadyTime deadline) override {
    asio::steady_timer t(co_await asio::this_coro::executor, deadline);
    co_await t.async_wait(asio::use_awaitable);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock c;
  return c;
}

// The wake-up is a channel with room for one value, so advance() can wake a
// sleeper from any thread even before its wait has started (cancelling a
// timer there could run before the wait and be lost).
struct ManualClock::Sleeper {
  SteadyTime deadline;
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> wake;
  bool fired = false;
  Sleeper(asio::any_io_executor ex, SteadyTime d) : deadline(d), wake(ex, 1) {}
};

ManualClock::ManualClock() : ManualClock(WallTime(std::chrono::seconds(1'700'000'000))) {}
ManualClock::ManualClock(WallTime wall_start) : now_(SteadyTime(std::chrono::hours(1000))), wall_(wall_start) {}

SteadyTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

WallTime ManualClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::set_wall(WallTime w) {
  std::lock_guard lock(mutex_);
  wall_ = w;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

std::optional<SteadyTime> ManualClock::next_deadline() const {
  std::lock_guard lock(mutex_);
  std::optional<SteadyTime> next;
  for (auto& s : sleepers_) {
    // A fired sleeper stays listed until its coroutine resumes, so it has to be skipped here.
    if (!s->fired && (!next || s->deadline < *next)) next = s->deadline;
  }
  return next;
}

std::size_t ManualClock::sleepers_due(SteadyTime at) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& s : sleepers_) n += !s->fired && s->deadline == at;
  return n;
}

asio::awaitable<void> ManualClock::sleep_until(SteadyTime deadline) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<Sleeper> s;
  {
    std::lock_guard lock(mutex_);
    // The check and the registration share one lock, so an advance() cannot slip between them and
    // leave this sleeper unwoken.
    if (deadline <= now_) co_return;
    s = std::make_shared<Sleeper>(ex, deadline);
    sleepers_.push_back(s);
  }
  auto [ec, unused] = co_await s->wake.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  bool fired;
  {
    std::lock_guard lock(mutex_);
    sleepers_.remove(s);
    fired = s->fired;
  }
  // The flag decides, not ec: a sleep whose deadline was reached ends normally even if a
  // cancellation came too.
  if (!fired) throw asio::system_error(ec ? ec : asio::error::operation_aborted);
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  for (auto& s : sleepers_) {
    if (!s->fired && s->deadline <= now_) {
      s->fired = true;
      s->wake.try_send(asio::error_code{}, true);
    }
  }
}

// Seconds east of UTC at this moment, daylight saving included: 10800 for UTC+3; 0 when the
// conversion fails.
std::int64_t local_utc_offset() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace zavc::core
