// The session window's picture: decoded frames into the facade, the
// statistics line and the viewed size the host scales its frames to.
#include "ui/session_window/picture.hpp"

#include <QQuickWindow>
#include <algorithm>

#include "model/call_registry.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

QImage rgb_to_image(viewer::DecodedFrame&& frame) {
  if (frame.width == 0 || frame.height == 0 || frame.rgb32.size() != frame.width * frame.height ||
      frame.width > 65535 || frame.height > 65535) {
    return {};
  }
  // The decoder's words are already RGB32: the image takes them over, no copy.
  using Words = viewer::Rgb32Pixels;
  auto words = std::make_unique<Words>(std::move(frame.rgb32));
  QImage image(
      reinterpret_cast<uchar*>(words->data()), static_cast<int>(frame.width), static_cast<int>(frame.height),
      static_cast<qsizetype>(frame.width * 4), QImage::Format_RGB32, [](void* p) { delete static_cast<Words*>(p); },
      words.get());
  if (!image.isNull()) words.release();
  return image;
}

viewer::FrameSink picture_sink(std::shared_ptr<viewer::PictureSlot<QImage>> slot, std::function<void()> present) {
  return [slot = std::move(slot), present = std::move(present)](viewer::DecodedFrame&& frame) {
    if (frame.same) return;  // a keep-alive: the window shows it already
    const std::size_t width = frame.width, height = frame.height;
    const bool h264 = frame.h264;
    QImage image = rgb_to_image(std::move(frame));
    if (image.isNull()) {
      ZLOG_WARN(k_log, "кадр не того размера пропущен", log::kv("width", width), log::kv("height", height));
      return;
    }
    if (slot->put(std::move(image), h264)) ui::post(present);
  };
}

SessionPicture::SessionPicture(WindowCore& core, SessionWindowController& window,
                               std::shared_ptr<viewer::PictureSlot<QImage>> slot)
    : core_(core), window_(window), slot_(std::move(slot)) {}

viewer::FrameSink SessionPicture::frame_sink() {
  return picture_sink(slot_, [weak = window_.weak_from_this()] {
    if (auto window = weak.lock()) window->picture().present_frame();
  });
}

void SessionPicture::present_frame() {
  auto picture = slot_->take();
  if (!picture) return;
  auto& [image, h264] = *picture;
  SessionWindowFacade& w = core_.facade();
  window_.call()->change([&](model::CallState& c) {
    c.frame_width = std::max(0, image.width());
    c.frame_height = std::max(0, image.height());
  });
  w.set_link_details(qtext(link_details(image.width(), image.height(), h264)));
  w.set_high_frame_rates(h264);
  // The host's monitor list names the monitor's size; one window shown is as
  // large as its pictures.
  if (w.monitors().isEmpty() || !window_.call()->call().shared_title.empty())
    w.set_resolution_text(qtext(screen_size_text(image.width(), image.height())));
  if (core_.shared->calls) core_.shared->calls->publish_picture(core_.key, image);
  w.set_remote_frame(image);
}

void SessionPicture::start_timers() {
  auto every = [this](int ms, void (SessionPicture::*tick)()) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(ms);
    QObject::connect(timer.get(), &QTimer::timeout, [weak = window_.weak_from_this(), tick] {
      if (auto window = weak.lock()) (window->picture().*tick)();
    });
    timer->start();
    return timer;
  };
  stats_timer_ = every(1000, &SessionPicture::stats_tick);
  // The viewed size goes 400 ms after the fit box last changed (a resize
  // drag sends its end only); nothing runs while the box stays.
  refresh_timer_ = every(400, &SessionPicture::view_size_tick);
  refresh_timer_->setSingleShot(true);
  SessionWindowFacade* w = &core_.facade();
  QTimer* due = refresh_timer_.get();
  QObject::connect(w, &SessionWindowFacade::fit_width_changed, due, qOverload<>(&QTimer::start));
  QObject::connect(w, &SessionWindowFacade::fit_height_changed, due, qOverload<>(&QTimer::start));
  QObject::connect(&core_.handle->window(), &QWindow::screenChanged, due, qOverload<>(&QTimer::start));
  due->start();
}

