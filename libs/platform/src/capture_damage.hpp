// Where a capture stream's drawable changed since its last grab: the
// rectangles the server reported, kept until the next grab reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "zavc/platform/frame_slot.hpp"

namespace zavc::mac_capture {

class PendingDamage {
 public:
  // A changed rectangle of the drawable (may reach past its edges).
  void add(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
  // Everything changed (a new configuration, a moved window, the start).
  void add_all();
  bool empty() const { return !all_ && rects_.empty(); }
  bool all() const { return all_; }
  // The changes inside the area at (x, y) of width × height on the
  // drawable, in the area's own pixels; the whole area after add_all.
  std::vector<PictureRect> within(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height) const;
  void clear();

 private:
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Box> rects_;
  bool all_ = false;
};

// The smallest rectangle holding all of them (nothing for none).
PictureRect bounding_box(const std::vector<PictureRect>& rects);

// Rectangles of a picture of from_w × from_h carried to one of to_w × to_h,
// widened to whole target pixels so nothing changed is left out.
std::vector<PictureRect> scale_rects(const std::vector<PictureRect>& rects, std::uint32_t from_w, std::uint32_t from_h,
                                     std::uint32_t to_w, std::uint32_t to_h);

}  // namespace zavc::mac_capture
