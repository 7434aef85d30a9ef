/*
 * Lets coroutines wait for a signal, each on its own channel, and wakes one or all of them.
 */
#include "zavc/core/sync.hpp"

namespace zavc::core {
namespace detail {

asio::awaitable<void> wait_on(WaitSet::Waiter w, std::mutex& m, WaitSet& set) {
  auto [ec, unused] = co_await w->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) {
    {
      std::lock_guard lock(m);
      // A cancelled waiter leaves the set, so a later wake_one isn't spent on it.
      set.remove(w);
    }
    throw asio::system_error(ec);
  }
}

}  // namespace detail

void Notify::notify_one() {
  std::lock_guard lock(mutex_);
  // At most one permit is kept: three calls with nobody waiting let a single wait() through.
  if (!waiters_.wake_one()) permit_ = true;
}

void Notify::notify_waiters() {
  std::lock_guard lock(mutex_);
  waiters_.wake_all();
}

asio::awaitable<void> Notify::wait() {
  auto ex = co_await asio::this_coro::executor;
  detail::WaitSet::Waiter waiter;
  {
    std::lock_guard lock(mutex_);
    if (permit_) {
      permit_ = false;
      co_return;
    }
    waiter = waiters_.add(ex);
  }
  co_await detail::wait_on(waiter, mutex_, waiters_);
}

}  // namespace zavc::core
