/*
 * Checks the primitives that tasks and threads use to signal and pass values: watch, oneshot,
 * notify, queue, bounded channel and timeout. Most tests first set up a state on the test thread,
 * such as a sent value, a dropped end or a full buffer, and then run one coroutine to see what a
 * waiter gets. Timeouts take a manual clock, so time passes only when the test advances it.
 */
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::core;
using namespace std::chrono_literals;
using zavc::test::run_task;

TEST(Watch, ChangeWithoutWaiterIsKeptForTheNextWait) {
  auto w = make_watch(0);
  auto rx = w->subscribe();
  EXPECT_FALSE(rx.has_changed());
  w->send(1);
  // Two sends before a wait merge into one change, and the receiver sees just the latest value, 2.
  w->send(2);
  EXPECT_TRUE(rx.has_changed());
  bool changed = run_task(rx.changed());
  EXPECT_TRUE(changed);
  EXPECT_EQ(rx.get(), 2);
  EXPECT_FALSE(rx.has_changed());
  // Returning false tells modify that nothing changed, so receivers are not notified.
  w->modify([](int& v) { return false; });
  EXPECT_FALSE(rx.has_changed());
  w->close();
  // After close, with no unseen change left, changed() gives false instead of waiting.
  EXPECT_FALSE(run_task(rx.changed()));
}

TEST(Watch, WaiterWokenFromAnotherThread) {
  Runtime rt(2);
  auto w = make_watch(std::string("a"));
  auto rx = w->subscribe();
  // Coroutine lambdas take what they need as parameters: a capturing lambda
  // called as a temporary dies before its coroutine does.
  auto wait_for_change = [](Watch<std::string>::Receiver& r) -> Task<std::string> {
    co_await r.changed();
    co_return r.get();
  };
  auto fut = spawn_future(rt.executor(), wait_for_change(rx));
  // Gives the task time to start waiting. If it is late, the change is kept for it and the test
  // still passes.
  std::this_thread::sleep_for(20ms);
  w->send("b");
  EXPECT_EQ(fut.get(), "b");
}

TEST(Oneshot, ValueDroppedSenderAndGoneReceiver) {
  {
    auto [tx, rx] = Oneshot<int>::make();
    EXPECT_TRUE(tx.send(5));
    EXPECT_FALSE(tx.send(6));
    EXPECT_EQ(run_task(rx.recv()), 5);
  }
  {
    auto [tx, rx] = Oneshot<int>::make();
    { auto gone = std::move(tx); }
    EXPECT_EQ(run_task(rx.recv()), std::nullopt);
  }
  {
    auto [tx, rx] = Oneshot<int>::make();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(Notify, PermitKeptOnlyForNotifyOne) {
  Notify n;
  n.notify_one();
  run_task(n.wait());  // returns at once thanks to the stored permit
  n.notify_waiters();  // nobody waits: nothing stored
  // The context runs only inside run_for on this thread, so woke needs no lock.
  asio::io_context io;
  bool woke = false;
  auto waiter = [](Notify& n, bool& woke) -> Task<void> {
    co_await n.wait();
    woke = true;
  };
  asio::co_spawn(io, waiter(n, woke), asio::detached);
  io.run_for(20ms);
  EXPECT_FALSE(woke);
  // Clears the stopped state that a run leaves when it is out of work. Without this the next
  // run_for could return at once.
  io.restart();
  n.notify_one();
  io.run_for(50ms);
  EXPECT_TRUE(woke);
}

TEST(MpscQueue, OrderCloseAndDrain) {
  MpscQueue<int> q;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&q, t] {
      // The thousands carry the producer and the rest its counter, so 2037 is item 37 of producer
      // 2 and v / 1000 recovers the 2.
      for (int i = 0; i < 100; ++i) q.push(t * 1000 + i);
    });
  for (auto& p : producers) p.join();
  q.close();
  // A closed queue refuses new items but still hands out the 400 already in it, after which pop
  // gives no value and the drain loop ends.
  EXPECT_FALSE(q.push(1));
  std::vector<int> got;
  auto drain = [](MpscQueue<int>& q, std::vector<int>& got) -> Task<void> {
    while (auto v = co_await q.pop()) got.push_back(*v);
  };
  run_task(drain(q, got));
  ASSERT_EQ(got.size(), 400u);
  // Each producer's items keep their order.
  std::map<int, int> last;
  for (int v : got) {
    int t = v / 1000;
    if (last.count(t)) {
      EXPECT_LT(last[t], v);
    }
    last[t] = v;
  }
}

TEST(BoundedChannel, TrySendFailsWhenFull) {
  asio::io_context io;
  BoundedChannel<int> ch(io.get_executor(), 2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));
  auto fut = asio::co_spawn(io, ch.recv(), asio::use_future);
  // Returns once the receiving coroutine is done, so the future below is ready and get() cannot
  // block.
  io.run();
  EXPECT_EQ(fut.get(), 1);
}

TEST(Timeout, ManualClockDrivesTimeoutsWithoutSleeping) {
  Runtime rt(1);
  ManualClock clock;
  Notify never;
  auto fut = spawn_future(rt.executor(), with_timeout(clock, 30s, never.wait()));
  // Wait until the timeout sleeps on the clock, so that its 30 s are counted from before the first
  // advance.
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() == 1; }));
  clock.advance(29s);
  // At 29 of 30 s the task must still be pending. The 20 ms of real time give a premature timeout
  // the chance to show.
  EXPECT_EQ(fut.wait_for(20ms), std::future_status::timeout);
  clock.advance(1s);
  EXPECT_FALSE(fut.get());  // timed out, and the waiter was cancelled cleanly
}

TEST(Timeout, FinishedTaskWins) {
  ManualClock clock;
  // The clock is never advanced, so the timeout cannot fire and the value must come from the task.
  auto r = run_task(with_timeout(clock, 1s, []() -> Task<int> { co_return 7; }()));
  EXPECT_EQ(r, 7);
}
