#include "capture_damage.hpp"

#include <algorithm>

namespace zavc::mac_capture {
namespace {

// Past this many the rectangles are merged into their bounding box: a busy
// screen reports hundreds, and the grab reads their box anyway.
constexpr std::size_t k_max_rects = 64;

}  // namespace

void PendingDamage::add(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  if (all_ || width <= 0 || height <= 0) return;
  rects_.push_back({x, y, x + width, y + height});
  if (rects_.size() <= k_max_rects) return;
  Box box = rects_.front();
  for (const Box& b : rects_) {
    box.x0 = std::min(box.x0, b.x0), box.y0 = std::min(box.y0, b.y0);
    box.x1 = std::max(box.x1, b.x1), box.y1 = std::max(box.y1, b.y1);
  }
  rects_.assign(1, box);
}

void PendingDamage::add_all() {
  all_ = true;
  rects_.clear();
}

void PendingDamage::clear() {
  all_ = false;
  rects_.clear();
}

std::vector<PictureRect> PendingDamage::within(std::int64_t x, std::int64_t y, std::uint32_t width,
                                               std::uint32_t height) const {
  if (width == 0 || height == 0) return {};
  if (all_) return {PictureRect{0, 0, width, height}};
  std::vector<PictureRect> out;
  for (const Box& b : rects_) {
    std::int64_t x0 = std::max(b.x0, x), y0 = std::max(b.y0, y);
    std::int64_t x1 = std::min(b.x1, x + width), y1 = std::min(b.y1, y + height);
    if (x1 <= x0 || y1 <= y0) continue;
    out.push_back({static_cast<std::uint32_t>(x0 - x), static_cast<std::uint32_t>(y0 - y),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
  }
  return out;
}

PictureRect bounding_box(const std::vector<PictureRect>& rects) {
  if (rects.empty()) return {};
  std::uint64_t x0 = rects.front().x, y0 = rects.front().y, x1 = x0, y1 = y0;
  for (const auto& r : rects) {
    x0 = std::min<std::uint64_t>(x0, r.x), y0 = std::min<std::uint64_t>(y0, r.y);
    x1 = std::max<std::uint64_t>(x1, std::uint64_t{r.x} + r.width);
    y1 = std::max<std::uint64_t>(y1, std::uint64_t{r.y} + r.height);
  }
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

std::vector<PictureRect> scale_rects(const std::vector<PictureRect>& rects, std::uint32_t from_w, std::uint32_t from_h,
                                     std::uint32_t to_w, std::uint32_t to_h) {
  if (from_w == 0 || from_h == 0) return {};
  auto down = [](std::uint64_t v, std::uint64_t to, std::uint64_t from) { return v * to / from; };
  auto up = [](std::uint64_t v, std::uint64_t to, std::uint64_t from) { return (v * to + from - 1) / from; };
  std::vector<PictureRect> out;
  out.reserve(rects.size());
  for (const auto& r : rects) {
    std::uint64_t x0 = down(r.x, to_w, from_w), y0 = down(r.y, to_h, from_h);
    std::uint64_t x1 = std::min<std::uint64_t>(up(std::uint64_t{r.x} + r.width, to_w, from_w), to_w);
    std::uint64_t y1 = std::min<std::uint64_t>(up(std::uint64_t{r.y} + r.height, to_h, from_h), to_h);
    if (x1 <= x0 || y1 <= y0) continue;
    out.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                   static_cast<std::uint32_t>(y1 - y0)});
  }
  return out;
}

}  // namespace zavc::mac_capture
