// Thread names and the panic path: an escaped exception or a fatal signal on
// any thread is reported through one hook instead of vanishing.
#pragma once

#include <exception>
#include <functional>
#include "zavc/core/compat.hpp"
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace zavc::core {

// Names the calling thread (pthread name cut to 15 bytes; the full name is
// kept for crash lines).
void set_thread_name(std::string_view name);
// The given name; "main" for the main thread; "?" for an unnamed thread.
std::string thread_name();
// Records the calling thread as the main thread.
void mark_main_thread();

// The exception type of a deliberate panic; carries where it was raised.
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& what, std::source_location at = std::source_location::current())
      : std::runtime_error(what), at_(at) {}
  const std::source_location& where() const { return at_; }

 private:
  std::source_location at_;
};

struct PanicInfo {
  std::string thread;
  std::string at;    // "file:line", or "?"
  std::string what;  // the message, or "?"
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the process's panic hook; without one a panic prints a line to stderr.
void set_panic_hook(PanicHook hook);

// Describes the exception in flight (or the given one) and calls the hook.
void report_panic(std::exception_ptr e);
PanicInfo describe_panic(std::exception_ptr e);

// Starts a named thread whose escaped exceptions go to the panic hook.
template <class F>
std::thread named_thread(std::string name, F&& f) {
  return std::thread([name = std::move(name), f = std::forward<F>(f)]() mutable {
    set_thread_name(name);
    try {
      f();
    } catch (...) {
      report_panic(std::current_exception());
    }
  });
}

}  // namespace zavc::core
