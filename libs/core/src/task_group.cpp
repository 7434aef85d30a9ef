#include "zavc/core/task_group.hpp"

#include <algorithm>
#include <asio/experimental/channel_error.hpp>
#include <system_error>
#include <vector>

namespace zavc::core {

// Groups with tasks on one execution context; its shutdown makes them
// forget those tasks, so a group that ends later never posts to a context
// that is gone.
class TaskGroup::ContextWatch : public asio::execution_context::service {
 public:
  using key_type = ContextWatch;
  inline static asio::execution_context::id id;
  explicit ContextWatch(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  void add(const std::shared_ptr<State>& s) {
    std::lock_guard lock(mutex_);
    std::erase_if(groups_, [](const std::weak_ptr<State>& g) { return g.expired(); });
    groups_.push_back(s);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<State>> groups;
    {
      std::lock_guard lock(mutex_);
      groups.swap(groups_);
    }
    for (auto& g : groups) {
      if (auto s = g.lock()) s->forget(this);
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<State>> groups_;
};

TaskGroup::ContextWatch* TaskGroup::watch(const Executor& strand) {
  auto& w = asio::use_service<ContextWatch>(asio::query(strand, asio::execution::context));
  if (std::find(s_->watched.begin(), s_->watched.end(), &w) == s_->watched.end()) {
    w.add(s_);
    s_->watched.push_back(&w);
  }
  return &w;
}

void TaskGroup::State::forget(const ContextWatch* context) {
  bool empty = false;
  {
    std::lock_guard lock(mutex);
    std::erase_if(tasks, [&](const auto& t) { return t.second.context == context; });
    std::erase(watched, context);
    empty = tasks.empty();
  }
  if (!empty) return;
  idle_cv.notify_all();
  idle.notify_waiters();
  idle.notify_one();
}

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
    // A cancelled wait on a channel (a notify, a one-shot) ends with the
    // channel's own code, not operation_aborted.
    return err.code() == asio::error::operation_aborted || err.code() == asio::experimental::error::channel_cancelled;
  } catch (const asio::multiple_exceptions& err) {
    // Both branches of `||` or `&&` cancelled together.
    return is_cancellation(err.first_exception());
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
