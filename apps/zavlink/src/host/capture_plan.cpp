/*
 * Turns settings, window and monitor geometry and acknowledgement times into the figures a capture
 * pass needs. Sizes run in a chain: largest_picture gives the bounds and output_size fits a crop
 * into them. place_window and follow_monitor decide what is shown, and crop_within and
 * pixel_to_point convert between the coordinate systems. Only AckPacer keeps state between calls:
 * admit is asked before a picture goes, and sent records it once it went.
 */
#include "host/capture_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "zavc/codec/h264.hpp"

namespace zavc::host {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t k_max_fps_h264 = 144;
constexpr std::uint32_t k_max_fps_jpeg = 60;
constexpr std::uint32_t k_fps_after_encoder = 60;
constexpr std::uint32_t k_min_fps = 5;
constexpr std::int64_t k_min_visible = 32;
constexpr double k_max_window = 12.0;
constexpr std::size_t k_max_in_flight = 64;
constexpr std::size_t k_max_period_minima = 6;
constexpr auto k_period = 5s;
constexpr auto k_stale = 3s;

// Half away from zero, like the rest of the size rules.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// The floor of 16 is applied twice, because capping at the crop can undo the first: a crop of 10
// goes 16, 10, 10, 16, so a tiny crop yields a side larger than itself. Odd values round down.
std::uint32_t side(std::uint32_t crop, double s) {
  std::int64_t v = round_half_away(static_cast<double>(crop) * s);
  v = std::max<std::int64_t>(v, 16);
  v = std::min<std::int64_t>(v, crop);
  v &= ~std::int64_t{1};
  return static_cast<std::uint32_t>(std::max<std::int64_t>(v, 16));
}

}  // namespace

std::uint32_t capture_frame_rate(std::uint8_t choice, std::uint8_t quality, bool h264, std::uint32_t refresh_hz,
                                 bool encoder_started) {
  const QualityPreset& p = quality_preset(quality);
  std::uint32_t rate = choice == 0 ? (h264 ? p.auto_fps_h264 : p.auto_fps_jpeg)
                                   : std::min<std::uint32_t>(choice, h264 ? k_max_fps_h264 : k_max_fps_jpeg);
  if (refresh_hz >= 24) rate = std::min(rate, refresh_hz);
  if (encoder_started) rate = std::min(rate, k_fps_after_encoder);
  return rate < 6 ? k_min_fps : rate;
}

PixelSize largest_picture(std::uint8_t quality, std::uint32_t view_area, bool h264, bool encoder_started) {
  const QualityPreset& p = quality_preset(quality);
  PixelSize s{p.max_width, p.max_height};
  std::uint32_t vw = view_area >> 16, vh = view_area & 0xFFFF;
  if (vw >= 64 && vh >= 64) {
    s.width = std::min(s.width, vw);
    s.height = std::min(s.height, vh);
  }
  if (h264) {
    // The encoder refuses anything larger; preset 2 would ask for 4096×2304.
    s.width = std::min(s.width, codec::k_max_width);
    s.height = std::min(s.height, codec::k_max_height);
    if (encoder_started) {
      s.width = std::min<std::uint32_t>(s.width, 1920);
      s.height = std::min<std::uint32_t>(s.height, 1080);
    }
  } else {
    s.width = std::min<std::uint32_t>(s.width, 1920);
    s.height = std::min<std::uint32_t>(s.height, 1200);
  }
  return s;
}

// Example: a 2560×1440 crop into 1900×1080 scales by 0.742 to 1900×1068; the width drops to 1896,
// and the height taken again from it, 1066.5, rounds to 1067 and then to the even 1066.
PixelSize output_size(std::uint32_t crop_w, std::uint32_t crop_h, PixelSize largest) {
  double rw = static_cast<double>(largest.width) / crop_w;
  double rh = static_cast<double>(largest.height) / crop_h;
  double s = std::isnan(rh) ? rw : std::min(rw, rh);
  s = std::min(s, 1.0);
  // A zero limit over a zero crop side is NaN, which passes through std::min and has no defined
  // conversion to an integer.
  if (std::isnan(s)) s = 1.0;
  PixelSize out{side(crop_w, s), side(crop_h, s)};
  bool scaled = out.width != (crop_w & ~1u) || out.height != (crop_h & ~1u);
  if (out.width >= 64 && scaled) {
    out.width &= ~7u;
    std::int64_t h = round_half_away(static_cast<double>(crop_h) * out.width / crop_w);
    bool tiny = h < 16;
    h &= ~std::int64_t{1};
    h = std::min<std::int64_t>(h, out.height);
    out.height = tiny ? 16 : static_cast<std::uint32_t>(h);
  }
  return out;
}

