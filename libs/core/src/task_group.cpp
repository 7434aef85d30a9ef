#include "zavc/core/task_group.hpp"

#include <system_error>
#include <vector>

namespace zavc::core {

void TaskGroup::State::done(std::uint64_t id) {
  bool empty = false;
  {
    std::lock_guard lock(mutex);
    tasks.erase(id);
    empty = tasks.empty();
  }
  if (!empty) return;
  idle_cv.notify_all();
  idle.notify_waiters();
  // Kept for a waiter between its look at the count and its wait.
  idle.notify_one();
}

bool TaskGroup::is_cancellation(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& err) {
    return err.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void TaskGroup::cancel() {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(s_->mutex);
    s_->cancelled = true;
    for (const auto& [id, e] : s_->tasks) entries.push_back(e);
  }
  // A signal is emitted only on its task's executor.
  for (auto& e : entries) {
    asio::post(e.strand, [signal = e.signal] { signal->emit(asio::cancellation_type::terminal); });
  }
}

Task<void> TaskGroup::wait() {
  auto s = s_;
  for (;;) {
    {
      std::lock_guard lock(s->mutex);
      if (s->tasks.empty()) co_return;
    }
    co_await s->idle.wait();
  }
}

bool TaskGroup::wait_blocking(std::chrono::milliseconds limit) {
  std::unique_lock lock(s_->mutex);
  return s_->idle_cv.wait_for(lock, limit, [&] { return s_->tasks.empty(); });
}

std::size_t TaskGroup::size() const {
  std::lock_guard lock(s_->mutex);
  return s_->tasks.size();
}

}  // namespace zavc::core
