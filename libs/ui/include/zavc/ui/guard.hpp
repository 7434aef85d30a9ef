// State of a UI controller behind a re-entry guard: a handler that runs while
// the state is already in use (a nested call from inside a handler) is
// skipped and logged instead of touching the state twice.
//
// One busy mark does what shared and exclusive holds would: the controllers
// keep their window and hooks outside the guarded record, so getting them
// needs no hold and never fails, and every access to the record runs to its
// end without calling out. The only overlap left is a nested access from
// inside a handler, and that one is skipped whether it reads or writes.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace zavc::ui {

namespace detail {
// `at`: the skipped access, logged as the line's field "at".
void log_reentry(const std::string& target, const std::string& name, const std::source_location& at);
}  // namespace detail

template <class T>
class Guarded {
 public:
  // name: what the log line calls the state ("состояние звонка").
  template <class... A>
  Guarded(std::string log_target, std::string name, A&&... args)
      : target_(std::move(log_target)), name_(std::move(name)), value_(std::forward<A>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  bool busy() const { return busy_; }

  // Runs f(state). When the state is busy, logs "<name> уже занято — повторный
  // вход пропущен" with the skipped access's place (file:line:column) and
  // returns false (or an empty optional for a result).
  template <class F>
  auto with(F&& f, std::source_location at = std::source_location::current()) {
    using R = std::invoke_result_t<F, T&>;
    if (busy_) {
      detail::log_reentry(target_, name_, at);
      if constexpr (std::is_void_v<R>) {
        return false;
      } else {
        return std::optional<R>();
      }
    }
    Busy mark(busy_);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(value_);
      return true;
    } else {
      return std::optional<R>(std::forward<F>(f)(value_));
    }
  }

 private:
  struct Busy {
    explicit Busy(bool& b) : flag(b) { flag = true; }
    ~Busy() { flag = false; }
    bool& flag;
  };

  std::string target_;
  std::string name_;
  bool busy_ = false;
  T value_;
};

}  // namespace zavc::ui
