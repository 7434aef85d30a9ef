// Threads with one owner: a session or a device starts its threads into its
// group, and ending the group asks them to stop and waits for them, so no
// thread outlives the object whose state it uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/panic.hpp"

namespace zavc::core {

// Starts a named std::jthread running f(stop_token); escaped exceptions go
// to the panic hook. Throws std::system_error when no thread can start.
template <class F>
std::jthread named_jthread(std::string name, F&& f) {
  return std::jthread([name = std::move(name), f = std::forward<F>(f)](std::stop_token stop) mutable {
    set_thread_name(name);
    try {
      f(std::move(stop));
    } catch (...) {
      report_panic(std::current_exception());
    }
  });
}

// Sleeps for d unless stop is requested first; false when it was.
template <class Rep, class Period>
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::duration<Rep, Period> d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { stop_and_join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts f(stop_token) as the named thread. Fails once the group has
  // ended (its owner is going) or when the system has no thread for it.
  template <class F>
  Result<void> start(std::string name, F&& f) {
    std::lock_guard lock(mutex_);
    if (ended_) return fail("поток не запустился: владелец уже закрыт");
    try {
      threads_.push_back(named_jthread(std::move(name), std::forward<F>(f)));
    } catch (const std::system_error& e) {
      return fail(errno_error("поток не запустился", e.code().value()));
    }
    return {};
  }

  // Asks every thread to stop; they end at their next look at the token.
  void request_stop();
  // Asks every thread to stop and waits for each; later starts fail. A
  // thread of the group that ends its own group is not waited for: it is on
  // its way out and owns what its body captured.
  void stop_and_join();
  // Threads started and not yet joined.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::jthread> threads_;
  bool ended_ = false;
};

}  // namespace zavc::core
