// Capture streams: one thread per stream grabs the display rectangle (or a
// window's own pixmap) through MIT-SHM at up to the requested rate, draws the
// cursor in and hands the picture to the stream's FrameSlot.
#include "zavc/platform/capture.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <thread>

#include "x11.hpp"
#include "x11_windows.hpp"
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
  std::uint32_t width = 0, height = 0;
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

}  // namespace

struct CaptureStream::Worker {
  std::shared_ptr<FrameSlot> slot;
  CaptureTarget target;
  std::chrono::nanoseconds interval;

  std::mutex mutex;  // guards the fields below
  std::condition_variable_any wake;
  std::uint32_t out_w = 2, out_h = 2;
  std::optional<SourceRect> source;

  std::jthread thread;  // stopped and joined by the stream

  // Owned by the stream's thread only.
  std::unique_ptr<x11::Connection> conn;
  bool use_shm = false;
  bool use_composite = false;
  bool use_cursor = false;
  std::vector<std::shared_ptr<ShmSegment>> segments;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> scaled;

  Result<void> set_up();
  void run(std::promise<Result<void>> ready, const std::stop_token& stop);
  std::optional<Region> region();
  PixelBufferPtr grab(const Region& r);
  std::shared_ptr<ShmSegment> segment_for(const Region& r);
  void finish_picture(PixelBufferPtr& picture, const Region& r);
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
    int major = 0, minor = 0;
    use_composite = XCompositeQueryExtension(d, &ev, &err) != 0 && XCompositeQueryVersion(d, &major, &minor) != 0 &&
                    (major > 0 || minor >= 2);
    if (use_composite) {
      XCompositeRedirectWindow(d, w->window_id, CompositeRedirectAutomatic);
      if (trap.failed()) use_composite = false;
    }
  }
  Visual* v = DefaultVisual(d, conn->screen());
  if (!format_supported(v, DefaultDepth(d, conn->screen()))) {
    return fail("формат экрана не поддержан (" + std::to_string(DefaultDepth(d, conn->screen())) + " бит)");
  }
  return {};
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
    if (use_composite) {
      Pixmap pix = XCompositeNameWindowPixmap(d, win.window_id);
      if (trap.failed()) return std::nullopt;
      r.drawable = pix;
      r.visual = attr.visual;
      r.depth = attr.depth;
      x0 = 0, y0 = 0, lim_w = attr.width, lim_h = attr.height;
      r.root_x = geo->x, r.root_y = geo->y;
    } else {
      r.drawable = conn->root();
      r.visual = DefaultVisual(d, conn->screen());
      r.depth = DefaultDepth(d, conn->screen());
      x0 = geo->x, y0 = geo->y;
    }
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

PixelBufferPtr CaptureStream::Worker::grab(const Region& r) {
  Display* d = conn->get();
  auto picture = std::make_shared<PixelBuffer>();
  picture->width = r.width, picture->height = r.height;
  if (use_shm) {
    if (auto seg = segment_for(r)) {
      x11::ErrorTrap trap(d);
      if (XShmGetImage(d, r.drawable, seg->image, r.x, r.y, AllPlanes) == 0 || trap.failed()) return nullptr;
      picture->bytes_per_row = static_cast<std::size_t>(seg->image->bytes_per_line);
      picture->data = reinterpret_cast<const std::uint8_t*>(seg->image->data);
      picture->keep = std::move(seg);
      return picture;
    }
  }
  x11::ErrorTrap trap(d);
  XImage* img = XGetImage(d, r.drawable, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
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
void CaptureStream::Worker::finish_picture(PixelBufferPtr& picture, const Region& r) {
  auto* mut = const_cast<std::uint8_t*>(picture->data);
  if (use_cursor) {
    if (XFixesCursorImage* ci = XFixesGetCursorImage(conn->get())) {
      draw_cursor(*ci, ci->x - ci->xhot - r.root_x, ci->y - ci->yhot - r.root_y, mut, picture->bytes_per_row,
                  picture->width, picture->height);
      XFree(ci);
    }
  }
  std::uint32_t ow = r.out_w, oh = r.out_h;
  if (ow == picture->width && oh == picture->height) return;
  std::shared_ptr<std::vector<std::uint8_t>> buf;
  for (auto& b : scaled) {
    if (b.use_count() == 1) buf = b;
  }
  if (!buf) {
    if (scaled.size() >= 3) scaled.clear();
    buf = std::make_shared<std::vector<std::uint8_t>>();
    scaled.push_back(buf);
  }
  buf->resize(std::size_t{4} * ow * oh);
  scale_pixels(picture->data, picture->bytes_per_row, picture->width, picture->height, buf->data(), std::size_t{4} * ow,
               ow, oh);
  auto out = std::make_shared<PixelBuffer>();
  out->width = ow, out->height = oh, out->bytes_per_row = std::size_t{4} * ow;
  out->data = buf->data();
  out->keep = std::move(buf);
  picture = std::move(out);
}

void CaptureStream::Worker::run(std::promise<Result<void>> ready, const std::stop_token& stop) {
  auto r = set_up();
  bool ok = r.has_value();
  ready.set_value(std::move(r));
  if (!ok) return;
  auto next = SteadyClock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait_until(lock, stop, next, [] { return false; });
      if (stop.stop_requested()) break;
    }
    if (conn->dead()) break;
    if (auto reg = region()) {
      PixelBufferPtr picture = grab(*reg);
      if (reg->drawable != conn->root()) XFreePixmap(conn->get(), reg->drawable);
      if (picture) {
        finish_picture(picture, *reg);
        slot->store(std::move(picture));
      }
    }
    next += interval;
    auto now = SteadyClock::now();
    if (next < now) next = now;
  }
  for (auto& s : segments) XShmDetach(conn->get(), &s->info);
  XSync(conn->get(), False);
  segments.clear();
  conn.reset();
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
    worker_ = std::move(other.worker_);
  }
  return *this;
}

CaptureStream::~CaptureStream() {
  if (!worker_) return;
  worker_->thread.request_stop();
  if (worker_->thread.joinable()) worker_->thread.join();
}

Result<bool> CaptureStream::take(FrameSlot::Clock::time_point deadline) {
  std::optional<Result<std::pair<std::uint32_t, std::uint32_t>>> copied;
  bool taken = slot->wait_newer(last_seq, deadline, [&](std::uint64_t, const PixelBuffer& p) {
    copied = copy_pixel_buffer(p, buffer);
    return true;
  });
  if (!taken) return false;
  if (!*copied) return std::unexpected(copied->error());
  width = (*copied)->first;
  height = (*copied)->second;
  return true;
}

void CaptureStream::update_configuration(std::uint32_t w, std::uint32_t h, std::optional<SourceRect> source) {
  if (!worker_) return;
  std::lock_guard lock(worker_->mutex);
  worker_->out_w = std::max<std::uint32_t>(w, 2);
  worker_->out_h = std::max<std::uint32_t>(h, 2);
  worker_->source = source;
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
    return fail(errno_error("захват экрана не начался", e.code().value()));
  }
  if (answer.wait_for(k_start_wait) != std::future_status::ready) {
    // Stuck in the display server: it ends by itself once that answers,
    // holding what it uses.
    worker->thread.request_stop();
    worker->thread.detach();
    return fail("захват экрана не начался: ScreenCaptureKit не ответил");
  }
  if (auto r = answer.get(); !r) {
    worker->thread.join();
    return fail(r.error().context("захват экрана не начался"));
  }
  auto slot = worker->slot;
  return CaptureStream(std::move(slot), std::move(worker));
}

}  // namespace zavc::mac_capture
