// Shared Xlib plumbing: connections that never end the process on an X
// error, an error trap for requests that may fail, and property readers.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::platform::x11 {

// One X connection. Xlib's default handlers exit the process on any error;
// ours log instead, and a lost connection only marks the object dead.
class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens $DISPLAY; the error text names the display.
  static Result<std::unique_ptr<Connection>> open();

  Display* get() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }
  int screen() const { return DefaultScreen(dpy_); }
  bool dead() const { return dead_.load(); }
  Atom atom(const char* name);
  bool has_extension(const char* name);

 private:
  explicit Connection(Display* d);
  static void on_io_error_exit(Display*, void*);

  Display* dpy_;
  std::atomic<bool> dead_{false};
};

// Catches the X errors of this thread's requests while it lives: failed()
// syncs with the server and tells whether any request since construction
// was refused.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed();
  int code() const { return code_; }

 private:
  friend int on_x_error(Display*, XErrorEvent*);
  Display* dpy_;
  ErrorTrap* outer_;
  int code_ = 0;
};

// Property readers; nothing when the property is absent or of another type.
std::optional<std::vector<unsigned long>> card32_list(Display* d, Window w, Atom prop, Atom type);
std::optional<std::string> string_prop(Display* d, Window w, Atom prop, Atom type);
std::vector<Atom> atom_list(Display* d, Window w, Atom prop);

// The process-wide connection for short queries (displays, windows),
// opened on first use and again after it was lost. The lock is held for the
// whole call of fn, so queries from several threads never interleave.
template <class F>
auto with_query_connection(F&& fn) -> Result<decltype(fn(std::declval<Connection&>()))>;

Result<Connection*> query_connection_locked(std::unique_lock<std::mutex>& lock);

template <class F>
auto with_query_connection(F&& fn) -> Result<decltype(fn(std::declval<Connection&>()))> {
  std::unique_lock<std::mutex> lock;
  ZAVC_ASSIGN_OR_RETURN(Connection * c, query_connection_locked(lock));
  if constexpr (std::is_void_v<decltype(fn(*c))>) {
    fn(*c);
    return {};
  } else {
    return fn(*c);
  }
}

}  // namespace zavc::platform::x11
