/*
 * Computes the layout of a session window, from the bars down to the fitted and zoomed picture,
 * along with the zoom steps and the clock's text.
 */
#include "zavc/ui/session_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zavc::ui {

SessionGeometry session_geometry(const SessionGeometryInput& in) {
  SessionGeometry g;
  g.header_height = in.fullscreen ? 0 : 64;
  const bool panels = !in.fullscreen && !in.compact_view;
  g.bottom_bar_height = panels ? 36 : 0;
  g.side_panel_width = panels ? 280 : 0;
  g.screen_margin = in.fullscreen ? 0 : in.compact_view ? 8 : 20;
  g.screen_area_width = in.window_width - g.side_panel_width;
  g.screen_area_height = in.window_height - g.header_height - g.bottom_bar_height;
  // What the margin above the fit box does not give a notice there.
  const double room = in.notice_above ? std::max(0.0, k_notice_room - g.screen_margin) : 0;
  g.fit_y = g.screen_margin + room;
  g.fit_width = g.screen_area_width - 2 * g.screen_margin;
  g.fit_height = g.screen_area_height - 2 * g.screen_margin - room;
  if (in.frame_width > 0 && in.frame_height > 0) {
    // The tighter side decides: a 1920x1080 frame in a 960x600 box gets 0.5 and not 0.55.
    g.fit_scale = std::min(g.fit_width / in.frame_width, g.fit_height / in.frame_height);
  }
  g.picture_width = in.frame_width * g.fit_scale;
  g.picture_height = in.frame_height * g.fit_scale;
  g.picture_x = (g.fit_width - g.picture_width) / 2 + g.screen_margin;
  // fit_y counts from below the header, so its height is added here.
  g.picture_y = (g.fit_height - g.picture_height) / 2 + g.fit_y + g.header_height;
  if (in.zoom > 1) {
    // The overhang is shared out by the anchor: zoom 2 on an 800 wide picture with anchor 0.5 pans
    // by -400.
    g.pan_x = -(in.zoom * g.picture_width - g.picture_width) * in.anchor_x;
    g.pan_y = -(in.zoom * g.picture_height - g.picture_height) * in.anchor_y;
  }
  return g;
}

double zoom_step(double zoom, double dy) {
  // A dy of 60 or more is one full step of 1.25, and 30 about 1.118.
  const double z = zoom * std::pow(1.25, std::clamp(dy / 60.0, -1.0, 1.0));
  // Anything just above 1 snaps back to the minimum.
  if (!(z >= 1.03)) return k_zoom_min;  // NaN too
  return std::min(z, k_zoom_max);
}

std::string clock_text(std::int64_t elapsed_seconds, std::string_view detail) {
  const std::int64_t h = elapsed_seconds / 3600;
  std::int64_t m = elapsed_seconds / 60 % 60;
  std::int64_t s = elapsed_seconds % 60;
  if (m < 0) m += 60;
  if (s < 0) s += 60;
  std::string out = fmt::format("{:02}:{:02}:{:02}", h, m, s);
  if (!detail.empty()) out += fmt::format(" · {}", detail);
  return out;
}

}  // namespace zavc::ui
