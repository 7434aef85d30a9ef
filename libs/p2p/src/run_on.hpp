// Runs a short function on a strand and resumes the awaiting coroutine on
// its own executor with the result.
#pragma once

#include <asio.hpp>

#include <type_traits>

#include "zavc/core/runtime.hpp"

namespace zavc::p2p::detail {

template <class F, class R = std::invoke_result_t<F>>
core::Task<R> run_on(core::Executor strand, F f) {
  // Named, not a temporary of the co_await expression: g++ 12 may destroy
  // such temporaries twice.
  auto init = [strand](auto handler, F fn) mutable {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(strand, [fn = std::move(fn), h = std::move(handler), work = std::move(work)]() mutable {
      R r = fn();
      auto ex = asio::get_associated_executor(h);
      asio::post(ex, [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
    });
  };
  R r = co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(std::move(init), asio::use_awaitable,
                                                                              std::move(f));
  co_return r;
}

}  // namespace zavc::p2p::detail
