#include "zavc/core/threads.hpp"
#include "zavc/core/task_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace zavc;
using namespace std::chrono_literals;

// Ending the group stops a sleeping thread at once and waits for it; after
// that nothing can start into it.
TEST(ThreadGroup, EndingStopsJoinsAndRefusesLaterStarts) {
  core::ThreadGroup group;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.start("zavc-test", [&](std::stop_token stop) {
      while (core::sleep_unless_stopped(stop, 10s)) {
      }
      ++ended;
    }));
  }
  EXPECT_EQ(group.size(), 3u);
  const auto t0 = std::chrono::steady_clock::now();
  group.stop_and_join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(group.size(), 0u);
  EXPECT_FALSE(group.start("zavc-test", [](std::stop_token) {}));
}

// A thread whose body drops the last reference to its own group's owner
// ends that group from inside: no self-join, and the others are joined.
TEST(ThreadGroup, AThreadEndingItsOwnGroupDoesNotWaitForItself) {
  struct Owner {
    core::ThreadGroup threads;
  };
  struct Flags {
    std::atomic<bool> go{false}, other_ended{false}, released{false};
  };
  auto flags = std::make_shared<Flags>();
  auto owner = std::make_shared<Owner>();
  ASSERT_TRUE(owner->threads.start("zavc-test", [flags](std::stop_token stop) {
    while (core::sleep_unless_stopped(stop, 10s)) {
    }
    flags->other_ended = true;
  }));
  ASSERT_TRUE(owner->threads.start("zavc-test", [flags, keep = owner](std::stop_token) mutable {
    while (!flags->go) std::this_thread::sleep_for(1ms);
    keep.reset();  // the last reference: ~Owner runs on this thread
    flags->released = true;
  }));
  owner.reset();
  flags->go = true;
  for (int i = 0; i < 1000 && !flags->released; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(flags->released) << "the thread waited for itself";
  EXPECT_TRUE(flags->other_ended);
}

// Cancelling the group ends tasks asleep on a timer; wait() resumes once
// the last one is gone; later spawns are refused. A task that fails with an
// error of its own still reaches the panic hook, a cancelled one does not.
TEST(TaskGroup, CancelEndsEveryTaskAndWaitSeesThemGone) {
  core::Runtime rt(2);
  std::atomic<int> panics{0};
  core::set_panic_hook([&](const core::PanicInfo&) { ++panics; });
  core::TaskGroup group;
  std::atomic<int> started{0}, ended{0};
  auto sleeper = [&]() -> core::Task<void> {
    ++started;
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    struct Ended {
      std::atomic<int>& n;
      ~Ended() { ++n; }
    } guard{ended};
    co_await timer.async_wait(asio::use_awaitable);
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(group.spawn(rt.executor(), sleeper()));
  // Both branches of `&&` end cancelled: still a cancellation, not a failure.
  auto both = [](core::Task<void> a, core::Task<void> b) -> core::Task<void> {
    using namespace asio::experimental::awaitable_operators;
    co_await (std::move(a) && std::move(b));
  };
  ASSERT_TRUE(group.spawn(rt.executor(), both(sleeper(), sleeper())));
  ASSERT_TRUE(group.spawn(rt.executor(), []() -> core::Task<void> {
    throw std::runtime_error("сломалось");
    co_return;
  }()));
  for (int i = 0; i < 500 && (started < 6 || group.size() > 5); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(group.size(), 5u);
  EXPECT_EQ(panics.load(), 1);

  group.cancel();
  core::block_on(rt.executor(), group.wait());
  EXPECT_EQ(ended.load(), 6);
  EXPECT_EQ(group.size(), 0u);
  EXPECT_EQ(panics.load(), 1);
  EXPECT_FALSE(group.spawn(rt.executor(), sleeper()));
  EXPECT_TRUE(group.wait_blocking(0ms));
  core::set_panic_hook({});
}

// Tasks still running when the runtime goes leave the group as their
// frames are destroyed: the group's owner never waits for a task that
// cannot end.
TEST(TaskGroup, TasksDestroyedWithTheRuntimeLeaveTheGroup) {
  core::TaskGroup group;
  {
    core::Runtime rt(1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(group.spawn(rt.executor(), []() -> core::Task<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        co_await timer.async_wait(asio::use_awaitable);
      }()));
    }
    EXPECT_EQ(group.size(), 3u);
  }
  EXPECT_TRUE(group.wait_blocking(1s));
}
