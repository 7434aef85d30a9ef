// The asynchronous runtime: one io_context driven by named worker threads, a
// growing pool for blocking work, and helpers to spawn tasks whose escaped
// exceptions reach the panic hook.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "zavc/core/panic.hpp"

namespace zavc::core {

template <class T>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Threads for blocking work: grows on demand up to a cap, idle threads leave.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512, std::string thread_name = "zavc-blocking",
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job; false after shutdown.
  bool submit(std::move_only_function<void()> job);
  void shutdown();  // finishes queued jobs, joins the threads
  std::size_t thread_count() const;

 private:
  void worker();

  const std::size_t max_threads_;
  const std::string thread_name_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The pool bound to an io_context, found from any executor of that context.
class BlockingService : public asio::execution_context::service {
 public:
  using key_type = BlockingService;
  static inline asio::execution_context::id id;
  explicit BlockingService(asio::execution_context& ctx) : service(ctx) {}
  BlockingPool& pool() { return pool_; }

 private:
  void shutdown() override { pool_.shutdown(); }
  BlockingPool pool_;
};

BlockingPool& blocking_pool_of(const Executor& ex);

class Runtime {
 public:
  explicit Runtime(int workers = 4, std::string worker_name = "zavc-net");
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  Executor executor() { return io_.get_executor(); }
  BlockingPool& blocking() { return asio::use_service<BlockingService>(io_).pool(); }

  // Stops the workers and joins them; pending tasks are destroyed with the context.
  void shutdown();
  // Runs what is queued on a runtime of one worker, then returns: a loop's
  // leftovers (closed connections' last handlers) run before it goes. Not
  // from its own thread.
  void flush();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopped_{false};
};

// The executor a task is started on: `ex` itself when it is a strand (an
// endpoint's or a connection's: the task may rely on running there), else a
// new strand of its own. The branches of `||`, `&&` and with_timeout start on
// the task's executor; on a context run by several threads they would finish
// and cancel one another from two threads at once.
Executor task_executor(const Executor& ex);
bool is_strand(const Executor& ex);

// Runs a task detached on task_executor(ex); an escaped exception goes to the
// panic hook.
template <class Aw>
void spawn(const Executor& ex, Aw&& task) {
  asio::co_spawn(task_executor(ex), std::forward<Aw>(task), [](std::exception_ptr e, auto&&...) {
    if (e) report_panic(e);
  });
}

// Starts a task on task_executor(ex); its result comes through the future.
template <class T>
std::future<T> spawn_future(const Executor& ex, Task<T> task) {
  return asio::co_spawn(task_executor(ex), std::move(task), asio::use_future);
}

// Runs a task from a thread outside the runtime and waits for its result.
template <class T>
T block_on(const Executor& ex, Task<T> task) {
  return spawn_future(ex, std::move(task)).get();
}

namespace detail {

// The initiation of spawn_blocking. A named functor, not a coroutine with a
// capturing lambda: g++ 12 destroys such captures twice.
template <class F>
struct BlockingInit {
  F f;

  template <class Handler>
  void operator()(Handler&& handler) {
    using R = std::invoke_result_t<F&>;
    auto ex = asio::get_associated_executor(handler);
    BlockingPool& pool = blocking_pool_of(ex);
    auto work = asio::make_work_guard(ex);
    bool queued =
        pool.submit([h = std::forward<Handler>(handler), job = std::move(f), work = std::move(work)]() mutable {
          std::exception_ptr err;
          auto hex = asio::get_associated_executor(h);
          if constexpr (std::is_void_v<R>) {
            try {
              job();
            } catch (...) {
              err = std::current_exception();
            }
            asio::post(hex, [h = std::move(h), err]() mutable { std::move(h)(err); });
          } else {
            std::optional<R> out;
            try {
              out.emplace(job());
            } catch (...) {
              err = std::current_exception();
            }
            asio::post(hex, [h = std::move(h), err, out = std::move(out)]() mutable {
              if (out) {
                std::move(h)(err, std::move(*out));
              } else {
                std::move(h)(err, R{});
              }
            });
          }
        });
    if (!queued) throw std::runtime_error("blocking pool is shut down");
  }
};

template <class R>
struct BlockingSig {
  using type = void(std::exception_ptr, R);
};
template <>
struct BlockingSig<void> {
  using type = void(std::exception_ptr);
};

}  // namespace detail

// Runs f on the blocking pool of the caller's io_context and resumes with its
// result on the caller's executor. The job itself cannot be cancelled once
// started. A non-void result must be default-constructible (used only when f
// throws, and then the exception is rethrown instead).
//
// g++ 12 copies a lambda temporary written inside a co_await expression into
// the coroutine frame and destroys it twice. A job whose captures own
// resources must therefore be a named variable: it is moved from.
//   auto job = [path] { return read(path); };
//   auto r = co_await spawn_blocking(job);
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
requires(std::is_lvalue_reference_v<F> ||
         std::is_trivially_destructible_v<std::decay_t<F>>) auto spawn_blocking(F&& f) {
  return asio::async_initiate<decltype(asio::use_awaitable), typename detail::BlockingSig<R>::type>(
      detail::BlockingInit<std::decay_t<F>>{std::move(f)}, asio::use_awaitable);
}

}  // namespace zavc::core
