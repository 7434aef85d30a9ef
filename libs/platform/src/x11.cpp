#include "x11.hpp"

#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>

#include "zavc/core/log.hpp"

namespace zavc::platform::x11 {
namespace {

constexpr const char* k_log = "zavlink_poc::platform::macos";

thread_local ErrorTrap* t_trap = nullptr;

int on_io_error(Display*) {
  ZLOG_WARN(k_log, "связь с X-сервером потеряна");
  return 0;
}

std::once_flag g_handlers_once;

}  // namespace

int on_x_error(Display* d, XErrorEvent* e) {
  for (ErrorTrap* t = t_trap; t != nullptr; t = t->outer_) {
    if (t->dpy_ == d) {
      if (t->code_ == 0) t->code_ = e->error_code;
      return 0;
    }
  }
  ZLOG_DEBUG(k_log, "X: запрос отклонён", log::kv("code", static_cast<int>(e->error_code)),
             log::kv("request", static_cast<int>(e->request_code)), log::kv("minor", static_cast<int>(e->minor_code)));
  return 0;
}

Connection::Connection(Display* d) : dpy_(d) { XSetIOErrorExitHandler(d, &Connection::on_io_error_exit, this); }

Connection::~Connection() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

void Connection::on_io_error_exit(Display*, void* self) {
  // Returning keeps the process alive; the connection stays unusable.
  static_cast<Connection*>(self)->dead_.store(true);
}

Result<std::unique_ptr<Connection>> Connection::open() {
  std::call_once(g_handlers_once, [] {
    XInitThreads();
    XSetErrorHandler(&on_x_error);
    XSetIOErrorHandler(&on_io_error);
  });
  const char* name = std::getenv("DISPLAY");
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    return fail("не открыть дисплей X «" + std::string(name != nullptr ? name : "") + "»");
  }
  return std::unique_ptr<Connection>(new Connection(d));
}

Atom Connection::atom(const char* name) { return XInternAtom(dpy_, name, False); }

bool Connection::has_extension(const char* name) {
  int op = 0, ev = 0, err = 0;
  return XQueryExtension(dpy_, name, &op, &ev, &err) != 0;
}

ErrorTrap::ErrorTrap(Display* d) : dpy_(d), outer_(t_trap) { t_trap = this; }

ErrorTrap::~ErrorTrap() {
  XSync(dpy_, False);
  t_trap = outer_;
}

bool ErrorTrap::failed() {
  XSync(dpy_, False);
  return code_ != 0;
}

namespace {

struct PropData {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~PropData() {
    if (data != nullptr) XFree(data);
  }
};

bool read_prop(Display* d, Window w, Atom prop, Atom type, PropData& out) {
  ErrorTrap trap(d);
  unsigned long after = 0;
  int st =
      XGetWindowProperty(d, w, prop, 0, 1 << 20, False, type, &out.type, &out.format, &out.count, &after, &out.data);
  if (st != Success || trap.failed() || out.data == nullptr) return false;
  return type == AnyPropertyType || out.type == type;
}

}  // namespace

std::optional<std::vector<unsigned long>> card32_list(Display* d, Window w, Atom prop, Atom type) {
  PropData p;
  if (!read_prop(d, w, prop, type, p) || p.format != 32) return std::nullopt;
  // Format-32 data comes as an array of long, whatever the width of long.
  const auto* v = reinterpret_cast<const unsigned long*>(p.data);
  return std::vector<unsigned long>(v, v + p.count);
}

std::optional<std::string> string_prop(Display* d, Window w, Atom prop, Atom type) {
  PropData p;
  if (!read_prop(d, w, prop, type, p) || p.format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p.data), p.count);
}

std::vector<Atom> atom_list(Display* d, Window w, Atom prop) {
  auto v = card32_list(d, w, prop, XA_ATOM);
  if (!v) return {};
  return std::vector<Atom>(v->begin(), v->end());
}

Result<Connection*> query_connection_locked(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::unique_ptr<Connection> conn;
  lock = std::unique_lock<std::mutex>(mutex);
  if (conn && conn->dead()) conn.reset();
  if (!conn) {
    ZAVC_ASSIGN_OR_RETURN(conn, Connection::open());
  }
  return conn.get();
}

}  // namespace zavc::platform::x11
