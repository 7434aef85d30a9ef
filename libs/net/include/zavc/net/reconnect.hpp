// The pacing of the server loop as a state machine without I/O: which paths
// the next attempt uses, how long to wait after a failure, which text the
// user sees, and the wait itself with its early triggers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::net {

using namespace std::chrono_literals;

struct LoopTimings {
  core::Duration connect_timeout = 15s;
  core::Duration request_timeout = 15s;
  core::Duration dns_timeout = 5s;
  core::Duration relay_anchor = 30s;
  core::Duration backoff_start = 2s;
  core::Duration backoff_max = 15s;
  core::Duration refusal_min = 3s;
  core::Duration refusal_max = 300s;
  core::Duration pause = 65s;
  core::Duration min_retry = 1s;
  core::Duration loss_delay = 300ms;
  core::Duration loss_retry = 1s;
};

// Text shown after a refused registration, by the server's code.
std::string refusal_text(std::int32_t code);

struct AttemptPlan {
  bool relay = false;
  bool direct = false;
};

struct FailureOutcome {
  core::Duration wait{};  // back-off to wait (unless pause)
  bool pause = false;     // the relay-only pause instead of the back-off
  std::string text;       // id_problem for a refusal, link_problem otherwise
  bool refused = false;
  bool log_info = false;  // failures is a power of two
};

class ReconnectPlanner {
 public:
  ReconnectPlanner(LoopTimings t, bool relay_off) : t_(t), relay_off_(relay_off), backoff_(t.backoff_start) {}

  AttemptPlan plan(bool relay_trigger) const;
  void on_registered();
  FailureOutcome on_refused(std::int32_t code, std::uint32_t retry_after_ms);
  FailureOutcome on_failure(const AttemptPlan& attempt, bool relay_trigger, bool relay_up, bool dns_ok);

  std::uint32_t failures() const { return failures_; }
  std::uint32_t relay_only_failures() const { return relay_only_failures_; }
  core::Duration backoff() const { return backoff_; }
  bool relay_off() const { return relay_off_; }

 private:
  LoopTimings t_;
  bool relay_off_;
  std::uint32_t failures_ = 0;
  std::uint32_t relay_only_failures_ = 0;
  bool last_direct_failed_ = false;
  core::Duration backoff_;
};

class RelayView;

// Why a wait after a failure ended early; Elapsed when it ran its course.
enum class RetryWhy { Elapsed, Button, Relay, Network };
const char* retry_why_text(RetryWhy w);

// Waits the back-off, or less on the retry button, a relay that came up or
// a change of the local addresses; never returns earlier than min_retry.
core::Task<RetryWhy> wait_before_retry(core::Clock& clock, const LoopTimings& t, core::Duration backoff,
                                       core::Notify& retry_now, RelayView& relay,
                                       core::Watch<std::vector<p2p::UdpAddr>>::Receiver* addresses);

}  // namespace zavc::net
