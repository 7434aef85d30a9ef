// Capture streams: one thread per stream grabs the display rectangle (or a
// window's own pixmap) through MIT-SHM, draws the cursor in and hands the
// picture to the stream's FrameSlot: on a reader's request once the server
// reported a change (only the changed part when that is smaller), or on a
// steady tick where the server has no DAMAGE.
#include "zavc/platform/capture.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <thread>

#include "capture_damage.hpp"
#include "x11.hpp"
#include "x11_windows.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::mac_capture {
namespace {

namespace x11 = platform::x11;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* k_log = "zavlink_poc::platform::macos";
constexpr auto k_start_wait = std::chrono::seconds(8);

struct ShmSegment {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  std::uint32_t width = 0, height = 0;  // what it was made for; a part reuses it smaller
  int depth = 0;
  ~ShmSegment() {
    if (info.shmaddr != nullptr) shmdt(info.shmaddr);
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
};

struct Region {
  Drawable drawable = None;
  int x = 0, y = 0;  // inside the drawable
  std::uint32_t width = 0, height = 0;
  int root_x = 0, root_y = 0;  // where the region's top-left lies on the root
  Visual* visual = nullptr;
  int depth = 0;
  // The output size read with the crop, so a reconfiguration never mixes the two.
  std::uint32_t out_w = 0, out_h = 0;
};

// Draws premultiplied ARGB cursor pixels over a BGRX picture.
void draw_cursor(const XFixesCursorImage& ci, int left, int top, std::uint8_t* data, std::size_t stride,
                 std::uint32_t w, std::uint32_t h) {
  for (int cy = 0; cy < ci.height; ++cy) {
    int y = top + cy;
    if (y < 0 || y >= static_cast<int>(h)) continue;
    for (int cx = 0; cx < ci.width; ++cx) {
      int x = left + cx;
      if (x < 0 || x >= static_cast<int>(w)) continue;
      auto argb = static_cast<std::uint32_t>(ci.pixels[cy * ci.width + cx]);
      std::uint32_t a = argb >> 24;
      if (a == 0) continue;
      std::uint8_t* p = data + static_cast<std::size_t>(y) * stride + std::size_t{4} * x;
      std::uint32_t inv = 255 - a;
      p[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb & 0xFF) + (p[0] * inv + 127) / 255));
      p[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 8) & 0xFF) + (p[1] * inv + 127) / 255));
      p[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 16) & 0xFF) + (p[2] * inv + 127) / 255));
    }
  }
}

bool format_supported(const Visual* v, int depth) {
  return v != nullptr && (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
         v->blue_mask == 0xFF;
}

// Where the cursor was drawn, on the root window.
struct CursorSpot {
  int x = 0, y = 0, width = 0, height = 0;
  unsigned long serial = 0;
  bool operator==(const CursorSpot&) const = default;
};

}  // namespace

struct CaptureStream::Worker {
  std::shared_ptr<FrameSlot> slot;
  CaptureTarget target;
  std::chrono::nanoseconds interval;

  std::mutex mutex;  // guards the fields below
  std::condition_variable_any wake;
  std::uint32_t out_w = 2, out_h = 2;
  std::optional<SourceRect> source;
  bool reconfigured = false;  // the next picture is read whole
  bool wanted = false;        // a reader waits for a picture
  bool want_whole = false;    // and cannot use a part
  std::uint64_t requests = 0;

  // The sequence number of the last picture a reader used.
  std::atomic<std::uint64_t> taken_seq{0};
  core::Fd wake_fd;  // an eventfd that ends the thread's poll

  std::jthread thread;  // stopped and joined by the stream

  // Owned by the stream's thread only.
  std::unique_ptr<x11::Connection> conn;
  bool use_shm = false;
  bool use_cursor = false;
  int damage_event = -1;  // the DAMAGE event base; -1: no DAMAGE
  Damage damage = None;
  XserverRegion changes = None;
  PendingDamage pending;
  std::optional<CursorSpot> drawn_cursor;
  std::uint64_t requests_seen = 0;
  std::uint64_t stored_seq = 0;
  std::vector<PictureRect> stored_damage;  // of the picture stored last
  SteadyClock::time_point last_grab{};
  std::vector<std::shared_ptr<ShmSegment>> segments;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> scaled;
  // The last scaled picture and the size it was scaled from: a picture whose
  // changes are known is that one with only the changed parts scaled again.
  std::shared_ptr<const std::vector<std::uint8_t>> last_scaled;
  std::uint32_t last_scaled_from_w = 0, last_scaled_from_h = 0;

