// The server loop's pacing as a state machine, and its wait with triggers.
#include <gtest/gtest.h>

#include "zavc/net/client.hpp"
#include "zavc/net/reconnect.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

using namespace std::chrono_literals;

// The planner is built with its second argument true, so the attempts reported here are direct
// ones, with no relay.
TEST(ReconnectPlanner, BackOffDoublesToFifteenAndRegistrationResetsIt) {
  ReconnectPlanner p({}, true);
  AttemptPlan direct{false, true};
  std::vector<core::Duration> waits;
  // Each failure doubles the last wait: 4 s, 8 s, then 16 s, which the cap cuts to 15 s, where it
  // stays.
  for (int i = 0; i < 5; ++i) waits.push_back(p.on_failure(direct, false, false, true).wait);
  EXPECT_EQ(waits, (std::vector<core::Duration>{4s, 8s, 15s, 15s, 15s}));
  p.on_registered();
  EXPECT_EQ(p.failures(), 0u);
  EXPECT_EQ(p.on_failure(direct, false, false, true).wait, 4s);
}

// A refusal takes its wait from the server's own figure, held between 3 s and 300 s: 2999 ms gives
// 3 s, 45'000 ms gives 45 s and 600'000 ms gives 300 s.
TEST(ReconnectPlanner, RefusalWaitIsClampedAndKeepsPathBookkeeping) {
  struct Case {
    std::uint32_t retry_ms;
    core::Duration wait;
  };
  for (auto c : {Case{0, 3s}, Case{1000, 3s}, Case{2999, 3s}, Case{45'000, 45s}, Case{600'000, 300s}}) {
    ReconnectPlanner p({}, false);
    auto o = p.on_refused(3, c.retry_ms);
    EXPECT_EQ(o.wait, c.wait) << c.retry_ms;
    EXPECT_TRUE(o.refused);
    EXPECT_FALSE(o.pause);
  }
  ReconnectPlanner p({}, false);
  EXPECT_EQ(p.on_refused(2, 0).text, "Версия устарела — обновите Zavlink.");
  EXPECT_EQ(p.on_refused(8, 0).text, "Сервер заблокировал это устройство.");
  EXPECT_EQ(p.on_refused(6, 0).text, "Сервер не выдал ID: такого ID нет.");
  EXPECT_EQ(p.on_refused(99, 0).text, "Сервер не выдал ID: неизвестная ошибка.");
  // After a refusal of 300 s the next connection failure doubles into the cap.
  p.on_refused(3, 600'000);
  EXPECT_EQ(p.on_failure({true, true}, false, false, true).wait, 15s);
}

TEST(ReconnectPlanner, PathPlanAndTheRelayOnlyPause) {
  ReconnectPlanner p({}, false);
  EXPECT_TRUE(p.plan(false).relay && p.plan(false).direct);
  // This plan is handed back to on_failure below, which is how the planner learns which paths the
  // failed attempt used.
  auto relay_only = p.plan(true);
  EXPECT_TRUE(relay_only.relay);
  EXPECT_FALSE(relay_only.direct);
  // A relay-only failure right after a failure with direct addresses pauses.
  EXPECT_FALSE(p.on_failure({true, true}, false, false, true).pause);
  EXPECT_TRUE(p.on_failure(relay_only, true, true, true).pause);
  // The pause comes once: these three failures follow another relay-only one, so they do not
  // pause, and they bring the count to 1 + 3 = 4.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.on_failure(relay_only, true, true, true).pause);
  // Four relay-only failures: the next relay attempt takes direct paths too.
  EXPECT_EQ(p.relay_only_failures(), 4u);
  EXPECT_TRUE(p.plan(true).direct);
  // With the relay ruled out, a request for a relay-only plan still yields direct paths, so the
  // attempt has something to dial.
  ReconnectPlanner off({}, true);
  EXPECT_FALSE(off.plan(true).relay);
  EXPECT_TRUE(off.plan(true).direct);
}

TEST(ReconnectPlanner, FailureTextsAndLogLevels) {
  ReconnectPlanner p({}, false);
  AttemptPlan both{true, true};
  // The third flag decides first: when it is set, the text says the server does not answer, even
  // with the last flag false. Otherwise the last flag picks between the unreachable and the DNS
  // text.
  EXPECT_EQ(p.on_failure(both, false, true, false).text, "Сервер не отвечает.");
  EXPECT_EQ(p.on_failure(both, false, false, true).text,
            "Сервер недоступен: нет интернета, или сеть, VPN либо антивирус не пускают Zavlink.");
  EXPECT_EQ(p.on_failure(both, false, false, false).text, "Нет интернета: адрес сервера не находится (DNS).");
  // A new planner, because the three failures above would shift the count that the log levels
  // depend on.
  ReconnectPlanner q({}, false);
  std::vector<bool> info;
  // Failures 1, 2, 4 and 8 log at info level, so a long outage logs ever more rarely.
  for (int i = 1; i <= 8; ++i) info.push_back(q.on_failure(both, false, false, true).log_info);
  EXPECT_EQ(info, (std::vector<bool>{true, true, false, true, false, false, false, true}));
}

// A relay view whose connection the test switches on.
class TestRelay final : public RelayView {
 public:
  bool connected() const override { return up_.get(); }
  bool changed() override { return false; }
  core::Task<void> wait_connected() override {
    // get_and_update marks the value it reads as seen, so a relay that is already up returns at
    // once.
    auto rx = up_.subscribe();
    while (!rx.get_and_update()) co_await rx.changed();
  }
  core::Task<bool> wait_up_or_down() override {
    co_await wait_connected();
    co_return true;
  }
  core::Watch<bool>& up() { return up_; }

 private:
  // Must stay above up_: members are initialised in the order of declaration, and up_ binds to
  // what this pointer holds.
  std::shared_ptr<core::Watch<bool>> holder_ = core::make_watch(false);
  core::Watch<bool>& up_ = *holder_;
};

struct WaitFixture {
  core::Runtime rt{1};
  core::ManualClock clock;
  core::Notify retry;
  TestRelay relay;
  std::shared_ptr<core::Watch<std::vector<p2p::UdpAddr>>> addrs = core::make_watch(std::vector<p2p::UdpAddr>{});
  core::Watch<std::vector<p2p::UdpAddr>>::Receiver rx = addrs->subscribe();
  LoopTimings t;
  // The body runs before the members are destroyed, so the runtime stops while rx, which the wait
  // holds by pointer, still exists.
  ~WaitFixture() { rt.shutdown(); }
  std::future<RetryWhy> start(core::Duration backoff) {
    return core::spawn_future(rt.executor(), wait_before_retry(clock, t, backoff, retry, relay, &rx));
  }
  // Call this before advancing the clock. If the clock moved before the wait had set its timer,
  // the deadline would count from the later time and the advance would not reach it.
  void settle() {
    ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() > 0; }));
  }
};

