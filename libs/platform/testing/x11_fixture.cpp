// gtest before Xlib, whose macros would meet its names.
#include <gtest/gtest.h>

#include "x11_fixture.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

extern char** environ;

namespace zavc::test {

namespace {

// Set by use_private_display; lives until the process ends. A loaded
// machine fails a start now and then, so a failed one is tried again.
struct PrivateServer {
  std::optional<Xvfb> server;
  bool ok = false;
  bool failed = false;  // Xvfb is there but did not start
  PrivateServer() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      server.emplace(1920, 1080);
      if (server->missing()) return;
      if (!server->name().empty()) {
        setenv("DISPLAY", server->name().c_str(), 1);
        ok = true;
        return;
      }
    }
    failed = true;
  }
};

}  // namespace

bool use_private_display() {
  static PrivateServer server;
  if (server.ok) return true;
  if (server.failed) {
    // $DISPLAY is the run's display, which the other tests share: their
    // layouts and focus would reach this test's window.
    ADD_FAILURE() << "Xvfb did not start";
    return false;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}

int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void read_events(Display* d, const std::function<bool(const XEvent&)>& on_event, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        continue;
      }
      if (on_event(ev)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string key_text(const XKeyEvent& key) {
  // Xlib writes the text in the locale's encoding.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  XKeyEvent copy = key;
  char buf[64];
  KeySym sym = NoSymbol;
  const int n = XLookupString(&copy, buf, sizeof buf, &sym, nullptr);
  std::setlocale(LC_CTYPE, saved.c_str());
  return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

bool set_layout(const std::string& layouts) { return run_program({"setxkbmap", layouts}) == 0; }

TestClient::TestClient() {
  use_private_display();
  d_ = XOpenDisplay(nullptr);
}

TestClient::~TestClient() {
  if (d_ != nullptr) XCloseDisplay(d_);
}

Window TestClient::make_window(int x, int y, int w, int h, unsigned long colour, const std::string& title, long pid,
                               long event_mask) {
  XSetWindowAttributes attr{};
  attr.background_pixel = colour;
  attr.event_mask = event_mask;
  Window win = XCreateWindow(d_, DefaultRootWindow(d_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attr);
  if (!title.empty()) set_title(win, title);
  if (pid != 0) set_pid(win, pid);
  XMapRaised(d_, win);
  sync();
  return win;
}

Window TestClient::add_patch(Window parent, int x, int y, int w, int h, unsigned long colour) {
  Window win = XCreateSimpleWindow(d_, parent, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0, colour);
  XMapWindow(d_, win);
  sync();
  return win;
}

void TestClient::set_title(Window w, const std::string& title) {
  XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

void TestClient::set_pid(Window w, long pid) {
  XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

void TestClient::sync() { XSync(d_, False); }

}  // namespace zavc::test
