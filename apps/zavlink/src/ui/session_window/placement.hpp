// Where a session window goes on its screen: within the screen's free area,
// title bar and borders included, never smaller than the window can be.
#pragma once

namespace zavc::ui::session_window {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The window's outer box (`outer`: frame included) moved into the free
// area and made smaller where it is larger, but not below its least outer
// size; a window larger than the area even then keeps its least size at
// the area's top left.
Box fit_on_screen(const Box& free, const Box& outer, int least_width, int least_height);

// Whether a free area holds a window of that least outer size.
inline bool holds(const Box& free, int least_width, int least_height) {
  return free.width >= least_width && free.height >= least_height;
}

}  // namespace zavc::ui::session_window