TEST(WaitBeforeRetry, RunsItsCourseOrEndsEarlyButNotBeforeOneSecond) {
  {
    WaitFixture f;
    auto w = f.start(4s);
    f.settle();
    f.clock.advance(4s);
    EXPECT_EQ(w.get(), RetryWhy::Elapsed);
  }
  {
    WaitFixture f;
    auto w = f.start(8s);
    f.settle();
    f.clock.advance(100ms);
    f.retry.notify_one();
    // The button ends the back-off, but the next pass waits out 1 s.
    EXPECT_EQ(w.wait_for(200ms), std::future_status::timeout);
    // 100 ms + 900 ms reaches the 1 s floor exactly.
    f.clock.advance(900ms);
    EXPECT_EQ(w.get(), RetryWhy::Button);
  }
  {
    WaitFixture f;
    auto w = f.start(15s);
    f.settle();
    f.clock.advance(3s);
    // At 3 s the floor has passed, so the relay coming up ends the wait with no further advance.
    f.relay.up().send(true);
    EXPECT_EQ(w.get(), RetryWhy::Relay);
  }
  {
    WaitFixture f;
    auto w = f.start(15s);
    f.settle();
    f.clock.advance(2s);
    // The wait takes its starting list before any of its branches runs, so
    // one change once the timer runs is enough, however late the address
    // branch starts.
    f.addrs->send({p2p::UdpAddr(asio::ip::make_address("10.0.0.2"), 1)});
    // The limit turns a missed change into a failed test; get() alone would block for good, as
    // nothing moves the clock.
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(w.get(), RetryWhy::Network);
  }
}

}  // namespace
}  // namespace zavc::net
