// Where a session window goes on its screen.
#include "ui/session_window/placement.hpp"

#include <algorithm>

namespace zavc::ui::session_window {

namespace {

// One axis: the length within the area, not below the least; the start
// inside the area, its near edge first when the length does not fit.
void fit_axis(int free_start, int free_length, int& start, int& length, int least) {
  length = std::max(std::min(length, free_length), least);
  start = std::max(std::min(start, free_start + free_length - length), free_start);
}

}  // namespace

Box fit_on_screen(const Box& free, const Box& outer, int least_width, int least_height) {
  Box at = outer;
  fit_axis(free.x, free.width, at.x, at.width, least_width);
  fit_axis(free.y, free.height, at.y, at.height, least_height);
  return at;
}

}  // namespace zavc::ui::session_window