  Result<void> set_up();
  void set_up_damage();
  void run(std::promise<Result<void>> ready, const std::stop_token& stop);
  void run_on_tick(const std::stop_token& stop);
  void run_on_damage(const std::stop_token& stop);
  void read_events();
  void note_cursor();
  void grab_changes(bool whole);
  std::optional<Region> region();
  PixelBufferPtr grab(const Region& r, const PictureRect& part);
  std::shared_ptr<ShmSegment> segment_for(const Region& r);
  void finish_picture(PixelBufferPtr& picture, const Region& r, const PictureRect& part);
  // Wakes the thread from its poll.
  void signal();
  // A reader asks for a picture (whole: it cannot use a part) or gives up.
  void ask(bool whole);
  void give_up();
};

Result<void> CaptureStream::Worker::set_up() {
  ZAVC_ASSIGN_OR_RETURN(conn, x11::Connection::open());
  Display* d = conn->get();
  use_shm = conn->has_extension("MIT-SHM") && XShmQueryExtension(d) != 0;
  int ev = 0, err = 0;
  use_cursor = XFixesQueryExtension(d, &ev, &err) != 0;
  if (const auto* w = std::get_if<ContentWindow>(&target)) {
    XWindowAttributes attr;
    x11::ErrorTrap trap(d);
    if (XGetWindowAttributes(d, w->window_id, &attr) == 0 || trap.failed()) return fail("окна больше нет");
    // Only the window's own pixmap shows the window alone: the screen
    // under it would show whatever covers it.
    int major = 0, minor = 0;
    if (XCompositeQueryExtension(d, &ev, &err) == 0 || XCompositeQueryVersion(d, &major, &minor) == 0 ||
        (major == 0 && minor < 2)) {
      return fail("окно не снять: у X-сервера нет расширения Composite");
    }
    XCompositeRedirectWindow(d, w->window_id, CompositeRedirectAutomatic);
    if (trap.failed()) return fail("окно не снять: X-сервер не отдаёт его изображение");
  }
  Visual* v = DefaultVisual(d, conn->screen());
  if (!format_supported(v, DefaultDepth(d, conn->screen()))) {
    return fail("формат экрана не поддержан (" + std::to_string(DefaultDepth(d, conn->screen())) + " бит)");
  }
  set_up_damage();
  return {};
}

// Damage of the root window covers every window drawn on it; a shared
// window's own damage follows it wherever it goes, and its moves and resizes
// come as configure events.
void CaptureStream::Worker::set_up_damage() {
  Display* d = conn->get();
  int ev = 0, err = 0, major = 0, minor = 0;
  if (XDamageQueryExtension(d, &ev, &err) == 0 || XDamageQueryVersion(d, &major, &minor) == 0) return;
  int fmajor = 0, fminor = 0;
  if (XFixesQueryVersion(d, &fmajor, &fminor) == 0 || fmajor < 2) return;
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return;
  wake_fd = core::Fd(fd);
  Drawable watched = conn->root();
  x11::ErrorTrap trap(d);
  if (const auto* w = std::get_if<ContentWindow>(&target)) {
    watched = w->window_id;
    XSelectInput(d, watched, StructureNotifyMask);
  }
  damage = XDamageCreate(d, watched, XDamageReportNonEmpty);
  changes = XFixesCreateRegion(d, nullptr, 0);
  if (trap.failed()) {
    wake_fd.reset();
    return;
  }
  damage_event = ev;
}

