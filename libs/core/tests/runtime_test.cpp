/*
 * Runs coroutines on a Runtime and checks where their code executes, how blocking jobs leave the
 * workers and how errors come back. Tests start a task with spawn_future or block_on and take its
 * result on the test thread, while spawn_blocking moves a job to the blocking pool and resumes the
 * task afterwards. The later tests cover the strand each task gets, which keeps its parallel
 * branches from overlapping, and timeouts that race with their task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::core;
using namespace std::chrono_literals;

TEST(Runtime, WorkersAreNamedAndBlockingWorkResumesOnTheCaller) {
  Runtime rt(2);
  // The lambda captures nothing, so its coroutine can outlive the temporary closure. The name is
  // read once on the worker and once inside the blocking job.
  auto fut = spawn_future(rt.executor(), []() -> Task<std::pair<std::string, std::string>> {
    std::string outside = thread_name();
    std::string inside = co_await spawn_blocking([] { return thread_name(); });
    co_return std::pair{outside, inside};
  }());
  auto [outside, inside] = fut.get();
  EXPECT_EQ(outside, "zavc-net");
  EXPECT_EQ(inside, "zavc-blocking");
}

TEST(Runtime, BlockingPoolGrowsForConcurrentJobs) {
  Runtime rt(1);
  std::atomic<int> running{0}, peak{0};
  std::vector<std::future<void>> futs;
  for (int i = 0; i < 16; ++i) {
    // job is destroyed at the end of each loop pass while its coroutine may still run, so the
    // counters come in as reference parameters, which live in the coroutine frame, and not as
    // captures.
    auto job = [](std::atomic<int>& running, std::atomic<int>& peak) -> Task<void> {
      co_await spawn_blocking([&] {
        int now = ++running;
        int p = peak.load();
        // Raises peak to now unless another job has already stored more. A failed exchange reloads
        // p, so the condition is tested against the newest value.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        // Holding each job for 50 ms makes the jobs overlap if the pool has threads for them.
        std::this_thread::sleep_for(50ms);
        --running;
      });
    };
    futs.push_back(spawn_future(rt.executor(), job(running, peak)));
  }
  for (auto& f : futs) f.get();
  // Half of the 16 jobs is enough, which leaves room for threads that start late.
  EXPECT_GE(peak.load(), 8);
}

TEST(Runtime, ExceptionInBlockingJobReachesTheAwaiter) {
  Runtime rt(1);
  auto fut = spawn_future(rt.executor(), []() -> Task<int> {
    co_return co_await spawn_blocking([]() -> int { throw std::runtime_error("bad"); });
  }());
  EXPECT_THROW(fut.get(), std::runtime_error);
}

TEST(Runtime, EscapedTaskExceptionGoesToPanicHook) {
  std::promise<PanicInfo> got;
  // The hook refers to the local promise, so it is taken out again before the test ends. The
  // promise accepts one value, so the hook may run only once here.
  set_panic_hook([&](const PanicInfo& i) { got.set_value(i); });
  Runtime rt(1);
  spawn(rt.executor(), []() -> Task<void> {
    throw Panic("task failed");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of the spawned task.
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
  // The thread has to leave after its 30 ms without work, well inside the 2 s allowed. Shutdown
  // comes later, so it cannot be what ended the thread.
  EXPECT_TRUE(zavc::test::wait_until([&] { return pool.thread_count() == 0; }, 2s));
  pool.shutdown();
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(Runtime, BlockingJobWithOwningCapturesRunsOnceAndFreesOnce) {
  // A job that owns resources is passed by name (see spawn_blocking).
  Runtime rt(1);
  auto body = []() -> Task<std::size_t> {
    std::string big(1000, 'x');
    // The unique_ptr makes the closure impossible to copy, and the long string gives it heap
    // memory of its own. The result is 1000 + 5 = 1005.
    auto job = [big, tail = std::make_unique<int>(5)] { return big.size() + static_cast<std::size_t>(*tail); };
    co_return co_await spawn_blocking(job);
  };
  EXPECT_EQ(block_on(rt.executor(), body()), 1005u);
}

namespace {

Task<bool> on_strand() { co_return is_strand(co_await asio::this_coro::executor); }

Task<Executor> own_executor() { co_return co_await asio::this_coro::executor; }

// Counts how many branches run at once; each gives the thread up often.
Task<void> branch(std::atomic<int>& inside, std::atomic<int>& most, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Keeps the counted section open long enough for an overlapping branch to be seen in most.
    std::this_thread::sleep_for(20us);
    --inside;
    // Posting back to the task's own executor lets the other branch in between rounds.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

Task<void> both(std::atomic<int>& inside, std::atomic<int>& most) {
  using namespace asio::experimental::awaitable_operators;
  co_await (branch(inside, most, 200) && branch(inside, most, 200));
}

}  // namespace

TEST(Runtime, SpawnedTasksRunOnAStrandOfTheirOwnUnlessGivenOne) {
  Runtime rt(2);
  EXPECT_FALSE(is_strand(rt.executor()));
  EXPECT_TRUE(block_on(rt.executor(), on_strand()));
  auto a = block_on(rt.executor(), own_executor());
  auto b = block_on(rt.executor(), own_executor());
  EXPECT_TRUE(is_strand(a));
  // Two tasks started on the same runtime get different strands, so they can still run in parallel
  // with each other.
  EXPECT_NE(a, b);
  // A strand chosen by the caller (an endpoint's) is kept.
  Executor given = asio::make_strand(rt.executor());
  EXPECT_EQ(block_on(given, own_executor()), given);
  EXPECT_EQ(task_executor(given), given);
}

TEST(Runtime, BranchesOfOneTaskNeverRunAtOnce) {
  // With several worker threads, the branches of `&&`/`||` start on the
  // task's executor; on a plain context they would run (and finish and
  // cancel one another) on two threads at the same time.
  Runtime rt(4);
  std::atomic<int> inside{0}, most{0};
  block_on(rt.executor(), both(inside, most));
  EXPECT_EQ(most.load(), 1);
}

TEST(Runtime, TimeoutsRacingTheirTaskOnManyThreadsEndCleanly) {
  // The task and the timer finish together: the winner cancels the loser
  // from the strand, never from a second thread while the loser runs.
  Runtime rt(4);
  ManualClock clock;
  for (int round = 0; round < 200; ++round) {
    Notify done;
    auto fut = spawn_future(rt.executor(), with_timeout(clock, 1s, done.wait()));
    // The timer must be registered before the clock moves. If advance came first, the timeout
    // would count its second from the new time and might never fire.
    ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() == 1; }));
    // Notifies on a second thread while this one advances the clock, so either side can win. The
    // result is therefore not checked, only that the task ends and leaves no sleeper behind.
    std::thread other([&] { done.notify_one(); });
    clock.advance(1s);
    // The thread uses done, which is destroyed at the end of the round.
    other.join();
    (void)fut.get();
    ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() == 0; }));
  }
}
