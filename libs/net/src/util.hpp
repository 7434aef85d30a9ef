// Small helpers shared by the network modules.
#pragma once

#include <string_view>
#include <type_traits>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::net::detail {

// A URL with a scheme and a host, without white space or control bytes.
inline bool url_parses(std::string_view url) {
  auto pos = url.find("://");
  if (pos == std::string_view::npos || pos == 0) return false;
  for (char c : url.substr(0, pos)) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  auto rest = url.substr(pos + 3);
  if (rest.substr(0, rest.find_first_of("/?#")).empty()) return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  return true;
}

// A branch of an awaitable "||" that never completes by itself.
inline core::Task<void> wait_forever() {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex, asio::steady_timer::duration::max());
  co_await t.async_wait(asio::use_awaitable);
}

// Runs `job` on the blocking pool and hands its result to `tx` (dropped
// unsent when the job throws or the pool is shut down). No task waits for
// the job, so a caller that gives up returns at once; the pool, joined with
// the runtime, owns it.
template <class Job, class R = std::invoke_result_t<Job&>>
void run_blocking(const core::Executor& ex, Job job, typename core::Oneshot<R>::Sender tx) {
  core::blocking_pool_of(ex).submit([job = std::move(job), tx = std::move(tx)]() mutable {
    try {
      tx.send(job());
    } catch (...) {
    }
  });
}

}  // namespace zavc::net::detail