std::optional<Region> CaptureStream::Worker::region() {
  Display* d = conn->get();
  std::optional<SourceRect> crop;
  Region r;
  {
    std::lock_guard lock(mutex);
    crop = source;
    r.out_w = out_w, r.out_h = out_h;
  }
  Window root_ret = 0;
  int rx = 0, ry = 0;
  unsigned rw = 0, rh = 0, bw = 0, rdepth = 0;
  if (XGetGeometry(d, conn->root(), &root_ret, &rx, &ry, &rw, &rh, &bw, &rdepth) == 0) return std::nullopt;

  // The area to show, on the drawable, before clipping.
  std::int64_t x0 = 0, y0 = 0, w = 0, h = 0, lim_w = rw, lim_h = rh;
  if (const auto* disp = std::get_if<ContentDisplay>(&target)) {
    r.drawable = conn->root();
    r.visual = DefaultVisual(d, conn->screen());
    r.depth = DefaultDepth(d, conn->screen());
    x0 = disp->x, y0 = disp->y, w = disp->width, h = disp->height;
    if (crop) {
      x0 += crop->x, y0 += crop->y;
      w = std::min<std::int64_t>(crop->width, disp->x + std::int64_t{disp->width} - x0);
      h = std::min<std::int64_t>(crop->height, disp->y + std::int64_t{disp->height} - y0);
    }
  } else {
    const auto& win = std::get<ContentWindow>(target);
    x11::ErrorTrap trap(d);
    XWindowAttributes attr;
    if (XGetWindowAttributes(d, win.window_id, &attr) == 0 || trap.failed()) return std::nullopt;
    if (attr.map_state != IsViewable) return std::nullopt;
    auto geo = x11::window_geometry(d, win.window_id);
    if (!geo) return std::nullopt;
    Pixmap pix = XCompositeNameWindowPixmap(d, win.window_id);
    if (trap.failed()) return std::nullopt;
    r.drawable = pix;
    r.visual = attr.visual;
    r.depth = attr.depth;
    x0 = 0, y0 = 0, lim_w = attr.width, lim_h = attr.height;
    r.root_x = geo->x, r.root_y = geo->y;
    w = attr.width, h = attr.height;
    if (crop) {
      x0 += crop->x, y0 += crop->y;
      w = std::min<std::int64_t>(crop->width, w - crop->x);
      h = std::min<std::int64_t>(crop->height, h - crop->y);
    }
    if (!format_supported(r.visual, r.depth)) {
      if (r.drawable != conn->root()) XFreePixmap(d, r.drawable);
      return std::nullopt;
    }
  }
  // Clip to the drawable: a display may reach past the root window.
  std::int64_t cx0 = std::max<std::int64_t>(x0, 0), cy0 = std::max<std::int64_t>(y0, 0);
  std::int64_t cx1 = std::min(x0 + w, lim_w), cy1 = std::min(y0 + h, lim_h);
  if (cx1 <= cx0 || cy1 <= cy0) {
    if (r.drawable != conn->root()) XFreePixmap(d, r.drawable);
    return std::nullopt;
  }
  r.x = static_cast<int>(cx0), r.y = static_cast<int>(cy0);
  r.width = static_cast<std::uint32_t>(cx1 - cx0), r.height = static_cast<std::uint32_t>(cy1 - cy0);
  if (r.drawable == conn->root()) {
    r.root_x = r.x, r.root_y = r.y;
  } else {
    r.root_x += r.x, r.root_y += r.y;
  }
  return r;
}

std::shared_ptr<ShmSegment> CaptureStream::Worker::segment_for(const Region& r) {
  Display* d = conn->get();
  // A segment is free when only this list holds it: the slot and the
  // readers let go of their picture as soon as a newer one is stored.
  for (auto& s : segments) {
    if (s.use_count() == 1 && s->width == r.width && s->height == r.height && s->depth == r.depth) return s;
  }
  if (segments.size() >= 3) {
    auto it = std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.use_count() == 1; });
    if (it == segments.end()) return nullptr;
    XShmDetach(d, &(*it)->info);
    segments.erase(it);
  }
  auto seg = std::make_shared<ShmSegment>();
  seg->width = r.width, seg->height = r.height, seg->depth = r.depth;
  seg->image =
      XShmCreateImage(d, r.visual, static_cast<unsigned>(r.depth), ZPixmap, nullptr, &seg->info, r.width, r.height);
  if (seg->image == nullptr || seg->image->bits_per_pixel != 32 || seg->image->byte_order != LSBFirst) return nullptr;
  std::size_t size = static_cast<std::size_t>(seg->image->bytes_per_line) * r.height;
  seg->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (seg->info.shmid < 0) {
    use_shm = false;
    return nullptr;
  }
  void* addr = shmat(seg->info.shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    use_shm = false;
    return nullptr;
  }
  seg->info.shmaddr = seg->image->data = static_cast<char*>(addr);
  seg->info.readOnly = False;
  x11::ErrorTrap trap(d);
  XShmAttach(d, &seg->info);
  bool failed = trap.failed();
  // Marked for removal now: the kernel frees it once both sides detach.
  shmctl(seg->info.shmid, IPC_RMID, nullptr);
  if (failed) {
    // A remote server cannot share memory with us: plain GetImage from now on.
    use_shm = false;
    return nullptr;
  }
  segments.push_back(seg);
  return seg;
}

