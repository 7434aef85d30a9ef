/*
 * Gives a window 480 wide the frame's proportions, its height kept within 150 to 400: 1920x1080
 * makes 480x270.
 */
#include "zavc/ui/pip_window.hpp"

#include <algorithm>

namespace zavc::ui {

QSize pip_window_size(int frame_width, int frame_height) {
  const float w = static_cast<float>(std::max(frame_width, 16));
  const float h = static_cast<float>(std::max(frame_height, 9));
  const float height = std::min(400.0f, std::max(150.0f, h * 480.0f / w));
  return {480, static_cast<int>(height)};
}

}  // namespace zavc::ui
