/*
 * Stops a group of threads; stop_and_join empties the list under the mutex but joins unlocked, so
 * an ending thread can still take it.
 */
#include "zavc/core/threads.hpp"

namespace zavc::core {

void ThreadGroup::request_stop() {
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) t.request_stop();
}

void ThreadGroup::stop_and_join() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  for (auto& t : threads) {
    // A thread cannot join itself, so a member calling this is let go.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

std::size_t ThreadGroup::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace zavc::core