WindowPlace place_window(const macos::WindowState& state, const std::vector<Monitor>& monitors) {
  if (std::holds_alternative<macos::WindowClosed>(state)) return WindowClosedNow{};
  if (std::holds_alternative<macos::WindowHidden>(state)) return WindowCaption{k_caption_hidden};
  const auto& v = std::get<macos::WindowVisible>(state);
  const std::int64_t x = v.x, y = v.y, w = v.width, h = v.height;
  const std::int64_t cx = x + w / 2, cy = y + h / 2;
  // Its monitor: the one of its centre, else the one with most of it.
  std::optional<std::size_t> home, most;
  std::int64_t most_area = 0;
  // What of it lies on the monitors, whole across their edges.
  std::int64_t l = 0, t = 0, r = 0, b = 0;
  bool any = false;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    const std::int64_t mx = m.x, my = m.y, mw = m.width, mh = m.height;
    if (!home && mx <= cx && cx < mx + mw && my <= cy && cy < my + mh) home = i;
    // Touching edges do not overlap. A window at x 1800, 400 wide, across monitors 0..1920 and
    // 1920..3840 overlaps them by 120 and 280; its centre, 2000, picks the second, and l and r end
    // at 1800 and 2200.
    const std::int64_t x0 = std::max(x, mx), x1 = std::min(x + w, mx + mw);
    const std::int64_t y0 = std::max(y, my), y1 = std::min(y + h, my + mh);
    if (x1 <= x0 || y1 <= y0) continue;
    if ((x1 - x0) * (y1 - y0) > most_area) most_area = (x1 - x0) * (y1 - y0), most = i;
    l = any ? std::min(l, x0) : x0, t = any ? std::min(t, y0) : y0;
    r = any ? std::max(r, x1) : x1, b = any ? std::max(b, y1) : y1;
    any = true;
  }
  // The desktop knows best what is on the screen: the monitors here are
  // laid side by side, not always where they are.
  macos::WindowPart part;
  if (v.on_screen) {
    part = *v.on_screen;
  } else if (any) {
    part = {static_cast<std::int32_t>(l - x), static_cast<std::int32_t>(t - y), static_cast<std::int32_t>(r - l),
            static_cast<std::int32_t>(b - t)};
  }
  if (part.width < k_min_visible || part.height < k_min_visible) return WindowCaption{k_caption_off_screen};
  WindowOnMonitor on;
  // Both are empty when the desktop reported a visible part but no listed monitor meets the
  // window.
  on.monitor = home ? *home : most ? *most : primary_index(monitors);
  on.area.x = static_cast<std::int32_t>(x + part.x);
  on.area.y = static_cast<std::int32_t>(y + part.y);
  on.area.width = static_cast<std::uint32_t>(part.width);
  on.area.height = static_cast<std::uint32_t>(part.height);
  on.in_window = {part.x, part.y, static_cast<std::uint32_t>(part.width), static_cast<std::uint32_t>(part.height)};
  on.window = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  return on;
}

MonitorMove follow_monitor(const std::vector<Monitor>& before, std::uint8_t selected,
                           const std::vector<Monitor>& after) {
  if (selected < before.size()) {
    // The bound of 256 keeps the index within its 8 bits. With monitors A, B before and only B
    // after, selection 1 becomes 0 and is not gone.
    for (std::size_t i = 0; i < after.size() && i < 256; ++i) {
      if (after[i].id == before[selected].id) return {static_cast<std::uint8_t>(i), false};
    }
  }
  return {primary_index(after), true};
}

PixelRect crop_within(const std::optional<PixelRect>& window, std::uint32_t display_w, std::uint32_t display_h) {
  PixelRect whole{0, 0, display_w, display_h};
  if (!window) return whole;
  std::int64_t x = std::max<std::int32_t>(window->x, 0), y = std::max<std::int32_t>(window->y, 0);
  // Widened to 64 bits, as x plus width may overflow 32. A window at x -100, 500 wide, keeps
  // columns 0 to 400: what hangs over the left edge is cut, not shifted.
  std::int64_t right = std::min<std::int64_t>(std::int64_t{window->x} + window->width, display_w);
  std::int64_t bottom = std::min<std::int64_t>(std::int64_t{window->y} + window->height, display_h);
  if (right <= x || bottom <= y) return whole;
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::uint32_t>(right - x),
          static_cast<std::uint32_t>(bottom - y)};
}