// Reads the part of the region (all of it: the region's own size) into a
// segment made for the whole region: the server writes rows of the part's
// width, so a smaller part fits the same memory.
PixelBufferPtr CaptureStream::Worker::grab(const Region& r, const PictureRect& part) {
  Display* d = conn->get();
  auto picture = std::make_shared<PixelBuffer>();
  picture->width = part.width, picture->height = part.height;
  picture->x = part.x, picture->y = part.y;
  picture->picture_width = r.width, picture->picture_height = r.height;
  const int x = r.x + static_cast<int>(part.x), y = r.y + static_cast<int>(part.y);
  if (use_shm) {
    if (auto seg = segment_for(r)) {
      seg->image->width = static_cast<int>(part.width);
      seg->image->height = static_cast<int>(part.height);
      seg->image->bytes_per_line = static_cast<int>(part.width * 4);
      x11::ErrorTrap trap(d);
      if (XShmGetImage(d, r.drawable, seg->image, x, y, AllPlanes) == 0 || trap.failed()) return nullptr;
      picture->bytes_per_row = static_cast<std::size_t>(seg->image->bytes_per_line);
      picture->data = reinterpret_cast<const std::uint8_t*>(seg->image->data);
      picture->keep = std::move(seg);
      return picture;
    }
  }
  x11::ErrorTrap trap(d);
  XImage* img = XGetImage(d, r.drawable, x, y, part.width, part.height, AllPlanes, ZPixmap);
  if (img == nullptr || trap.failed()) {
    if (img != nullptr) XDestroyImage(img);
    return nullptr;
  }
  if (img->bits_per_pixel != 32 || img->byte_order != LSBFirst) {
    XDestroyImage(img);
    return nullptr;
  }
  picture->bytes_per_row = static_cast<std::size_t>(img->bytes_per_line);
  picture->data = reinterpret_cast<const std::uint8_t*>(img->data);
  picture->keep = std::shared_ptr<XImage>(img, [](XImage* i) { XDestroyImage(i); });
  return picture;
}

// Cursor and output size: the picture is still ours, so both are done in place.
// A part is never scaled: parts are read only at the output size.
void CaptureStream::Worker::finish_picture(PixelBufferPtr& picture, const Region& r, const PictureRect& part) {
  auto* mut = const_cast<std::uint8_t*>(picture->data);
  if (use_cursor) {
    if (XFixesCursorImage* ci = XFixesGetCursorImage(conn->get())) {
      const int left = ci->x - ci->xhot, top = ci->y - ci->yhot;
      draw_cursor(*ci, left - r.root_x - static_cast<int>(part.x), top - r.root_y - static_cast<int>(part.y), mut,
                  picture->bytes_per_row, picture->width, picture->height);
      const CursorSpot now{left, top, ci->width, ci->height, ci->cursor_serial};
      XFree(ci);
      if (picture->is_part() && drawn_cursor && *drawn_cursor != now) {
        // Moved after it was looked at: where it was and where it is, when
        // outside this part, go with the next picture.
        const int px = r.root_x + static_cast<int>(part.x), py = r.root_y + static_cast<int>(part.y);
        for (const CursorSpot& c : {*drawn_cursor, now}) {
          if (c.x < px || c.y < py || c.x + c.width > px + static_cast<int>(part.width) ||
              c.y + c.height > py + static_cast<int>(part.height)) {
            pending.add(c.x, c.y, c.width, c.height);
          }
        }
      }
      drawn_cursor = now;
    }
  }
  std::uint32_t ow = r.out_w, oh = r.out_h;
  if (picture->is_part() || (ow == picture->width && oh == picture->height)) return;
  std::shared_ptr<std::vector<std::uint8_t>> buf;
  for (auto& b : scaled) {
    if (b.use_count() == 1) buf = b;
  }
  if (!buf) {
    if (scaled.size() >= 3) scaled.clear();
    buf = std::make_shared<std::vector<std::uint8_t>>();
    scaled.push_back(buf);
  }
  const std::size_t bytes = std::size_t{4} * ow * oh;
  std::vector<PictureRect> damage = scale_rects(picture->damage, picture->width, picture->height, ow, oh);
  // The changed parts grown by a pixel: a target pixel at their edge also
  // averages source pixels on either side.
  std::vector<PictureRect> rescale;
  std::uint64_t rescaled = 0;
  for (const PictureRect& d : damage) {
    const std::uint32_t x0 = d.x > 0 ? d.x - 1 : 0, y0 = d.y > 0 ? d.y - 1 : 0;
    const std::uint32_t x1 = std::min(ow, d.x + d.width + 1), y1 = std::min(oh, d.y + d.height + 1);
    rescale.push_back({x0, y0, x1 - x0, y1 - y0});
    rescaled += std::uint64_t{x1 - x0} * (y1 - y0);
  }
  const bool known = !picture->damage.empty() && last_scaled && last_scaled->size() == bytes &&
                     last_scaled_from_w == picture->width && last_scaled_from_h == picture->height &&
                     rescaled * 2 < std::uint64_t{ow} * oh;
  buf->resize(bytes);
  if (known) {
    if (buf != last_scaled) std::copy(last_scaled->begin(), last_scaled->end(), buf->begin());
    for (const PictureRect& a : rescale) {
      scale_pixels_area(picture->data, picture->bytes_per_row, picture->width, picture->height, buf->data(),
                        std::size_t{4} * ow, ow, oh, a);
    }
  } else {
    scale_pixels(picture->data, picture->bytes_per_row, picture->width, picture->height, buf->data(),
                 std::size_t{4} * ow, ow, oh);
  }
  last_scaled = buf;
  last_scaled_from_w = picture->width, last_scaled_from_h = picture->height;
  auto out = std::make_shared<PixelBuffer>();
  out->width = ow, out->height = oh, out->bytes_per_row = std::size_t{4} * ow;
  out->data = buf->data();
  out->keep = std::move(buf);
  out->picture_width = ow, out->picture_height = oh;
  out->damage = std::move(damage);
  out->grab_started = picture->grab_started;
  picture = std::move(out);
}

