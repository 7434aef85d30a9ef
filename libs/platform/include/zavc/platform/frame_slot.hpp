// Captured pictures and the slot that keeps only the newest one for its reader.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::mac_capture {

// A rectangle of a picture, in its pixels.
struct PictureRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// One picture as the X server delivers it: four bytes a pixel in the order
// blue, green, red, unused; rows may be longer than 4 × width. A part holds
// only the rectangle (x, y, width, height) of a picture of picture_width ×
// picture_height whose other pixels are those of the picture before it.
struct PixelBuffer {
  std::uint32_t width = 0, height = 0;
  std::size_t bytes_per_row = 0;
  const std::uint8_t* data = nullptr;
  std::shared_ptr<const void> keep;  // owns the memory data points into
  std::uint32_t x = 0, y = 0;
  std::uint32_t picture_width = 0, picture_height = 0;  // 0: width and height, a whole picture
  // What changed since the picture before; empty: not known (all of it).
  std::vector<PictureRect> damage;
  std::chrono::steady_clock::time_point grab_started{};

  bool is_part() const {
    return picture_width != 0 && (x != 0 || y != 0 || width != picture_width || height != picture_height);
  }
  std::uint32_t full_width() const { return picture_width != 0 ? picture_width : width; }
  std::uint32_t full_height() const { return picture_height != 0 ? picture_height : height; }
};
using PixelBufferPtr = std::shared_ptr<const PixelBuffer>;

// One picture in memory: red, green, blue, alpha (255) per pixel, rows packed.
struct CapturedFrame {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0, height = 0;
};

// The newest picture of a stream, shared by the stream's thread (writer) and
// the stream's owner (reader). A slow reader never makes anything queue up:
// each store releases the picture it replaces.
class FrameSlot {
 public:
  using Clock = std::chrono::steady_clock;

  // Stores a picture under the next sequence number (the first is 1) and
  // wakes every reader; a null picture is ignored.
  void store(PixelBufferPtr picture);
  // Number of pictures stored so far.
  std::uint64_t delivered() const { return delivered_.load(); }

  // Offers each picture newer than last_seen to visit(seq, picture), under
  // the lock, until visit takes one (returns true) or the deadline passes.
  // last_seen follows every picture offered. True when one was taken.
  template <class Visit>
  bool wait_newer(std::uint64_t& last_seen, Clock::time_point deadline, Visit&& visit) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (latest_ && latest_->first != last_seen) {
        last_seen = latest_->first;
        if (visit(latest_->first, static_cast<const PixelBuffer&>(*latest_->second))) return true;
        continue;
      }
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        if (latest_ && latest_->first != last_seen) continue;
        return false;
      }
    }
  }

  // Drops the stored picture (the stream is gone).
  void clear();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::pair<std::uint64_t, PixelBufferPtr>> latest_;
  std::atomic<std::uint64_t> delivered_{0};
};

// Copies a picture into target in the CapturedFrame layout (blue and red
// swapped, alpha 255, padding dropped), reusing target's storage. Returns
// (width, height), or "кадр без данных" for a picture without pixels or
// with rows shorter than 4 × width.
Result<std::pair<std::uint32_t, std::uint32_t>> copy_pixel_buffer(const PixelBuffer& picture,
                                                                  std::vector<std::uint8_t>& target);
// The same for a part: writes its rectangle into target, which holds the
// picture before it (4 × picture_width × picture_height bytes); a whole
// picture is copied as above. Returns the picture's (width, height).
Result<std::pair<std::uint32_t, std::uint32_t>> apply_pixel_buffer(const PixelBuffer& picture,
                                                                   std::vector<std::uint8_t>& target);

// Resizes a four-byte-per-pixel picture: each target pixel is the average of
// the source pixels it covers (the nearest one when enlarging).
void scale_pixels(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                  std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h);
// The same for the target rectangle `area` only (clipped to the target):
// its pixels come out as the whole resize gives them, the rest of dst stays.
void scale_pixels_area(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                       std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h,
                       PictureRect area);

}  // namespace zavc::mac_capture
