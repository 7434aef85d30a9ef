// Pacing of the server loop.
#include "zavc/net/reconnect.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/rdv.hpp"
#include "util.hpp"

namespace zavc::net {

// Decides how the server loop paces itself: which paths the next attempt uses, how long to wait
// after a failure, what text to show and what may cut the wait short. The planner holds the
// counters and the backoff; on_registered() resets them, while on_refused() and on_failure()
// advance them and return the wait. wait_before_retry() then sleeps for the given backoff, or ends
// early on a button press, a relay that comes up or a change of addresses.
std::string refusal_text(std::int32_t code) {
  switch (code) {
    case 2:
      return "Версия устарела — обновите Zavlink.";
    case 3:
      return "Сервер временно не выдаёт новые ID с вашего адреса (много новых компьютеров за час). ID появится сам, "
             "повторю через несколько минут.";
    case 8:
      return "Сервер заблокировал это устройство.";
    case 10:
      return "Часы на компьютере сбиты — проверьте дату и время.";
    default:
      return fmt::format("Сервер не выдал ID: {}.", rdv::error_code_text(code));
  }
}

// Relay-triggered attempts leave out the direct path until four of them have failed in a row; the
// next one includes it, and its failure sets the count back to 0.
AttemptPlan ReconnectPlanner::plan(bool relay_trigger) const {
  if (relay_off_) return {false, true};
  if (relay_trigger) return {true, relay_only_failures_ >= 4};
  return {true, true};
}

void ReconnectPlanner::on_registered() {
  failures_ = 0;
  relay_only_failures_ = 0;
  last_direct_failed_ = false;
  backoff_ = t_.backoff_start;
}

FailureOutcome ReconnectPlanner::on_refused(std::int32_t code, std::uint32_t retry_after_ms) {
  ++failures_;
  auto wait = std::chrono::duration_cast<core::Duration>(std::chrono::milliseconds(retry_after_ms));
  // A retry_after_ms of 0 gives refusal_min. The result also stays in backoff_, so an ordinary
  // failure that follows doubles this wait, up to backoff_max.
  backoff_ = std::clamp(wait, t_.refusal_min, t_.refusal_max);
  FailureOutcome o;
  o.wait = backoff_;
  o.text = refusal_text(code);
  o.refused = true;
  return o;
}

FailureOutcome ReconnectPlanner::on_failure(const AttemptPlan& attempt, bool relay_trigger, bool relay_up,
                                            bool dns_ok) {
  ++failures_;
  FailureOutcome o;
  if (attempt.direct) {
    relay_only_failures_ = 0;
    last_direct_failed_ = true;
  } else if (relay_trigger) {
    ++relay_only_failures_;
    // True only for the first relay-only failure after a failed direct attempt; the flag is
    // cleared here, so the next one in the run reports no pause.
    o.pause = last_direct_failed_;
    last_direct_failed_ = false;
  }
  if (relay_up) {
    o.text = "Сервер не отвечает.";
  } else if (dns_ok || relay_off_) {
    o.text = "Сервер недоступен: нет интернета, или сеть, VPN либо антивирус не пускают Zavlink.";
  } else {
    o.text = "Нет интернета: адрес сервера не находится (DNS).";
  }
  // True when the count is a power of two: failures 1, 2, 4 and 8 qualify, while 6 does not (6 & 5
  // is 4). A long outage thus logs ever more rarely.
  o.log_info = (failures_ & (failures_ - 1)) == 0;
  backoff_ = std::min(backoff_ * 2, t_.backoff_max);
  o.wait = backoff_;
  return o;
}

const char* retry_why_text(RetryWhy w) {
  switch (w) {
    case RetryWhy::Button:
      return "по кнопке";
    case RetryWhy::Relay:
      return "relay на связи";
    case RetryWhy::Network:
      return "сеть изменилась";
    case RetryWhy::Elapsed:
      break;
  }
  return "";
}

namespace {

// The local addresses when the wait began, and their watch.
struct AddressWatch {
  core::Watch<std::vector<p2p::UdpAddr>>::Receiver* rx = nullptr;
  std::vector<p2p::UdpAddr> start;
};

// The list is read before the wait's branches start (by the caller), so a
// change in between counts too. It is copied into this frame first: compared
// through `w`, g++ 12 made the coroutine's resume trap (SIGILL) in the test build.
core::Task<void> addresses_change(const AddressWatch* w) {
  // A branch with nothing to watch must never finish, or it would end the whole wait at once as a
  // network change.
  if (!w->rx) co_await detail::wait_forever();
  auto* rx = w->rx;
  auto start = w->start;
  for (;;) {
    if (rx->get() != start) co_return;
    // A closed watch is no address change, so the branch parks and leaves the wait to the others.
    if (!co_await rx->changed()) co_await detail::wait_forever();
  }
}

core::Task<void> relay_comes_up(RelayView& relay, bool was_connected) {
  // Only a change from down to up counts; a relay that was already up must not cut the backoff
  // short.
  if (was_connected) co_await detail::wait_forever();
  co_await relay.wait_connected();
}

}  // namespace

core::Task<RetryWhy> wait_before_retry(core::Clock& clock, const LoopTimings& t, core::Duration backoff,
                                       core::Notify& retry_now, RelayView& relay,
                                       core::Watch<std::vector<p2p::UdpAddr>>::Receiver* addresses) {
  using namespace asio::experimental::awaitable_operators;
  auto start = clock.now();
  bool relay_was = relay.connected();
  AddressWatch watch;
  if (addresses) watch = {addresses, addresses->get_and_update()};
  auto r = co_await (clock.sleep(backoff) || retry_now.wait() || relay_comes_up(relay, relay_was) ||
                     addresses_change(&watch));
  if (r.index() == 0) co_return RetryWhy::Elapsed;
  // The index follows the order of the operands joined by || above, so reordering them changes the
  // reported reason.
  RetryWhy why = r.index() == 1 ? RetryWhy::Button : r.index() == 2 ? RetryWhy::Relay : RetryWhy::Network;
  ZLOG_DEBUG("zavc_net::client", "повторяю раньше", log::kv("why", retry_why_text(why)));
  // An early wake-up still keeps min_retry from the start of the wait: with 2 s, a press after 0.5
  // s returns at 2 s. This stops repeated triggers from causing a burst of attempts.
  if (clock.now() - start < t.min_retry) co_await clock.sleep_until(start + t.min_retry);
  co_return why;
}

}  // namespace zavc::net