void CaptureStream::Worker::run(std::promise<Result<void>> ready, const std::stop_token& stop) {
  auto r = set_up();
  bool ok = r.has_value();
  ready.set_value(std::move(r));
  if (!ok) return;
  if (damage_event >= 0) {
    run_on_damage(stop);
  } else {
    run_on_tick(stop);
  }
  for (auto& s : segments) XShmDetach(conn->get(), &s->info);
  if (changes != None) XFixesDestroyRegion(conn->get(), changes);
  if (damage != None) XDamageDestroy(conn->get(), damage);
  XSync(conn->get(), False);
  segments.clear();
  conn.reset();
}

void CaptureStream::Worker::run_on_tick(const std::stop_token& stop) {
  auto next = SteadyClock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait_until(lock, stop, next, [] { return false; });
      if (stop.stop_requested()) break;
    }
    if (conn->dead()) break;
    if (auto reg = region()) {
      const PictureRect whole{0, 0, reg->width, reg->height};
      auto started = SteadyClock::now();
      PixelBufferPtr picture = grab(*reg, whole);
      if (reg->drawable != conn->root()) XFreePixmap(conn->get(), reg->drawable);
      if (picture) {
        const_cast<PixelBuffer&>(*picture).grab_started = started;
        finish_picture(picture, *reg, whole);
        slot->store(std::move(picture));
      }
    }
    next += interval;
    auto now = SteadyClock::now();
    if (next < now) next = now;
  }
}

void CaptureStream::Worker::signal() {
  if (!wake_fd) return;
  std::uint64_t one = 1;
  // A full counter already wakes the thread.
  [[maybe_unused]] auto n = ::write(wake_fd.get(), &one, sizeof(one));
}

void CaptureStream::Worker::ask(bool whole) {
  {
    std::lock_guard lock(mutex);
    wanted = true;
    want_whole = want_whole || whole;
    ++requests;
  }
  signal();
}

void CaptureStream::Worker::give_up() {
  std::lock_guard lock(mutex);
  wanted = false;
}

// The cursor is no part of the screen's damage: it is looked at once per
// request, and a move or a new shape marks where it was and where it is.
void CaptureStream::Worker::note_cursor() {
  if (!use_cursor || !drawn_cursor) return;
  XFixesCursorImage* ci = XFixesGetCursorImage(conn->get());
  if (ci == nullptr) return;
  CursorSpot now{ci->x - ci->xhot, ci->y - ci->yhot, ci->width, ci->height, ci->cursor_serial};
  XFree(ci);
  if (now == *drawn_cursor) return;
  if (std::holds_alternative<ContentWindow>(target)) {
    pending.add_all();
    return;
  }
  pending.add(drawn_cursor->x, drawn_cursor->y, drawn_cursor->width, drawn_cursor->height);
  pending.add(now.x, now.y, now.width, now.height);
}