int SessionPicture::running_timers() const {
  int n = 0;
  for (const auto* t : {&stats_timer_, &refresh_timer_}) n += *t && (*t)->isActive();
  return n;
}

void SessionPicture::pause_stats() {
  if (stats_timer_) stats_timer_->stop();
}

void SessionPicture::resume_stats() {
  if (!stats_timer_) return;
  stats_tick();
  stats_timer_->start();
}

void SessionPicture::stop() {
  stats_timer_.reset();
  refresh_timer_.reset();
}

void SessionPicture::stats_tick() {
  SessionWindowFacade& w = core_.facade();
  // The clock runs here, not in the window: a hidden window (a call shown
  // in the main window) draws nothing, and its animation timers stand still.
  const auto open_for =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - core_.opened_at);
  window_.call()->change([&](model::CallState& c) {
    c.seconds = static_cast<int>(std::clamp<std::int64_t>(open_for.count(), 0, 2147483647));
  });
  show_route();
  const auto& counters = core_.ports.counters;
  if (!counters) return;
  const std::uint64_t frames = counters->frames_received.load(std::memory_order_relaxed);
  const std::uint64_t bytes = counters->bytes_received.load(std::memory_order_relaxed);
  w.set_fps_text(qtext(fps_text(frames >= frames_seen_ ? frames - frames_seen_ : 0)));
  w.set_bitrate_text(qtext(bitrate_text(bytes >= bytes_seen_ ? bytes - bytes_seen_ : 0)));
  frames_seen_ = frames;
  bytes_seen_ = bytes;
}

void SessionPicture::show_route() {
  if (!core_.ports.session) return;
  const p2p::PathStats path = core_.ports.session->path();
  if (!path.selected) return;
  SessionWindowFacade& w = core_.facade();
  const bool relay = path.kind != p2p::PathKind::Direct;
  window_.call()->change(
      [relay](model::CallState& c) { c.link = relay ? model::CallLink::Relayed : model::CallLink::Direct; });
  w.set_latency_text(qtext(latency_text(path.rtt)));
  w.set_connection_warning(relay);
  w.set_connection_text(qtext(relay ? k_route_relay : k_route_direct));
}

void SessionPicture::set_shown_size(std::optional<model::PictureSize> size) {
  if (shown_size_ == size) return;
  shown_size_ = size;
  size_changed();
}

void SessionPicture::set_out_size(std::optional<model::PictureSize> size) {
  if (out_size_ == size) return;
  out_size_ = size;
  size_changed();
}

void SessionPicture::size_changed() {
  if (refresh_timer_) {
    refresh_timer_->start();
  } else {
    view_size_tick();
  }
}

void SessionPicture::view_size_tick() {
  // Where the user sees the picture: in its own small window, else in the
  // call view, else in this window's fit box.
  model::PictureSize seen;
  if (out_size_) {
    seen = *out_size_;
  } else if (shown_size_) {
    seen = *shown_size_;
  } else {
    SessionWindowFacade& w = core_.facade();
    seen = model::physical_size(w.fit_width(), w.fit_height(), core_.handle->window().effectiveDevicePixelRatio());
  }
  if (seen.width < 64 || seen.height < 64) return;
  send_view_size(seen.width, seen.height);
}

void SessionPicture::send_view_size(std::uint16_t width, std::uint16_t height) {
  if (view_size_ == std::array<std::uint16_t, 2>{width, height}) return;
  if (!wire::host_accepts(core_.ports.link.caps(), wire::vm::ViewSize{})) return;
  view_size_ = {width, height};
  core_.ports.link.send(wire::vm::ViewSize{width, height});
}

void SessionPicture::send_view_size_again() {
  if (view_size_[0] != 0 && view_size_[1] != 0) core_.ports.link.send(wire::vm::ViewSize{view_size_[0], view_size_[1]});
}

}  // namespace zavc::ui::session_window
