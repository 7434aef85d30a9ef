// The coloured frame drawn around each screen area a viewer sees: four
// click-through override-redirect windows per area, one for each edge,
// each cut where one of the program's own windows lies over it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// Where one of the program's own windows lies (the share picker, the
// session panel), named by its caller, title bar included: the frame is not
// drawn across it, so the window looks laid over the frame. None: the
// window is gone. The frames on screen are cut again at once.
void set_clear_area(const std::string& owner, std::optional<FrameRect> area);

// Top, bottom, left and right edge of a rectangle.
std::array<FrameRect, 4> edge_rects(const FrameRect& r);
// What is left of `edge` outside every rectangle of `clear`, as rectangles.
std::vector<FrameRect> cut_edge(const FrameRect& edge, const std::vector<FrameRect>& clear);
// The frame colour as 0xRRGGBB.
std::uint32_t frame_colour(bool grey);
// Number of frame windows on screen now.
std::size_t frame_window_count();

}  // namespace zavc::mac_frame
