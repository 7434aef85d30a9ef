// A channel between named threads and the runtime. Senders on any thread or
// coroutine; one receiver, on a plain thread (blocking, with a deadline) or
// in a coroutine. The receiver sees the end once every Sender is gone and the
// queue is drained; senders see it once the Receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "zavc/core/sync.hpp"

namespace zavc::core {

enum class RecvStatus { Received, TimedOut, Closed };

template <class T>
class ThreadChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable_any readable;
    std::condition_variable_any writable;
    std::deque<T> items;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_gone = false;
    detail::WaitSet waiters;  // a coroutine receiver

    bool full() const { return capacity != 0 && items.size() >= capacity; }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& o) : s_(o.s_) {
      if (s_) {
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
      }
    }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Sender() { drop(); }

    // Waits while a bounded channel is full; false once the receiver is gone.
    bool send(T v) {
      if (!s_) return false;
      std::unique_lock lock(s_->mutex);
      s_->writable.wait(lock, [&] { return s_->receiver_gone || !s_->full(); });
      if (s_->receiver_gone) return false;
      push_locked(std::move(v));
      return true;
    }
    // The same, giving up when stop is requested.
    bool send(T v, const std::stop_token& stop) {
      if (!s_) return false;
      std::unique_lock lock(s_->mutex);
      if (!s_->writable.wait(lock, stop, [&] { return s_->receiver_gone || !s_->full(); })) return false;
      if (s_->receiver_gone) return false;
      push_locked(std::move(v));
      return true;
    }
    // False when the receiver is gone or a bounded channel is full.
    bool try_send(T v) {
      if (!s_) return false;
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_gone || s_->full()) return false;
      push_locked(std::move(v));
      return true;
    }
    bool is_closed() const {
      if (!s_) return true;
      std::lock_guard lock(s_->mutex);
      return s_->receiver_gone;
    }
    explicit operator bool() const { return s_ != nullptr; }

   private:
    friend class ThreadChannel;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    void push_locked(T v) {
      s_->items.push_back(std::move(v));
      s_->readable.notify_one();
      s_->waiters.wake_one();
    }
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      if (--s_->senders == 0) {
        s_->readable.notify_all();
        s_->waiters.wake_all();
      }
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { drop(); }

    // The next item; nullopt once every sender is gone and the queue is empty.
    std::optional<T> recv() {
      std::unique_lock lock(s_->mutex);
      s_->readable.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
      return pop_locked();
    }
    // The same, ending with nullopt when stop is requested.
    std::optional<T> recv(const std::stop_token& stop) {
      std::unique_lock lock(s_->mutex);
      if (!s_->readable.wait(lock, stop, [&] { return !s_->items.empty() || s_->senders == 0; })) return std::nullopt;
      return pop_locked();
    }
    // Waits for an item until the deadline; a stop request reads as Closed.
    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, T& out, const std::stop_token& stop) {
      std::unique_lock lock(s_->mutex);
      if (!s_->readable.wait_until(lock, stop, deadline, [&] { return !s_->items.empty() || s_->senders == 0; })) {
        return stop.stop_requested() ? RecvStatus::Closed : RecvStatus::TimedOut;
      }
      auto v = pop_locked();
      if (!v) return RecvStatus::Closed;
      out = std::move(*v);
      return RecvStatus::Received;
    }
    // Waits for an item until the deadline.
    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, T& out) {
      std::unique_lock lock(s_->mutex);
      if (!s_->readable.wait_until(lock, deadline, [&] { return !s_->items.empty() || s_->senders == 0; })) {
        return RecvStatus::TimedOut;
      }
      auto v = pop_locked();
      if (!v) return RecvStatus::Closed;
      out = std::move(*v);
      return RecvStatus::Received;
    }
    std::optional<T> try_recv() {
      std::lock_guard lock(s_->mutex);
      return pop_locked();
    }
    // The coroutine form of recv().
    asio::awaitable<std::optional<T>> recv_async() {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        detail::WaitSet::Waiter waiter;
        {
          std::lock_guard lock(s_->mutex);
          if (!s_->items.empty() || s_->senders == 0) co_return pop_locked();
          waiter = s_->waiters.add(ex);
        }
        co_await detail::wait_on(waiter, s_->mutex, s_->waiters);
      }
    }
    // Items waiting now.
    std::size_t size() const {
      std::lock_guard lock(s_->mutex);
      return s_->items.size();
    }
    // Every sender is gone (items may still wait).
    bool senders_gone() const {
      std::lock_guard lock(s_->mutex);
      return s_->senders == 0;
    }

   private:
    friend class ThreadChannel;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::optional<T> pop_locked() {
      if (s_->items.empty()) return std::nullopt;
      T v = std::move(s_->items.front());
      s_->items.pop_front();
      s_->writable.notify_one();
      return v;
    }
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->receiver_gone = true;
      s_->items.clear();
      s_->writable.notify_all();
    }
    std::shared_ptr<State> s_;
  };

  // capacity 0: unbounded.
  static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
    auto s = std::make_shared<State>();
    s->capacity = capacity;
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace zavc::core
