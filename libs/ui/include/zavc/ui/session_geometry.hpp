// The session window's arithmetic that its facade derives: the regions and
// the fitted, zoomed picture, the zoom step, the session clock. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavc::ui {

// The window's view of its regions and of the fitted, zoomed picture.
struct SessionGeometryInput {
  double window_width = 0;
  double window_height = 0;
  int frame_width = 0;
  int frame_height = 0;
  bool fullscreen = false;
  bool compact_view = false;
  double zoom = 1.0;
  double anchor_x = 0.5;
  double anchor_y = 0.5;
  // A notice goes above the picture (the one window the host shows): the
  // fit box leaves it room.
  bool notice_above = false;
};

// The room a notice above the picture takes: 30 high and 6 clear of it.
inline constexpr double k_notice_room = 36;

struct SessionGeometry {
  double header_height = 0;
  double bottom_bar_height = 0;
  double side_panel_width = 0;
  double screen_margin = 0;
  double screen_area_width = 0;
  double screen_area_height = 0;
  double fit_y = 0;  // the fit box's top in the screen area
  double fit_width = 0;
  double fit_height = 0;
  double fit_scale = 0;
  double picture_width = 0;
  double picture_height = 0;
  double picture_x = 0;  // window coordinates
  double picture_y = 0;
  double pan_x = 0;
  double pan_y = 0;
};

SessionGeometry session_geometry(const SessionGeometryInput& in);

inline constexpr double k_zoom_min = 1.0;
inline constexpr double k_zoom_max = 6.0;
// Ctrl+wheel: ×1.25 per 60 px of wheel, at most one step per event; below
// 1.03 snaps back to 1.
double zoom_step(double zoom, double dy);

// "hh:mm:ss", plus " · detail" when there is one.
std::string clock_text(std::int64_t elapsed_seconds, std::string_view detail = {});

}  // namespace zavc::ui
