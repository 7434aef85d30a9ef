#include "zavc/platform/frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "x11.hpp"
#include "zavc/core/log.hpp"

namespace zavc::mac_frame {
namespace {

namespace x11 = platform::x11;
constexpr const char* k_log = "zavlink_poc::platform::macos";

struct Frames {
  std::mutex mutex;
  std::unique_ptr<x11::Connection> conn;
  std::vector<Window> windows;
  FrameRequest shown;  // what the windows draw, before the cuts
  std::map<std::string, FrameRect> clear;
  std::vector<FrameRect> pieces;  // what the windows draw, after the cuts
};

Frames& frames() {
  static Frames* f = new Frames;  // lives to the end of the process, like the windows
  return *f;
}

int px(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), -32768.0, 32767.0));
}

unsigned extent(double v) { return static_cast<unsigned>(std::clamp(std::round(v), 1.0, 65535.0)); }

unsigned long pixel_for(Display* d, std::uint32_t rgb) {
  XColor c{};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c) == 0) return WhitePixel(d, DefaultScreen(d));
  return c.pixel;
}

Window make_edge(x11::Connection& c, const FrameRect& r, unsigned long pixel) {
  Display* d = c.get();
  XSetWindowAttributes attr{};
  attr.override_redirect = True;  // no decoration, no place in window lists or the task switcher
  attr.background_pixel = pixel;
  attr.border_pixel = 0;
  Window w = XCreateWindow(d, c.root(), px(r.x), px(r.y), extent(r.width), extent(r.height), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attr);
  // An empty input shape: clicks and scrolls reach whatever lies below.
  XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  const char* name = "Zavlink frame";
  XStoreName(d, w, name);
  XMapRaised(d, w);
  return w;
}

}  // namespace

std::array<FrameRect, 4> edge_rects(const FrameRect& r) {
  double w = std::max(r.width, 1.0), h = std::max(r.height, 1.0);
  return {FrameRect{r.x, r.y, w, k_border}, FrameRect{r.x, r.y + r.height - k_border, w, k_border},
          FrameRect{r.x, r.y, k_border, h}, FrameRect{r.x + r.width - k_border, r.y, k_border, h}};
}

std::uint32_t frame_colour(bool grey) {
  auto to8 = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return grey ? (to8(0.54) << 16 | to8(0.56) << 8 | to8(0.60)) : (to8(0.96) << 16 | to8(0.72) << 8 | to8(0.24));
}

std::vector<FrameRect> cut_edge(const FrameRect& edge, const std::vector<FrameRect>& clear) {
  std::vector<FrameRect> pieces{edge};
  for (const auto& c : clear) {
    // NaN fails every comparison: such an area cuts nothing.
    if (!(c.width > 0 && c.height > 0)) continue;
    std::vector<FrameRect> next;
    for (const auto& p : pieces) {
      const double left = std::max(p.x, c.x), right = std::min(p.x + p.width, c.x + c.width);
      const double top = std::max(p.y, c.y), bottom = std::min(p.y + p.height, c.y + c.height);
      if (!(left < right && top < bottom)) {
        next.push_back(p);
        continue;
      }
      auto keep = [&](FrameRect r) {
        if (r.width > 0 && r.height > 0) next.push_back(r);
      };
      keep({p.x, p.y, p.width, top - p.y});                     // above the area
      keep({p.x, bottom, p.width, p.y + p.height - bottom});    // below it
      keep({p.x, top, left - p.x, bottom - top});               // left of it
      keep({right, top, p.x + p.width - right, bottom - top});  // right of it
    }
    pieces = std::move(next);
  }
  return pieces;
}

namespace {

// The pieces of `f.shown`'s edges the clear areas leave. Under f.mutex.
std::vector<FrameRect> pieces_of(const Frames& f) {
  std::vector<FrameRect> clear;
  for (const auto& [owner, area] : f.clear) clear.push_back(area);
  std::vector<FrameRect> out;
  for (const auto& r : f.shown.rects) {
    for (const auto& e : edge_rects(r)) {
      for (const auto& piece : cut_edge(e, clear)) out.push_back(piece);
    }
  }
  return out;
}

// Draws `f.shown` afresh, cut by the clear areas. Under f.mutex.
void redraw(Frames& f) {
  if (f.conn && f.conn->dead()) {
    f.conn.reset();
    f.windows.clear();  // they went with the connection
  }
  if (!f.conn) {
    if (f.shown.rects.empty()) return;
    auto c = x11::Connection::open();
    if (!c) {
      ZLOG_WARN(k_log, "рамка вокруг показываемой области не нарисована", log::kv("error", c.error().full()));
      return;
    }
    f.conn = std::move(*c);
  }
  Display* d = f.conn->get();
  {
    x11::ErrorTrap trap(d);
    for (Window w : f.windows) XDestroyWindow(d, w);
    f.windows.clear();
  }
  if (f.shown.rects.empty()) {
    XSync(d, False);
    return;
  }
  f.pieces = pieces_of(f);
  unsigned long pixel = pixel_for(d, frame_colour(f.shown.grey));
  x11::ErrorTrap trap(d);
  for (const auto& piece : f.pieces) f.windows.push_back(make_edge(*f.conn, piece, pixel));
  if (trap.failed()) {
    // Keep the list true to what exists: drop every window of this request.
    for (Window w : f.windows) XDestroyWindow(d, w);
    f.windows.clear();
    ZLOG_WARN(k_log, "рамка вокруг показываемой области не нарисована", log::kv("error", "X отклонил окно"));
  }
  XSync(d, False);
}

}  // namespace

void show_frame_window(FrameRequest request) {
  Frames& f = frames();
  std::lock_guard lock(f.mutex);
  f.shown = std::move(request);
  redraw(f);
}

void set_clear_area(const std::string& owner, std::optional<FrameRect> area) {
  Frames& f = frames();
  std::lock_guard lock(f.mutex);
  const auto it = f.clear.find(owner);
  if (area ? it != f.clear.end() && it->second == *area : it == f.clear.end()) return;
  if (area) {
    f.clear[owner] = *area;
  } else {
    f.clear.erase(it);
  }
  // A window moved where it meets no frame leaves the frame as it is.
  if (!f.shown.rects.empty() && (f.windows.empty() || pieces_of(f) != f.pieces)) redraw(f);
}

std::size_t frame_window_count() {
  Frames& f = frames();
  std::lock_guard lock(f.mutex);
  return f.windows.size();
}

}  // namespace zavc::mac_frame
