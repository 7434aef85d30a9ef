/*
 * Runs blocking jobs on a pool that grows on demand, and coroutine work on a fixed set of threads
 * sharing one io_context. Runtime stops and joins its io threads first and shuts the blocking pool
 * down after them.
 */
#include "zavc/core/runtime.hpp"

#include <typeinfo>

namespace zavc::core {

BlockingPool::BlockingPool(std::size_t max_threads, std::string thread_name, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads), thread_name_(std::move(thread_name)), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // A notified worker counts as idle until it wakes, so the queue length is compared, not just
  // idle_ with zero. With one idle worker a first job starts no thread (1 > 1 is false); a second
  // one queued before it wakes does (2 > 1).
  if (jobs_.size() > idle_ && live_ < max_threads_) {
    // Counted before the thread runs, so shutdown can't see zero while a worker is still starting.
    ++live_;
    std::thread(&BlockingPool::worker, this).detach();
  }
  cv_.notify_one();
  return true;
}

// Threads are detached: an idle one leaves after the timeout and frees its
// stack at once; shutdown waits for the live count to reach zero.
void BlockingPool::worker() {
  set_thread_name(thread_name_);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked at before stopping_, so jobs accepted before shutdown still run.
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // An exception leaving the thread's function would end the whole process.
        report_panic(std::current_exception());
      }
      job = nullptr;  // destroy captures before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool got = cv_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    // False means the timeout passed with nothing queued and no shutdown.
    if (!got) break;
  }
  --live_;
  cv_.notify_all();
}

void BlockingPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return live_ == 0; });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

BlockingPool& blocking_pool_of(const Executor& ex) {
  auto& ctx = asio::query(ex, asio::execution::context);
  return asio::use_service<BlockingService>(ctx).pool();
}

// By type name: asio 1.22's any_executor::target() casts without checking.
bool is_strand(const Executor& ex) {
  const std::type_info& type = ex.target_type();
  return type == typeid(asio::strand<asio::io_context::executor_type>) || type == typeid(asio::strand<Executor>);
}

Executor task_executor(const Executor& ex) {
  if (is_strand(ex)) return ex;
  return asio::make_strand(ex);
}

Runtime::Runtime(int workers, std::string worker_name) : io_(workers) {
  // Without this work guard io_.run() would return as soon as it had nothing to do.
  work_.emplace(io_.get_executor());
  for (int i = 0; i < workers; ++i) {
    workers_.push_back(named_thread(worker_name, [this] { io_.run(); }));
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  // Lets the destructor follow an explicit shutdown without doing the work twice.
  if (stopped_.exchange(true)) return;
  work_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  blocking().shutdown();
}

void Runtime::flush() {
  block_on(executor(), []() -> Task<void> { co_return; }());
}

}  // namespace zavc::core
