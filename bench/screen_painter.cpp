// The screen of bench/session_cpu.py: the still page of the host benchmarks
// and, with "tick", a separate 64×64 window on it that changes colour once a
// second, as a small clock would. Runs until it is ended (SIGTERM, SIGINT).
// Usage: bench_screen_painter [tick]
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "still_page.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

constexpr int k_side = 64, k_x = 1800, k_y = 40;
constexpr unsigned long k_colours[] = {0xE04020, 0x20C040, 0x3050E0, 0xE0D020};

}  // namespace

int main(int argc, char** argv) {
  const bool tick = argc > 1 && std::strcmp(argv[1], "tick") == 0;
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  GC gc{};
  Window page = zavc::bench::draw_still_page(d, &gc);
  Window square = 0;
  if (tick) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = k_colours[0];
    square = XCreateWindow(d, DefaultRootWindow(d), k_x, k_y, k_side, k_side, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(d, square);
  }
  XSync(d, False);
  std::printf("drawn\n");
  std::fflush(stdout);
  auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (unsigned i = 1; g_stop == 0; ++i) {
    // Sleeps of at most 100 ms, so that a signal ends the run soon.
    for (auto now = std::chrono::steady_clock::now(); g_stop == 0 && now < next;
         now = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(next - now, std::chrono::milliseconds(100)));
    }
    next += std::chrono::seconds(1);
    if (g_stop != 0 || square == 0) continue;
    XSetForeground(d, gc, k_colours[i % 4]);
    XFillRectangle(d, square, gc, 0, 0, k_side, k_side);
    XSync(d, False);
  }
  if (square != 0) XDestroyWindow(d, square);
  XFreeGC(d, gc);
  XDestroyWindow(d, page);
  XCloseDisplay(d);
  return 0;
}
