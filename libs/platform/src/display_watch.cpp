// Follows the X server's monitors while the program runs: one thread with
// its own connection waits for RandR's change events and for the root
// window's configure events (a monitor set with xrandr --setmonitor sends
// only those), refreshes the display cache and counts the change.
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "x11.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::macos {
namespace {

namespace x11 = platform::x11;

constexpr const char* k_log = "zavlink_poc::platform::macos";

class DisplayWatch {
 public:
  DisplayWatch() {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;
    wake_ = core::Fd(fd);
    try {
      thread_ = core::named_jthread("zavc-displays", [this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error& e) {
      ZLOG_WARN(k_log, "смена мониторов не отслеживается", log::kv("error", e.what()));
    }
  }
  ~DisplayWatch() {
    thread_.request_stop();
    if (wake_) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof(one));
    }
    if (thread_.joinable()) thread_.join();
  }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  std::uint64_t changes() const { return changes_.load(); }

 private:
  void run(const std::stop_token& stop) {
    auto opened = x11::Connection::open();
    if (!opened) {
      ZLOG_WARN(k_log, "смена мониторов не отслеживается", log::kv("error", opened.error().full()));
      return;
    }
    x11::Connection& c = **opened;
    Display* d = c.get();
    XSelectInput(d, c.root(), StructureNotifyMask);
    int rr_event = 0, rr_error = 0;
    if (c.has_extension("RANDR") && XRRQueryExtension(d, &rr_event, &rr_error) != 0) {
      XRRSelectInput(d, c.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSync(d, False);
    // Listed afresh once listening: a change made before is not missed.
    bool changed = true;
    while (!stop.stop_requested() && !c.dead()) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        XRRUpdateConfiguration(&e);
        changed = true;
      }
      if (changed) {
        // The cache first: whoever sees the count grow reads the new list.
        list_displays();
        changes_.fetch_add(1);
        changed = false;
        continue;
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      ::poll(fds, 2, -1);
    }
  }

  core::Fd wake_;
  std::atomic<std::uint64_t> changes_{0};
  std::jthread thread_;
};

}  // namespace

std::uint64_t display_changes() {
  static DisplayWatch watch;
  return watch.changes();
}

}  // namespace zavc::macos
