#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::core;
using namespace std::chrono_literals;

TEST(Runtime, WorkersAreNamedAndBlockingWorkResumesOnTheCaller) {
  Runtime rt(2);
  auto fut = asio::co_spawn(rt.executor(), []() -> Task<std::pair<std::string, std::string>> {
    std::string outside = thread_name();
    std::string inside = co_await spawn_blocking([] { return thread_name(); });
    co_return std::pair{outside, inside};
  }(), asio::use_future);
  auto [outside, inside] = fut.get();
  EXPECT_EQ(outside, "zavc-net");
  EXPECT_EQ(inside, "zavc-blocking");
}

TEST(Runtime, BlockingPoolGrowsForConcurrentJobs) {
  Runtime rt(1);
  std::atomic<int> running{0}, peak{0};
  std::vector<std::future<void>> futs;
  for (int i = 0; i < 16; ++i) {
    auto job = [](std::atomic<int>& running, std::atomic<int>& peak) -> Task<void> {
      co_await spawn_blocking([&] {
        int now = ++running;
        int p = peak.load();
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        std::this_thread::sleep_for(50ms);
        --running;
      });
    };
    futs.push_back(asio::co_spawn(rt.executor(), job(running, peak), asio::use_future));
  }
  for (auto& f : futs) f.get();
  EXPECT_GE(peak.load(), 8);
}

TEST(Runtime, ExceptionInBlockingJobReachesTheAwaiter) {
  Runtime rt(1);
  auto fut = asio::co_spawn(rt.executor(), []() -> Task<int> {
    co_return co_await spawn_blocking([]() -> int { throw std::runtime_error("bad"); });
  }(), asio::use_future);
  EXPECT_THROW(fut.get(), std::runtime_error);
}

TEST(Runtime, EscapedTaskExceptionGoesToPanicHook) {
  std::promise<PanicInfo> got;
  set_panic_hook([&](const PanicInfo& i) { got.set_value(i); });
  Runtime rt(1);
  spawn(rt.executor(), []() -> Task<void> {
    throw Panic("task failed");
    co_return;
  }());
  auto info = got.get_future().get();
  EXPECT_EQ(info.thread, "zavc-net");
  EXPECT_EQ(info.what, "task failed");
  set_panic_hook(nullptr);
}

TEST(BlockingPool, IdleThreadsLeave) {
  BlockingPool pool(4, "zavc-test", 30ms);
  std::promise<void> done;
  pool.submit([&] { done.set_value(); });
  done.get_future().get();
  EXPECT_TRUE(zavc::test::wait_until([&] { return pool.thread_count() == 0; }, 2s));
  pool.shutdown();
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(Runtime, BlockingJobWithOwningCapturesRunsOnceAndFreesOnce) {
  // A job that owns resources is passed by name (see spawn_blocking).
  Runtime rt(1);
  auto body = []() -> Task<std::size_t> {
    std::string big(1000, 'x');
    auto job = [big, tail = std::make_unique<int>(5)] { return big.size() + static_cast<std::size_t>(*tail); };
    co_return co_await spawn_blocking(job);
  };
  EXPECT_EQ(block_on(rt.executor(), body()), 1005u);
}
