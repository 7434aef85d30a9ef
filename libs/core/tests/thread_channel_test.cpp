/*
 * Checks a channel between threads, with receivers that block, wait until a deadline or await in a
 * coroutine. Items queued before the last sender goes are still delivered, and only then does the
 * receiver see the end. Tests drop an end by moving it into a short-lived variable or a thread's
 * closure. Bounded channels also make senders wait, until there is room, the receiver goes or a
 * stop is requested.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "zavc/core/runtime.hpp"
#include "zavc/core/thread_channel.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::core;
using namespace std::chrono_literals;

TEST(ThreadChannel, EndsForTheReceiverOnlyWhenEverySenderIsGoneAndDrained) {
  auto [tx, rx] = ThreadChannel<int>::make();
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(tx); }
  // The copy tx2 still counts as a sender after tx is gone.
  EXPECT_FALSE(rx.senders_gone());
  EXPECT_TRUE(tx2.send(2));
  { auto gone = std::move(tx2); }
  EXPECT_TRUE(rx.senders_gone());
  EXPECT_EQ(rx.recv(), 1);
  int v = 0;
  // The senders are already gone, yet the queued 2 comes first. Closed follows on the next call,
  // when nothing is left.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1s, v), RecvStatus::Received);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1s, v), RecvStatus::Closed);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(ThreadChannel, TimesOutAndWakesOnTheLastSenderFromAnotherThread) {
  auto [tx, rx] = ThreadChannel<int>::make();
  int v = 0;
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 5ms, v), RecvStatus::TimedOut);
  std::thread t([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    auto gone = std::move(s);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_until(start + 10s, v), RecvStatus::Closed);
  // The sender goes after about 10 ms, so a wait well below the 10 s deadline shows that its
  // leaving woke the receiver.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  t.join();
}

TEST(ThreadChannel, BoundedSenderWaitsForRoomAndStopsWhenTheReceiverGoes) {
  auto [tx, rx] = ThreadChannel<int>::make(1);
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.try_send(2));
  std::atomic<bool> sent{false};
  // The thread gets a copy of the sender, which leaves tx usable for the checks after the join.
  std::thread t([&, s = tx]() mutable {
    s.send(2);
    sent = true;
  });
  std::this_thread::sleep_for(10ms);
  // Item 1 fills the only slot, so the second send must still be blocked until recv takes it out.
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  t.join();
  EXPECT_TRUE(sent.load());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(3));
}

TEST(ThreadChannel, CoroutineReceiverGetsItemsFromAThreadAndTheEnd) {
  Runtime rt(1);
  auto [tx, rx] = ThreadChannel<int>::make(1);
  auto collect = [](ThreadChannel<int>::Receiver& r) -> Task<int> {
    int sum = 0;
    while (auto v = co_await r.recv_async()) sum += *v;
    co_return sum;
  };
  auto fut = spawn_future(rt.executor(), collect(rx));
  // The thread owns the only sender. When it ends, its closure is destroyed and the channel
  // closes, which ends the loop in collect with 1 + 2 + ... + 100 = 5050.
  std::thread t([s = std::move(tx)]() mutable {
    for (int i = 1; i <= 100; ++i) s.send(i);
  });
  t.join();
  EXPECT_EQ(fut.get(), 5050);
}

// A thread blocked on either end gives up when its stop is requested, with
// the other end still there.
TEST(ThreadChannel, BlockedEndsGiveUpOnAStopRequest) {
  auto [tx, rx] = ThreadChannel<int>::make(1);
  ASSERT_TRUE(tx.send(1));
  std::stop_source sending, receiving;
  auto sender = std::async(std::launch::async, [&, stop = sending.get_token()] { return tx.send(2, stop); });
  EXPECT_EQ(sender.wait_for(50ms), std::future_status::timeout);  // full
  sending.request_stop();
  EXPECT_FALSE(sender.get());
  // Takes the 1 that filled the channel. The abandoned 2 was not queued, so the receiver started
  // next finds it empty and blocks.
  EXPECT_EQ(rx.recv(receiving.get_token()), 1);
  auto receiver = std::async(std::launch::async, [&, stop = receiving.get_token()] { return rx.recv(stop); });
  EXPECT_EQ(receiver.wait_for(50ms), std::future_status::timeout);  // empty, a sender alive
  receiving.request_stop();
  EXPECT_EQ(receiver.get(), std::nullopt);
  int out = 0;
  // With a stop already requested, the result is Closed and not TimedOut, although a sender is
  // alive and the deadline is 10 s away.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s, out, receiving.get_token()), RecvStatus::Closed);
}
