// The connection's single expiry timer, on its strand. With the system clock
// it is an asio timer; with any other clock (the simulator's virtual time)
// it sleeps through that clock.
#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::p2p::detail {

class ConnTimer {
 public:
  ConnTimer(core::Executor strand, core::Clock& clock)
      : strand_(strand),
        clock_(clock),
        system_(&clock == &core::system_clock()),
        timer_(strand),
        state_(std::make_shared<State>()) {}
  ~ConnTimer() { cancel(); }

  // fn runs on the strand once the time has come; set once.
  void on_fire(std::function<void()> fn) { state_->fn = std::move(fn); }

  // A system timer armed for an earlier time is kept: it fires early and
  // its owner arms it again, which costs less than resetting it (a cancel
  // and a timerfd update) after nearly every packet of a bulk transfer.
  void arm(core::SteadyTime at) {
    if (armed_ && state_->fired == state_->gen) armed_.reset();
    if (armed_ && (*armed_ == at || (system_ && *armed_ < at))) return;
    cancel();
    armed_ = at;
    auto st = state_;
    std::uint64_t gen = ++st->gen;
    if (system_) {
      timer_.expires_at(at);
      timer_.async_wait([st, gen](const asio::error_code& ec) {
        if (!ec && st->gen == gen) {
          st->fired = gen;
          fire(st);
        }
      });
    } else {
      // Other clocks: the sleep is never cancelled (a cancellation can race
      // with its completion); a newer arm simply makes it stale.
      asio::co_spawn(strand_, clock_.sleep_until(at), [st, gen](std::exception_ptr e) {
        if (!e && st->gen == gen) fire(st);
      });
    }
  }

  void cancel() {
    if (!armed_) return;
    armed_.reset();
    ++state_->gen;
    if (system_) timer_.cancel();
  }

  // Drops the callback (the owner goes away).
  void shutdown() {
    cancel();
    state_->fn = nullptr;
  }

 private:
  struct State {
    std::uint64_t gen = 0;
    std::uint64_t fired = 0;  // the generation whose system timer went off
    std::function<void()> fn;
  };
  // A copy runs: the callback may shut the timer (and its owner) down.
  static void fire(const std::shared_ptr<State>& st) {
    if (auto fn = st->fn) fn();
  }
  core::Executor strand_;
  core::Clock& clock_;
  bool system_;
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
  std::optional<core::SteadyTime> armed_;
};

}  // namespace zavc::p2p::detail
