// The maths of the pages' overlay scroll bar (see scroll_bar.hpp).
#include "zavc/ui/scroll_bar.hpp"

#include <algorithm>
#include <cmath>

namespace zavc::ui {

double scroll_thumb_length(double track, double visible, double content) {
  if (content <= 0) return std::max(36.0, track);
  return std::max(36.0, track * visible / content);
}

double scroll_thumb_offset(double track, double thumb, double range, double offset) {
  const double fraction = range <= 0 ? 0 : -offset / range;
  return fraction * (track - thumb);
}

double scroll_page_click(double y, double thumb_offset, double thumb, double offset, double visible, double content) {
  if (y < thumb_offset) return std::min(0.0, offset + 0.9 * visible);
  if (y > thumb_offset + thumb) return std::max(offset - 0.9 * visible, visible - content);
  return offset;
}

double scroll_drag_offset(double track, double thumb, double range, double thumb_offset, double delta) {
  double moved = range * (thumb_offset + delta) / (track - thumb);
  // No room to move the thumb in gives no number: take the whole range.
  if (std::isnan(moved)) moved = range;
  return -std::clamp(moved, 0.0, std::max(range, 0.0));
}

}  // namespace zavc::ui