void CaptureStream::Worker::read_events() {
  Display* d = conn->get();
  for (;;) {
    bool damaged = false;
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event + XDamageNotify) {
        damaged = true;
      } else if (e.type == ConfigureNotify) {
        pending.add_all();
      }
    }
    if (!damaged) return;
    // Moves what was reported into our region and starts the next report.
    XDamageSubtract(d, damage, None, changes);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(d, changes, &count);
    if (std::holds_alternative<ContentWindow>(target)) {
      if (count > 0) pending.add_all();
    } else {
      for (int i = 0; i < count; ++i) pending.add(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    if (rects != nullptr) XFree(rects);
  }
}

// Grabs what changed, or everything when asked to, into the slot.
void CaptureStream::Worker::grab_changes(bool whole) {
  Display* d = conn->get();
  auto reg = region();
  if (!reg) {
    // Nothing to show now (an unmapped window): what changed is read whole
    // once it is back.
    pending.add_all();
    return;
  }
  std::vector<PictureRect> changed = pending.within(reg->x, reg->y, reg->width, reg->height);
  if (changed.empty() && !whole) {
    // Changes elsewhere on the root window only.
    pending.clear();
    if (reg->drawable != conn->root()) XFreePixmap(d, reg->drawable);
    return;
  }
  const PictureRect all{0, 0, reg->width, reg->height};
  // A picture no reader took yet is replaced: its changes go with this one.
  if (stored_seq > taken_seq.load()) changed.insert(changed.end(), stored_damage.begin(), stored_damage.end());
  const bool scaled = reg->out_w != reg->width || reg->out_h != reg->height;
  PictureRect box = bounding_box(changed);
  // Reading a part costs a copy of the rows into the reader's picture;
  // beyond half the screen reading it whole is as cheap.
  const bool most = std::uint64_t{box.width} * box.height * 2 > std::uint64_t{all.width} * all.height;
  if (whole || scaled || most) {
    box = all;
    // A picture to scale is read whole, yet what changed in it stays known.
    if (whole || most) changed.assign(1, all);
  }
  pending.clear();
  const auto started = SteadyClock::now();
  last_grab = started;
  PixelBufferPtr picture = grab(*reg, box);
  if (reg->drawable != conn->root()) XFreePixmap(d, reg->drawable);
  if (!picture) {
    pending.add_all();
    return;
  }
  auto& mut = const_cast<PixelBuffer&>(*picture);
  mut.damage = std::move(changed);
  mut.grab_started = started;
  finish_picture(picture, *reg, box);
  {
    // Cleared before the store: a reader that passes this picture over asks again.
    std::lock_guard lock(mutex);
    wanted = false;
    want_whole = false;
  }
  stored_damage = picture->damage;
  slot->store(std::move(picture));
  stored_seq = slot->delivered();
}

void CaptureStream::Worker::run_on_damage(const std::stop_token& stop) {
  Display* d = conn->get();
  std::stop_callback on_stop(stop, [this] { signal(); });
  const auto min_gap = min_grab_gap(interval);
  pending.add_all();
  for (;;) {
    if (stop.stop_requested() || conn->dead()) break;
    bool want = false, whole = false, fresh_request = false;
    {
      std::lock_guard lock(mutex);
      if (reconfigured) pending.add_all();
      reconfigured = false;
      want = wanted;
      whole = want_whole;
      fresh_request = requests != requests_seen;
      requests_seen = requests;
    }
    if (want && fresh_request) note_cursor();
    read_events();
    if (conn->dead()) break;
    timespec timeout{};
    timespec* wait = nullptr;
    if (want && (whole || !pending.empty())) {
      auto now = SteadyClock::now();
      auto earliest = last_grab + min_gap;
      if (now >= earliest) {
        grab_changes(whole);
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - now);
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
      wait = &timeout;
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
    ppoll(fds, 2, wait, nullptr);
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_fd.get(), &count, sizeof(count));
    }
  }
}

CaptureStream::CaptureStream(std::shared_ptr<FrameSlot> s, std::shared_ptr<Worker> w)
    : slot(std::move(s)), worker_(std::move(w)) {}

CaptureStream::CaptureStream(CaptureStream&&) noexcept = default;

