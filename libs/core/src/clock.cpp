#include "zavc/core/clock.hpp"

#include <asio/experimental/as_tuple.hpp>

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

struct ManualClock::Sleeper {
  SteadyTime deadline;
  asio::steady_timer timer;
  bool fired = false;
  Sleeper(asio::any_io_executor ex, SteadyTime d) : deadline(d), timer(ex, SteadyTime::max()) {}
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
    if (!s->fired && (!next || s->deadline < *next)) next = s->deadline;
  }
  return next;
}

asio::awaitable<void> ManualClock::sleep_until(SteadyTime deadline) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<Sleeper> s;
  {
    std::lock_guard lock(mutex_);
    if (deadline <= now_) co_return;
    s = std::make_shared<Sleeper>(ex, deadline);
    sleepers_.push_back(s);
  }
  auto [ec] = co_await s->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  bool fired;
  {
    std::lock_guard lock(mutex_);
    sleepers_.remove(s);
    fired = s->fired;
  }
  if (!fired) throw asio::system_error(ec ? ec : asio::error::operation_aborted);
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  for (auto& s : sleepers_) {
    if (!s->fired && s->deadline <= now_) {
      s->fired = true;
      // The timer belongs to the sleeper's executor; cancel it there.
      asio::post(s->timer.get_executor(), [s] { s->timer.cancel(); });
    }
  }
}

}  // namespace zavc::core
