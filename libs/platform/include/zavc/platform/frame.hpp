// The coloured frame drawn around each screen area a viewer sees: four
// click-through override-redirect windows per area, one for each edge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavc::mac_frame {

struct FrameRect {
  double x = 0, y = 0, width = 0, height = 0;  // on the root window, y downwards
  bool operator==(const FrameRect&) const = default;
};

struct FrameRequest {
  std::vector<FrameRect> rects;
  // The main display's height. X already counts y from the top, so the
  // frames need no flip; the field stays for the callers that fill it.
  double screen_height = 0;
  bool grey = false;  // grey while the computer's own user is active, else amber
};

inline constexpr double k_border = 4;

// Replaces the whole set of frame windows; an empty request removes them
// all. Callable from any thread: requests are serialised on one connection.
void show_frame_window(FrameRequest request);

// Top, bottom, left and right edge of a rectangle.
std::array<FrameRect, 4> edge_rects(const FrameRect& r);
// The frame colour as 0xRRGGBB.
std::uint32_t frame_colour(bool grey);
// Number of frame windows on screen now.
std::size_t frame_window_count();

}  // namespace zavc::mac_frame
