#include "console/tests/x11_pattern.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zavc::console::testing {

struct PatternWindow::State {
  Display* dpy = nullptr;
  Window win = 0;
  GC gc = nullptr;
  int width = 0, height = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::pair<int, int>> clicks;

  void draw() {
    const int hw = width / 2, hh = height / 2;
    const int xs[4] = {0, hw, 0, hw}, ys[4] = {0, 0, hh, hh};
    for (int i = 0; i < 4; ++i) {
      const Rgb c = k_quarters[static_cast<std::size_t>(i)];
      XSetForeground(dpy, gc, static_cast<unsigned long>(c.r << 16 | c.g << 8 | c.b));
      XFillRectangle(dpy, win, gc, xs[i], ys[i], static_cast<unsigned>(width - hw), static_cast<unsigned>(height - hh));
    }
    XFlush(dpy);
  }
  // Only this thread touches the display once it runs.
  void loop() {
    while (!stop) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose) draw();
        if (e.type == ButtonPress) {
          std::lock_guard lock(mutex);
          clicks.emplace_back(e.xbutton.x, e.xbutton.y);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

PatternWindow::PatternWindow(const std::string& display) : s_(std::make_unique<State>()) {
  s_->dpy = XOpenDisplay(display.c_str());
  if (!s_->dpy) return;
  Display* dpy = s_->dpy;
  const int screen = DefaultScreen(dpy);
  s_->width = DisplayWidth(dpy, screen);
  s_->height = DisplayHeight(dpy, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = ExposureMask | ButtonPressMask;
  s_->win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(s_->width),
                          static_cast<unsigned>(s_->height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attrs);
  s_->gc = XCreateGC(dpy, s_->win, 0, nullptr);
  XMapRaised(dpy, s_->win);
  s_->draw();
  s_->thread = std::thread([s = s_.get()] { s->loop(); });
}

PatternWindow::~PatternWindow() {
  s_->stop = true;
  if (s_->thread.joinable()) s_->thread.join();
  if (s_->dpy) {
    XFreeGC(s_->dpy, s_->gc);
    XCloseDisplay(s_->dpy);
  }
}

bool PatternWindow::ok() const { return s_->dpy != nullptr; }
int PatternWindow::width() const { return s_->width; }
int PatternWindow::height() const { return s_->height; }

std::vector<std::pair<int, int>> PatternWindow::clicks() {
  std::lock_guard lock(s_->mutex);
  return s_->clicks;
}

}  // namespace zavc::console::testing
