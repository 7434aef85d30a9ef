#include "ui/session_window/tests/x_displays.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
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

bool drop_files(const std::string& display, unsigned long window, QPoint at, const std::vector<std::string>& paths) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  auto atom = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition");
  const Atom status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished");
  const Atom leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy");
  const Atom uri_list = atom("text/uri-list");
  const Window root = DefaultRootWindow(dpy);
  const Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  std::string uris;
  for (const auto& p : paths) uris += "file://" + p + "\r\n";

  // The window's protocol version (its XdndAware property), at most ours.
  long version = 0;
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1) {
      version = std::min<long>(5, static_cast<long>(*reinterpret_cast<unsigned long*>(data)));
    }
    if (data) XFree(data);
  }
  auto message = [&](Atom kind, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = kind;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, window, False, NoEventMask, &e);
    XFlush(dpy);
  };
  // Waits for the window's answer of that kind, serving requests for the data meanwhile.
  auto answer = [&](Atom kind) -> std::optional<XClientMessageEvent> {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == ClientMessage && e.xclient.message_type == kind) return e.xclient;
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.target == uri_list && r.property != None) {
          XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  };

  bool done = false;
  if (version >= 3) {
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, root, at.x(), at.y(), &root_x, &root_y, &child);
    message(enter, version << 24, static_cast<long>(uri_list), None, None);
    message(position, 0, (root_x << 16) | (root_y & 0xFFFF), CurrentTime, static_cast<long>(copy));
    auto st = answer(status);
    if (st && (st->data.l[1] & 1)) {
      message(drop, 0, CurrentTime, 0, 0);
      done = answer(finished).has_value();
    } else {
      message(leave, 0, 0, 0, 0);
    }
  }
  XDestroyWindow(dpy, source);
  XCloseDisplay(dpy);
  return done;
}

}  // namespace zavc::ui::session_window::testing