ScreenPoint pixel_to_point(std::int64_t px, std::int64_t py, const std::vector<macos::DisplayInfo>& displays) {
  if (displays.empty()) return {static_cast<double>(px), static_cast<double>(py)};
  const macos::DisplayInfo* on = nullptr;
  for (const auto& d : displays) {
    if (d.x_offset <= px && px < d.x_offset + static_cast<std::int64_t>(d.pixel_width)) {
      on = &d;
      break;
    }
  }
  if (on == nullptr) on = px < 0 ? &displays.front() : &displays.back();
  auto limit_above = [](double v, double limit) { return std::isnan(limit) ? v : std::min(v, limit); };
  double tx = static_cast<double>(px - on->x_offset) / on->scale + on->x;
  double ty = static_cast<double>(std::max<std::int64_t>(py, 0)) / on->scale + on->y;
  return {limit_above(tx, on->x + on->width - 1), limit_above(ty, on->y + on->height - 1)};
}

std::uint32_t h264_bitrate(std::uint32_t width, std::uint32_t height, std::uint32_t fps, const QualityPreset& preset) {
  // The cost grows with the square root of the rate: 120 frames per second get twice the bits of
  // 30, not four times.
  double bits = static_cast<double>(width) * height * 30.0 * std::sqrt(fps / 30.0) * preset.bits_per_pixel;
  // Bounded before the cast, since converting a double beyond the integer's range is undefined.
  // The last clamp needs a preset.max_bitrate of at least 1,500,000.
  bits = std::clamp(bits, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  auto rate = static_cast<std::uint32_t>(bits);
  return std::clamp<std::uint32_t>(rate, 1'500'000, preset.max_bitrate);
}

std::uint64_t picture_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Up to 7 trailing bytes are left out: 20 bytes hash as two words, and fewer than 8 return the
  // starting value.
  std::size_t words = bytes.size() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w = 0;
    for (int b = 7; b >= 0; --b) w = (w << 8) | bytes[i * 8 + static_cast<std::size_t>(b)];
    h = (h ^ w) * 0x100000001b3ull;
  }
  return h;
}

AckPacer::AckPacer(core::SteadyTime start) : period_start_(start), last_decrease_(start) {}

bool AckPacer::admit(bool caps_received, std::uint32_t acked, core::SteadyTime now, bool pacing) {
  if (!caps_received) return true;
  // The count acknowledges every picture up to it. The signed difference survives wrap-around:
  // number 0xFFFFFFFF against a count of 2 gives -3 and is retired, while 1 against 0 gives 1 and
  // stays.
  while (!in_flight_.empty() && static_cast<std::int32_t>(in_flight_.front().number - acked) <= 0) {
    core::Duration delay = now - in_flight_.front().sent;
    in_flight_.pop_front();
    acknowledged(delay, now);
  }
  // A period without acknowledgements adds no minimum. Old minima drop out as new ones arrive, so
  // a low delay from a once faster route stops setting the base.
  if (now - period_start_ > k_period) {
    if (period_min_) {
      period_minima_.push_back(*period_min_);
      if (period_minima_.size() > k_max_period_minima) period_minima_.pop_front();
      period_min_.reset();
    }
    period_start_ = now;
  }
  if (!pacing || in_flight_.empty()) return true;
  if (now - in_flight_.front().sent > k_stale) return true;
  return std::floor(window_) > static_cast<double>(in_flight_.size());
}

void AckPacer::acknowledged(core::Duration delay, core::SteadyTime now) {
  delays_.sum += delay;
  ++delays_.count;
  delays_.max = std::max(delays_.max, delay);
  period_min_ = period_min_ ? std::min(*period_min_, delay) : delay;
  // The current delay is already in period_min_, so base never exceeds it. A base of 40 ms puts
  // the threshold at 90 ms, one of 200 ms at 300 ms; the 50 ms minimum keeps small jitter on a
  // fast link from counting as late.
  core::Duration base = *period_min_;
  for (auto m : period_minima_) base = std::min(base, m);
  core::Duration threshold = base + std::max<core::Duration>(base / 2, 50ms);
  if (delay > threshold) {
    // Cuts are spaced by more than the base delay and 100 ms, so a burst of late acknowledgements
    // shrinks the window once, say 3.0 to 2.01, and the others leave it unchanged.
    if (now - last_decrease_ > std::max<core::Duration>(base, 100ms)) {
      window_ = std::max(window_ * 0.67, 1.0);
      last_decrease_ = now;
    }
  } else {
    window_ = std::min(window_ + 1.0 / window_, k_max_window);
  }
}

void AckPacer::sent(core::SteadyTime now) {
  ++frame_number_;
  in_flight_.push_back({frame_number_, now});
  // Until the viewer reports its capabilities admit retires nothing, so this bound keeps the queue
  // from growing; a dropped entry never yields a delay.
  if (in_flight_.size() > k_max_in_flight) in_flight_.pop_front();
}

}  // namespace zavc::host
