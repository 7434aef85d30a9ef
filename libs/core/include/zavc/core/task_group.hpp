// Tasks with one owner: a session or a node spawns the tasks that serve it
// into its group; when the owner ends it cancels the group and awaits it,
// so no task outlives the owner it works for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::core {

class TaskGroup {
 public:
  TaskGroup() : s_(std::make_shared<State>()) {}
  // Cancels what still runs; an owner that can wait awaits wait() first.
  ~TaskGroup() { cancel(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs the task on task_executor(ex) as a member of the group; an escaped
  // exception other than the cancellation goes to the panic hook. False,
  // and the task is dropped unstarted, once the group is cancelled.
  template <class Aw>
  bool spawn(const Executor& ex, Aw&& task) {
    Executor strand = task_executor(ex);
    auto signal = std::make_shared<asio::cancellation_signal>();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->cancelled) return false;
      id = s_->next_id++;
      s_->tasks.emplace(id, Entry{signal, strand, watch(strand)});
    }
    // The member leaves the group when its handler goes: run at the task's
    // end, or destroyed unrun with the task's frame when the runtime stops.
    auto member = std::make_shared<Member>(s_, id);
    asio::co_spawn(strand, std::forward<Aw>(task),
                   asio::bind_cancellation_slot(signal->slot(), [member, signal](std::exception_ptr e, auto&&...) {
                     if (e && !is_cancellation(e)) report_panic(e);
                   }));
    return true;
  }

  // Asks every task to end (terminal cancellation, delivered on its own
  // executor); later spawns are refused.
  void cancel();
  // Resumes once no task of the group runs.
  Task<void> wait();
  // The same for an owner outside the runtime; false when tasks still run
  // after `limit`.
  bool wait_blocking(std::chrono::milliseconds limit);
  std::size_t size() const;

 private:
  class ContextWatch;
  struct Entry {
    std::shared_ptr<asio::cancellation_signal> signal;
    Executor strand;
    ContextWatch* context;  // forgets the entry when the context shuts down
  };
  struct State {
    std::mutex mutex;
    std::condition_variable idle_cv;
    Notify idle;
    std::map<std::uint64_t, Entry> tasks;
    std::uint64_t next_id = 1;
    std::vector<ContextWatch*> watched;  // contexts this group registered with
    bool cancelled = false;
    void done(std::uint64_t id);
    // The context of these entries is shutting down: nothing may be posted
    // to it any more, and its tasks are destroyed with it.
    void forget(const ContextWatch* context);
  };
  struct Member {
    Member(std::shared_ptr<State> s, std::uint64_t id) : s(std::move(s)), id(id) {}
    ~Member() { s->done(id); }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
    std::shared_ptr<State> s;
    std::uint64_t id;
  };
  static bool is_cancellation(std::exception_ptr e);
  ContextWatch* watch(const Executor& strand);  // under s_->mutex

  std::shared_ptr<State> s_;
};

// Runs body(group) with a group of its own; however the body ends
// (returning, failing or cancelled), the group's tasks are cancelled and
// awaited before its result or exception goes on.
template <class F>
auto with_task_group(F body) -> decltype(body(std::declval<TaskGroup&>())) {
  using T = typename decltype(body(std::declval<TaskGroup&>()))::value_type;
  TaskGroup group;
  std::exception_ptr failed;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await body(group);
    } catch (...) {
      failed = std::current_exception();
    }
    group.cancel();
    co_await asio::this_coro::reset_cancellation_state();
    co_await group.wait();
    if (failed) std::rethrow_exception(failed);
  } else {
    std::optional<T> out;
    try {
      out.emplace(co_await body(group));
    } catch (...) {
      failed = std::current_exception();
    }
    group.cancel();
    co_await asio::this_coro::reset_cancellation_state();
    co_await group.wait();
    if (failed) std::rethrow_exception(failed);
    co_return std::move(*out);
  }
}

}  // namespace zavc::core
