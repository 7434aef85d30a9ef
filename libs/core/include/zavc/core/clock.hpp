// An injectable clock: every timer of a second or more goes through it so
// tests can move time forward instead of sleeping.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

namespace zavc::core {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime now() const = 0;
  virtual WallTime wall() const = 0;
  // Cancellation-safe wait until the deadline on the caller's executor.
  virtual asio::awaitable<void> sleep_until(SteadyTime deadline) = 0;

  asio::awaitable<void> sleep(Duration d) { return sleep_until(now() + d); }
  std::int64_t unix_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall().time_since_epoch()).count();
  }
  std::int64_t unix_secs() const {
    return std::chrono::duration_cast<std::chrono::seconds>(wall().time_since_epoch()).count();
  }
};

// The machine's clocks.
Clock& system_clock();

// A clock that moves only when told; sleepers wake when advance() passes
// their deadline.
class ManualClock final : public Clock {
 public:
  ManualClock();
  explicit ManualClock(WallTime wall_start);
  SteadyTime now() const override;
  WallTime wall() const override;
  asio::awaitable<void> sleep_until(SteadyTime deadline) override;

  void advance(Duration d);
  void set_wall(WallTime w);
  // Number of coroutines sleeping now: lets tests wait until a task reached its timer.
  std::size_t sleepers() const;
  // The earliest deadline of a sleeper not yet woken: lets a simulator jump
  // straight to the next event.
  std::optional<SteadyTime> next_deadline() const;
  // Sleepers not yet woken whose deadline is `at`: lets a test wait for one
  // task's timer while other tasks sleep on the same clock.
  std::size_t sleepers_due(SteadyTime at) const;

 private:
  struct Sleeper;
  mutable std::mutex mutex_;
  SteadyTime now_;
  WallTime wall_;
  std::list<std::shared_ptr<Sleeper>> sleepers_;
};

// The task's result, or nullopt (false for void tasks) when the time ran out;
// the task is cancelled then.
template <class T>
asio::awaitable<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> with_timeout(Clock& clock, Duration d,
                                                                                            asio::awaitable<T> task) {
  using namespace asio::experimental::awaitable_operators;
  auto r = co_await (std::move(task) || clock.sleep(d));
  if constexpr (std::is_void_v<T>) {
    co_return r.index() == 0;
  } else {
    if (r.index() == 0) co_return std::optional<T>(std::move(std::get<0>(r)));
    co_return std::nullopt;
  }
}

}  // namespace zavc::core
