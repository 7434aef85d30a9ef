// Error propagation inside coroutines returning Task<Result<...>>: the
// co_await/co_return forms of ZAVC_ASSIGN_OR_RETURN.
#pragma once

#include "zavc/core/error.hpp"

#define ZAVC_CO_ASSIGN_IMPL(tmp, lhs, expr)                      \
  auto tmp = co_await (expr);                                    \
  if (!tmp) co_return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
// ZAVC_CO_ASSIGN(auto x, read_u32(s)); inside a coroutine.
#define ZAVC_CO_ASSIGN(lhs, expr) ZAVC_CO_ASSIGN_IMPL(ZAVC_CONCAT(zavc_co_r_, __LINE__), lhs, expr)
