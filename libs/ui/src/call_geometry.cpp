// The call view's arithmetic; see the header.
#include "zavc/ui/call_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zavc/ui/session_geometry.hpp"

namespace zavc::ui::call {

namespace {

double frac(double x) { return x - std::floor(x); }

std::string two_digits(std::int64_t n) { return fmt::format("{:02}", n); }

}  // namespace

std::string timer_text(std::int64_t seconds, bool calling) {
  return (calling ? std::string("вызов ") : std::string()) + clock_text(seconds);
}

std::string card_time_text(std::int64_t seconds) {
  // Minutes wrap at the hour: 3725 s gives m = 2, s = 5 and "1:02:05", while 65 s gives "01:05"
  // with no hour part.
  std::int64_t m = seconds / 60 % 60;
  std::int64_t s = seconds % 60;
  // A C++ remainder takes the sign of the dividend, so a negative time is folded back into 0..59:
  // -5 s reads "00:55".
  if (m < 0) m += 60;
  if (s < 0) s += 60;
  std::string out;
  if (seconds >= 3600) out = fmt::format("{}:", seconds / 3600);
  return out + two_digits(m) + ":" + two_digits(s);
}

std::string badge_text(int count) {
  if (count <= 0) return {};
  return count > 99 ? std::string("99+") : std::to_string(count);
}

double chat_panel_width(double view_width) { return view_width >= 1100 ? 360 : 300; }

// Without the chat panel 64 units still go to the side: a view 1200 wide leaves 840 with the chat
// open and 1136 with it closed.
double stage_room_width(double view_width, bool fullscreen, bool chat_open) {
  if (fullscreen) return view_width;
  return view_width - (chat_open ? chat_panel_width(view_width) : 64);
}

double bar_label_width(double room_width) { return std::min(std::max((room_width - 48 - 63) / 6, 56.0), 76.0); }

Size control_bar_size(bool labelled, double label_width, double caption_height) {
  // The fixed widths add up to a bar of 287 by 56; only the labelled bar depends on the arguments.
  if (!labelled) return {66 + 3 * 40 + 1 + 54 + 5 * 6 + 2 * 8, 40 + 2 * 8};
  return {6 * label_width + 1 + 6 * 6 + 2 * 10, 52 + 6 + caption_height + 2 * 10};
}

Fit fit_picture(double area_width, double area_height, int frame_width, int frame_height, bool one_to_one) {
  Fit f;
  if (frame_width >= 1 && frame_height >= 1) {
    // A margin of 16 is left on each side: a 1920x1080 frame in a 992x572 area gets scale 0.5 and
    // lands at (16, 16) as 960x540. One-to-one ignores the area, so a large frame gets a negative
    // x or y and overflows evenly.
    f.scale = one_to_one ? 1.0 : std::min((area_width - 32) / frame_width, (area_height - 32) / frame_height);
  }
  f.width = frame_width * f.scale;
  f.height = frame_height * f.scale;
  f.x = (area_width - f.width) / 2;
  f.y = (area_height - f.height) / 2;
  return f;
}

Rect zoomed_picture(double frame_width, double frame_height, double zoom, double anchor_x, double anchor_y) {
  Rect r{0, 0, zoom * frame_width, zoom * frame_height};
  if (zoom > 1) {
    // The shift keeps the anchor point in place: at zoom 2, width 800 and anchor 0.25, x is -200,
    // so the point at 200 is still drawn at 200.
    r.x = -(zoom - 1) * frame_width * anchor_x;
    r.y = -(zoom - 1) * frame_height * anchor_y;
  }
  return r;
}

double pointer_fraction(double position, double length) {
  // Written as a negation so that a NaN length gives 0 as well as a zero or negative one.
  if (!(length > 0)) return 0;
  return std::clamp(position / length, 0.0, 1.0);
}

std::string zoom_chip_text(double zoom) {
  return fmt::format("{} % · Ctrl + колёсико", static_cast<long long>(std::round(zoom * 100)));
}

double live_bar_factor(double clock_ms, int index, bool active) {
  if (!active) return (index == 0 || index == 3) ? 0.5 : 0.8;
  const double phase = std::fmod(clock_ms, 900.0) / 900.0;
  // The absolute sine peaks twice in each 900 ms, and the factor stays within 0.35..1.
  return 0.35 + 0.65 * std::abs(std::sin(2 * std::numbers::pi * (phase - 0.166 * index)));
}

double calling_dot_opacity(double clock_ms, int index) {
  // Each further dot lags by about 199 ms; frac also wraps the negative values this gives early
  // on. Opacity peaks at f = 0.4 and rests at 0.25 from f = 0.8 on.
  const double f = frac(clock_ms / 1200 - 0.166 * index);
  return 0.25 + 0.75 * std::max(0.0, 1 - 2.5 * std::abs(f - 0.4));
}

Ring pulse_ring(double clock_ms, int index, bool calling) {
  const double period = calling ? 2400 : 2000;
  const double phase = std::fmod(clock_ms, period) / period;
  const double t = frac(phase + index * (calling ? 0.146 : 0.5));
  const double s = calling ? 1 + t * 1.1 : 1 + t * 0.9;
  // While calling, a ring has faded out at t = 0.7, before it jumps back to its first size;
  // otherwise it fades over the whole period.
  const double opacity = calling ? std::max(0.0, 0.6 * (1 - t / 0.7)) : 0.55 * (1 - t);
  return {132 * s, opacity};
}

double wiggle_angle(double clock_ms, bool calling) {
  // The value 1.0 lies past the 0.4 limit, so the angle is 0 when not calling. When calling, four
  // full swings fill the first 960 ms and end at zero, without a jump.
  const double a = calling ? std::fmod(clock_ms, 2400.0) / 2400 : 1.0;
  if (a >= 0.4) return 0;
  return 14 * std::sin(a / 0.1 * 2 * std::numbers::pi);
}

Point view_scale_popup_place(double room_width, bool fullscreen) {
  return {room_width - 284, fullscreen ? 58.0 : 122.0};
}

Point add_to_call_popup_place(double host_width, double host_height) {
  return {std::max((host_width - 380) * 0.5, 8.0), std::max(host_height - 420, 72.0)};
}

Point sound_popup_place(double view_width, double view_height, bool labelled) {
  return {std::max((view_width - 340) * 0.5, 8.0), view_height - (labelled ? 405 : 368)};
}

bool pulse_lit(double clock_ms, double since_ms, bool lit_at_start) {
  // The state flips every 700 ms: 800 ms after the start it is inverted, at 1500 ms it is back. A
  // clock behind since_ms counts as no time passed.
  const double flips = std::floor(std::max(clock_ms - since_ms, 0.0) / 700);
  return lit_at_start != (std::fmod(flips, 2) == 1);
}

std::optional<double> slider_volume(double x, double width) {
  // The knob's centre travels from 8 to width - 8. At width 216, x = 110 gives t = 0.51 and v =
  // 1.02, which snaps to exactly 1.
  const double travel = width - 16;
  if (travel <= 0) return std::nullopt;
  const double t = std::max(std::min((x - 8) / travel, 1.0), 0.0);
  const double v = 2 * t;
  return std::abs(v - 1) < 0.04 ? 1.0 : v;
}

std::string volume_percent_text(float volume) {
  return fmt::format("{} %", static_cast<long long>(std::round(static_cast<double>(volume) * 100)));
}

std::string stage_notice(bool own_screen, const std::string& share_note, const std::string& call_status) {
  if (!call_status.empty()) return call_status;
  return own_screen ? share_note : std::string();
}

}  // namespace zavc::ui::call
