// Small synchronisation primitives for coroutines on the runtime; all of them
// may be signalled from any thread, and every wait is cancellation-safe.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zavc::core {

namespace detail {

// A bool payload: asio 1.22 cannot instantiate a channel of void(error_code).
using WakeChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// Marks the shutdown of an execution context. Asio shuts its services down
// before it destroys the handlers still queued, and a channel whose service
// is down must not be sent to: a coroutine frame destroyed at that point
// (its guards dropping a Oneshot sender, say) would wake a receive the
// service has already thrown away.
class ShutdownWatch : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  explicit ShutdownWatch(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}
  bool down() const { return down_.load(std::memory_order_acquire); }

 private:
  void shutdown() override { down_.store(true, std::memory_order_release); }
  std::atomic<bool> down_{false};
};

// Waiters of one primitive; every method is called under the owner's lock.
// A waiter whose context is shutting down is dropped, never woken.
class WaitSet {
 public:
  using Waiter = std::shared_ptr<WakeChannel>;
  Waiter add(const asio::any_io_executor& ex) {
    auto& watch = asio::use_service<ShutdownWatch>(asio::query(ex, asio::execution::context));
    auto w = std::make_shared<WakeChannel>(ex, 1);
    waiters_.push_back(Entry{w, &watch});
    return w;
  }
  void remove(const Waiter& w) {
    waiters_.remove_if([&](const Entry& e) { return e.waiter == w; });
  }
  bool wake_one() {
    while (!waiters_.empty()) {
      Entry e = waiters_.front();
      waiters_.pop_front();
      if (!e.watch->down() && e.waiter->try_send(asio::error_code{}, true)) return true;
    }
    return false;
  }
  void wake_all() {
    for (auto& e : waiters_) {
      if (!e.watch->down()) e.waiter->try_send(asio::error_code{}, true);
    }
    waiters_.clear();
  }

 private:
  struct Entry {
    Waiter waiter;
    const ShutdownWatch* watch;
  };
  std::list<Entry> waiters_;
};

// Waits on a registered waiter; on cancellation removes it and rethrows.
asio::awaitable<void> wait_on(WaitSet::Waiter w, std::mutex& m, WaitSet& set);

}  // namespace detail

// A wake-up signal. notify_one wakes one waiter, or is kept for the next wait
// when nobody waits; notify_waiters wakes everyone waiting now.
class Notify {
 public:
  void notify_one();
  void notify_waiters();
  asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  detail::WaitSet waiters_;
  bool permit_ = false;
};

// The latest value with change notification. A change made while a receiver
// is not waiting is still seen by its next changed().
template <class T>
class Watch : public std::enable_shared_from_this<Watch<T>> {
 public:
  explicit Watch(T initial) : value_(std::move(initial)) {}

  void send(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
    ++version_;
    waiters_.wake_all();
  }
  // Changes the value in place; notifies when f returns true.
  template <class F>
  void modify(F&& f) {
    std::lock_guard lock(mutex_);
    if (f(value_)) {
      ++version_;
      waiters_.wake_all();
    }
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  // No more changes will come; waiting receivers return false.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiters_.wake_all();
  }

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Watch> w) : w_(std::move(w)), seen_(w_->version()) {}
    T get() const { return w_->get(); }
    // Returns the value and marks it seen.
    T get_and_update() {
      std::lock_guard lock(w_->mutex_);
      seen_ = w_->version_;
      return w_->value_;
    }
    bool has_changed() const { return w_->version() != seen_; }
    // Waits for a version newer than the last seen; false once closed.
    asio::awaitable<bool> changed() {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        detail::WaitSet::Waiter waiter;
        {
          std::lock_guard lock(w_->mutex_);
          if (w_->version_ != seen_) {
            seen_ = w_->version_;
            co_return true;
          }
          if (w_->closed_) co_return false;
          waiter = w_->waiters_.add(ex);
        }
        co_await detail::wait_on(waiter, w_->mutex_, w_->waiters_);
      }
    }

   private:
    std::shared_ptr<Watch> w_;
    std::uint64_t seen_ = 0;
  };

  Receiver subscribe() { return Receiver(this->shared_from_this()); }

 private:
  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  detail::WaitSet waiters_;
};

template <class T>
std::shared_ptr<Watch<T>> make_watch(T initial) {
  return std::make_shared<Watch<T>>(std::move(initial));
}

// A single value handed from one side to the other. The receiver learns when
// the sender went away without sending.
template <class T>
class Oneshot {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    detail::WaitSet waiters;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Sender() { drop(); }
    // False when the receiver is gone or a value was already sent.
    bool send(T v) {
      if (!s_) return false;
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_gone || s_->value || s_->sender_gone) return false;
      s_->value.emplace(std::move(v));
      s_->sender_gone = true;
      s_->waiters.wake_all();
      return true;
    }
    bool is_closed() const {
      if (!s_) return true;
      std::lock_guard lock(s_->mutex);
      return s_->receiver_gone;
    }

   private:
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->sender_gone = true;
      s_->waiters.wake_all();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { drop(); }
    // The value, or nullopt when the sender went away without one.
    asio::awaitable<std::optional<T>> recv() {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        detail::WaitSet::Waiter waiter;
        {
          std::lock_guard lock(s_->mutex);
          if (s_->value) {
            std::optional<T> v = std::move(s_->value);
            s_->value.reset();
            co_return v;
          }
          if (s_->sender_gone) co_return std::nullopt;
          waiter = s_->waiters.add(ex);
        }
        co_await detail::wait_on(waiter, s_->mutex, s_->waiters);
      }
    }
    // Non-blocking: the value if it is there.
    std::optional<T> try_recv() {
      std::lock_guard lock(s_->mutex);
      std::optional<T> v = std::move(s_->value);
      s_->value.reset();
      return v;
    }

   private:
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->receiver_gone = true;
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

// An unbounded multi-producer queue with one consuming coroutine at a time.
template <class T>
class MpscQueue {
 public:
  // False once closed.
  bool push(T v) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(v));
    waiters_.wake_one();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiters_.wake_all();
  }
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }
  // The next item; nullopt when closed and drained.
  asio::awaitable<std::optional<T>> pop() {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      detail::WaitSet::Waiter waiter;
      {
        std::lock_guard lock(mutex_);
        if (!items_.empty()) {
          T v = std::move(items_.front());
          items_.pop_front();
          co_return v;
        }
        if (closed_) co_return std::nullopt;
        waiter = waiters_.add(ex);
      }
      co_await detail::wait_on(waiter, mutex_, waiters_);
    }
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  detail::WaitSet waiters_;
};

// A bounded channel: senders wait for room, try_send fails when full.
template <class T>
class BoundedChannel {
 public:
  BoundedChannel(const asio::any_io_executor& ex, std::size_t capacity) : ch_(ex, capacity) {}
  bool try_send(T v) { return ch_.try_send(asio::error_code{}, std::move(v)); }
  // False when the channel is closed.
  asio::awaitable<bool> send(T v) {
    auto [ec] =
        co_await ch_.async_send(asio::error_code{}, std::move(v), asio::experimental::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
  // nullopt when closed.
  asio::awaitable<std::optional<T>> recv() {
    auto [ec, v] = co_await ch_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
      co_return std::nullopt;
    }
    co_return std::move(v);
  }
  void close() { ch_.close(); }
  bool is_open() const { return ch_.is_open(); }

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, T)> ch_;
};

}  // namespace zavc::core
