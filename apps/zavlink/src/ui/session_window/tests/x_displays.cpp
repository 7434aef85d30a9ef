#include "ui/session_window/tests/x_displays.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "x11_fixture.hpp"

namespace zavc::ui::session_window::testing {

struct InputRecorder::State {
  Display* dpy = nullptr;
  Window win = 0;
  int width = 0, height = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<XInput> events;

  void record(XEvent& e) {
    XInput in{};
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease:
        in.kind = e.type == ButtonPress ? XInput::Pressed : XInput::Released;
        in.button = e.xbutton.button;
        in.x = e.xbutton.x;
        in.y = e.xbutton.y;
        break;
      case KeyPress:
      case KeyRelease: {
        in.kind = e.type == KeyPress ? XInput::KeyDown : XInput::KeyUp;
        const KeySym sym = XLookupKeysym(&e.xkey, 0);
        const char* name = XKeysymToString(sym);
        in.keysym = name ? name : "?";
        break;
      }
      default:
        return;
    }
    std::lock_guard lock(mutex);
    events.push_back(std::move(in));
  }
  // Only this thread touches the display once it runs. The focus is taken
  // again now and then: a key goes to the focused window.
  void loop() {
    int turns = 0;
    while (!stop) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose) XClearWindow(dpy, win);
        record(e);
      }
      if (++turns % 50 == 0) {
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        XFlush(dpy);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

InputRecorder::InputRecorder(const std::string& display, unsigned rgb, const QRect& area)
    : s_(std::make_unique<State>()) {
  s_->dpy = XOpenDisplay(display.c_str());
  if (!s_->dpy) return;
  Display* dpy = s_->dpy;
  const int screen = DefaultScreen(dpy);
  const QRect place = area.isNull() ? QRect(0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)) : area;
  s_->width = place.width();
  s_->height = place.height();
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = rgb;
  attrs.event_mask =
      ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
  s_->win = XCreateWindow(dpy, RootWindow(dpy, screen), place.x(), place.y(), static_cast<unsigned>(s_->width),
                          static_cast<unsigned>(s_->height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(dpy, s_->win);
  // The focus can only go to a mapped window.
  XEvent e;
  do {
    XNextEvent(dpy, &e);
  } while (e.type != MapNotify);
  XClearWindow(dpy, s_->win);
  XSetInputFocus(dpy, s_->win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  s_->thread = std::thread([s = s_.get()] { s->loop(); });
}

InputRecorder::~InputRecorder() {
  s_->stop = true;
  if (s_->thread.joinable()) s_->thread.join();
  if (s_->dpy) XCloseDisplay(s_->dpy);
}

bool InputRecorder::ok() const { return s_->dpy != nullptr; }
int InputRecorder::width() const { return s_->width; }
int InputRecorder::height() const { return s_->height; }

std::vector<XInput> InputRecorder::events() {
  std::lock_guard lock(s_->mutex);
  return s_->events;
}

QImage grab_screen(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  QImage out;
  if (XImage* img = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap)) {
    out = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        line[x] = qRgb(static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF));
      }
    }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return out;
}

ColourArea find_colour(const QImage& image, unsigned rgb, int tolerance, const QRect& within) {
  const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  ColourArea found;
  int left = area.right() + 1, top = area.bottom() + 1, right = area.left() - 1, bottom = area.top() - 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = line[x];
      if (std::abs(qRed(p) - r) > tolerance || std::abs(qGreen(p) - g) > tolerance ||
          std::abs(qBlue(p) - b) > tolerance) {
        continue;
      }
      ++found.count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (found.count > 0) found.box = QRect(QPoint(left, top), QPoint(right, bottom));
  return found;
}

std::optional<XWindow> find_window(const std::string& display, const std::string& title_regex) {
  const auto ids = zavc::test::find_windows(display, title_regex);
  if (ids.empty()) return std::nullopt;
  XWindow w;
  w.id = ids.front();
  std::istringstream shell(xdotool(display, "getwindowgeometry --shell " + std::to_string(w.id)));
  int x = 0, y = 0, width = 0, height = 0;
  for (std::string line; std::getline(shell, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") x = value;
    if (key == "Y") y = value;
    if (key == "WIDTH") width = value;
    if (key == "HEIGHT") height = value;
  }
  w.rect = QRect(x, y, width, height);
  return w;
}

bool set_monitor(const std::string& display, const std::string& name, const QRect& area, bool primary) {
  const auto mm = [](int px) { return std::to_string(px * 254 / 960); };
  const std::string geometry = std::to_string(area.width()) + "/" + mm(area.width()) + "x" +
                               std::to_string(area.height()) + "/" + mm(area.height()) + "+" +
                               std::to_string(area.x()) + "+" + std::to_string(area.y());
  return zavc::test::run_program({"xrandr", "-display", display, "--setmonitor", (primary ? "*" : "") + name, geometry,
                                  primary ? "screen" : "none"}) == 0;
}

bool request_close(const std::string& display, unsigned long window) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(dpy, window, False, NoEventMask, &e);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return sent != 0;
}

}  // namespace zavc::ui::session_window::testing
