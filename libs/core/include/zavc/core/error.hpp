// Error values: a Russian text for the user, an optional machine-readable kind
// and a chain of causes, printed as "text: cause: cause". A cause that came
// from the system keeps the system's own words beside the Russian ones, for
// the log.
#pragma once

#include "zavc/core/compat.hpp"
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace zavc {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, Error cause)
      : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // An error with a kind from a protocol or format enum; the enum's own
  // text is given by the caller so the kind and the words travel together.
  template <class E>
  requires std::is_enum_v<E> Error(E kind, std::string text)
      : text_(std::move(text)), domain_(domain_of<E>()), value_(static_cast<long>(kind)) {}

  template <class E>
  requires std::is_enum_v<E> Error(E kind, std::string text, Error cause) : Error(kind, std::move(text)) {
    cause_ = std::make_shared<const Error>(std::move(cause));
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }
  // The system's own words behind this link's text ("EPERM: Operation not
  // permitted"); empty for the program's own errors.
  const std::string& raw() const { return raw_; }
  Error with_raw(std::string raw) && {
    raw_ = std::move(raw);
    return std::move(*this);
  }

  // Wraps this error as the cause of a new outer error.
  Error context(std::string outer) const& { return Error(std::move(outer), *this); }
  Error context(std::string outer) && { return Error(std::move(outer), std::move(*this)); }

  // The whole chain: "text: cause: cause".
  std::string full() const;
  // The chain as the log keeps it: each link with the system's words after
  // it in brackets ("не открыть: нет доступа (EACCES: Permission denied)").
  std::string logged() const;

  // The first kind of type E in the chain, outermost first.
  template <class E>
  requires std::is_enum_v<E> std::optional<E> kind()
  const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->domain_ == domain_of<E>()) return static_cast<E>(e->value_);
    }
    return std::nullopt;
  }

  template <class E>
  requires std::is_enum_v<E>
  bool is(E k) const {
    auto got = kind<E>();
    return got && *got == k;
  }

 private:
  template <class E>
  static const void* domain_of() {
    static const char tag = 0;
    return &tag;
  }

  std::string text_;
  std::string raw_;
  std::shared_ptr<const Error> cause_;
  const void* domain_ = nullptr;
  long value_ = 0;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }
template <class E>
requires std::is_enum_v<E> std::unexpected<Error> fail(E kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}

// The system's reason for an errno value or an error code as an error: its
// text in Russian (core::system_text), the system's own words kept as raw.
Error system_reason(int err);
Error system_reason(const std::error_code& ec);
// The same for a getaddrinfo() code (EAI_*, err with EAI_SYSTEM).
Error resolver_reason(int gai_code, int err = 0);

// An error from errno with the system's reason as the cause.
Error errno_error(std::string text, int err);

}  // namespace zavc

// Propagates an error out of a function returning Result<...>.
#define ZAVC_TRY(expr)                                                          \
  do {                                                                          \
    auto&& zavc_try_r_ = (expr);                                                \
    if (!zavc_try_r_) return ::std::unexpected(std::move(zavc_try_r_).error()); \
  } while (0)

#define ZAVC_CONCAT_INNER(a, b) a##b
#define ZAVC_CONCAT(a, b) ZAVC_CONCAT_INNER(a, b)
#define ZAVC_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)            \
  auto tmp = (expr);                                          \
  if (!tmp) return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
// ZAVC_ASSIGN_OR_RETURN(auto x, f()); binds x to f()'s value or returns its error.
#define ZAVC_ASSIGN_OR_RETURN(lhs, expr) ZAVC_ASSIGN_OR_RETURN_IMPL(ZAVC_CONCAT(zavc_r_, __LINE__), lhs, expr)

// The coroutine forms, for Task<Result<...>> bodies:
//   ZAVC_CO_TRY(co_await write(s, x));          propagates an error
//   ZAVC_CO_ASSIGN(auto n, read_u32(s));         awaits, binds or propagates
#define ZAVC_CO_TRY(expr)                                                                \
  do {                                                                                   \
    auto&& zavc_co_try_r_ = (expr);                                                      \
    if (!zavc_co_try_r_) co_return ::std::unexpected(std::move(zavc_co_try_r_).error()); \
  } while (0)
#define ZAVC_CO_ASSIGN_IMPL(tmp, lhs, expr)                      \
  auto tmp = co_await (expr);                                    \
  if (!tmp) co_return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
#define ZAVC_CO_ASSIGN(lhs, expr) ZAVC_CO_ASSIGN_IMPL(ZAVC_CONCAT(zavc_co_r_, __LINE__), lhs, expr)
