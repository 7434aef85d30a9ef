#include "host/capture_control.hpp"

#include <array>

namespace zavc::host {

namespace {

constexpr std::array<QualityPreset, 3> k_presets = {{
    {1600, 1000, 30, 20, 50, 40, 0.07, 8'000'000},
    {2560, 1600, 60, 30, 65, 36, 0.10, 25'000'000},
    {4096, 2304, 120, 50, 80, 32, 0.14, 40'000'000},
}};

}  // namespace

const QualityPreset& quality_preset(std::uint8_t quality) { return k_presets[quality > 2 ? 2 : quality]; }

CaptureControl::CaptureControl(std::vector<Monitor> monitors) : monitors_(std::move(monitors)) {}

std::vector<Monitor> CaptureControl::monitors() const {
  std::lock_guard lock(monitors_mutex_);
  return monitors_;
}

std::optional<Monitor> CaptureControl::monitor_at(std::size_t index) const {
  std::lock_guard lock(monitors_mutex_);
  if (index >= monitors_.size()) return std::nullopt;
  return monitors_[index];
}

void CaptureControl::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(monitors_mutex_);
  monitors_ = std::move(monitors);
}

void CaptureControl::ack_frames(std::uint32_t count) {
  std::uint32_t seen = frames_acked.load();
  while (count > seen && !frames_acked.compare_exchange_weak(seen, count)) {
  }
}

bool CaptureControl::shows() const {
  return sharing.load() && !paused.load() && !viewer_picture_off.load() &&
         (!secure_display.load() || viewer_secure_display.load());
}

bool CaptureControl::input_applies() const { return control_enabled.load() && window_id.load() == 0 && shows(); }

std::string CaptureControl::window_title() const {
  std::lock_guard lock(source_mutex_);
  return window_title_;
}

void CaptureControl::set_window_title(std::string title) {
  std::lock_guard lock(source_mutex_);
  window_title_ = std::move(title);
}

std::optional<Monitor> CaptureControl::shared_area() const {
  std::lock_guard lock(area_mutex_);
  return shared_area_;
}

bool same_area(const Monitor& a, const Monitor& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.primary == b.primary &&
         a.refresh_hz == b.refresh_hz && a.name == b.name;
}

std::uint8_t primary_index(const std::vector<Monitor>& monitors) {
  for (std::size_t i = 0; i < monitors.size() && i < 256; ++i) {
    if (monitors[i].primary) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

bool CaptureControl::replace_shared_area(const std::optional<Monitor>& area) {
  std::lock_guard lock(area_mutex_);
  bool same = area.has_value() == shared_area_.has_value() && (!area || same_area(*area, *shared_area_));
  shared_area_ = area;
  return !same;
}

std::string CaptureControl::share_caption() const {
  std::lock_guard lock(caption_mutex_);
  return caption_;
}

bool CaptureControl::set_share_caption(const std::string& text) {
  std::lock_guard lock(caption_mutex_);
  if (caption_ == text) return false;
  caption_ = text;
  return true;
}

bool CaptureControl::clear_share_caption(std::string_view text) {
  std::lock_guard lock(caption_mutex_);
  if (caption_ != text) return false;
  caption_.clear();
  return true;
}

void CaptureControl::put_frame_sender(FrameSender sender) {
  std::lock_guard lock(sender_mutex_);
  frame_sender_.emplace(std::move(sender));
}

std::optional<FrameSender> CaptureControl::take_frame_sender() {
  std::lock_guard lock(sender_mutex_);
  std::optional<FrameSender> out = std::move(frame_sender_);
  frame_sender_.reset();
  return out;
}

bool set_session_share_source(CaptureControl& session, const ShareSource& source) {
  if (const auto* screen = std::get_if<ShareSource::Screen>(&source.what)) {
    if (screen->monitor < session.monitors().size()) {
      session.window_id.store(0);
      session.monitor.store(screen->monitor);
      session.replace_shared_area(std::nullopt);
    }
    return session.set_share_caption("");
  }
  const auto& window = std::get<ShareSource::Window>(source.what);
  session.set_window_title(window.title);
  session.window_id.store(window.id);
  return session.set_share_caption("");
}

}  // namespace zavc::host