CaptureStream& CaptureStream::operator=(CaptureStream&& other) noexcept {
  if (this != &other) {
    CaptureStream gone(std::move(*this));
    buffer = std::move(other.buffer);
    slot = std::move(other.slot);
    last_seq = other.last_seq;
    width = other.width;
    height = other.height;
    damage = std::move(other.damage);
    grab_started = other.grab_started;
    worker_ = std::move(other.worker_);
    buffer_kept_ = other.buffer_kept_;
  }
  return *this;
}

CaptureStream::~CaptureStream() {
  if (!worker_) return;
  worker_->thread.request_stop();
  if (worker_->thread.joinable()) worker_->thread.join();
}

Result<bool> CaptureStream::take(FrameSlot::Clock::time_point deadline) {
  auto taken = take_into(buffer, buffer_kept_, deadline);
  if (!taken) {
    buffer_kept_ = false;
  } else if (*taken) {
    buffer_kept_ = true;
  }
  return taken;
}

Result<bool> CaptureStream::take_into(std::vector<std::uint8_t>& target, bool target_kept,
                                      FrameSlot::Clock::time_point deadline, const Accept& accept) {
  Worker& w = *worker_;
  bool whole = !target_kept;
  w.ask(whole);
  std::optional<Result<std::pair<std::uint32_t, std::uint32_t>>> copied;
  bool taken = slot->wait_newer(last_seq, deadline, [&](std::uint64_t seq, const PixelBuffer& p) {
    if ((whole && p.is_part()) || (accept && !accept(p.full_width(), p.full_height()))) {
      // What it changed never reaches the target: only a whole picture can follow.
      whole = true;
      w.taken_seq = seq;
      w.ask(true);
      return false;
    }
    copied = apply_pixel_buffer(p, target);
    w.taken_seq = seq;
    damage = p.damage.empty() ? std::vector<PictureRect>{{0, 0, p.full_width(), p.full_height()}} : p.damage;
    grab_started = p.grab_started;
    return true;
  });
  if (!taken) {
    w.give_up();
    return false;
  }
  if (!*copied) return std::unexpected(copied->error());
  width = (*copied)->first;
  height = (*copied)->second;
  return true;
}

// Changes up to an eighth of an interval early pass: holding back each
// early change of a screen that refreshes at about the stream's rate would
// add most of an interval to its pictures.
std::chrono::nanoseconds min_grab_gap(std::chrono::nanoseconds interval) { return interval - interval / 8; }

bool CaptureStream::follows_damage() const { return worker_ && worker_->wake_fd; }

void CaptureStream::update_configuration(std::uint32_t w, std::uint32_t h, std::optional<SourceRect> source) {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->out_w = std::max<std::uint32_t>(w, 2);
    worker_->out_h = std::max<std::uint32_t>(h, 2);
    worker_->source = source;
    worker_->reconfigured = true;
  }
  worker_->signal();
}

Result<CaptureStream> start_stream(const ShareableContent& content, const CaptureTarget& target, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t fps) {
  (void)content;  // nothing of this program's own is left out on X
  auto worker = std::make_shared<CaptureStream::Worker>();
  worker->slot = std::make_shared<FrameSlot>();
  worker->target = target;
  worker->interval = std::chrono::nanoseconds(1'000'000'000 / std::max<std::uint32_t>(fps, 1));
  worker->out_w = std::max<std::uint32_t>(width, 2);
  worker->out_h = std::max<std::uint32_t>(height, 2);
  std::promise<Result<void>> ready;
  auto answer = ready.get_future();
  try {
    worker->thread = core::named_jthread(
        "zavc-screen",
        [w = worker, p = std::move(ready)](std::stop_token stop) mutable { w->run(std::move(p), stop); });
  } catch (const std::system_error& e) {
    return fail(errno_error("захват не подключился", e.code().value()));
  }
  if (answer.wait_for(k_start_wait) != std::future_status::ready) {
    // Stuck in the display server: it ends by itself once that answers,
    // holding what it uses.
    worker->thread.request_stop();
    worker->thread.detach();
    return fail("захват не подключился: X-сервер не ответил");
  }
  if (auto r = answer.get(); !r) {
    worker->thread.join();
    return fail(r.error().context("захват не подключился"));
  }
  auto slot = worker->slot;
  return CaptureStream(std::move(slot), std::move(worker));
}

}  // namespace zavc::mac_capture
