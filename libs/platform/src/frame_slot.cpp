#include "zavc/platform/frame_slot.hpp"

#include "zavc/core/bands.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zavc::mac_capture {

void FrameSlot::store(PixelBufferPtr picture) {
  if (!picture) return;
  std::uint64_t seq = delivered_.fetch_add(1) + 1;
  PixelBufferPtr old;
  {
    std::lock_guard lock(mutex_);
    if (latest_) old = std::move(latest_->second);
    latest_.emplace(seq, std::move(picture));
  }
  cv_.notify_all();
  // old is released here, outside the lock.
}

void FrameSlot::clear() {
  PixelBufferPtr old;
  std::lock_guard lock(mutex_);
  if (latest_) old = std::move(latest_->second);
  latest_.reset();
}

namespace {

std::uint32_t swap_pixel(std::uint32_t v) {
  return 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

// BGRX in, RGBA (alpha 255) out. Explicit SSE2 because -O2 does not
// vectorise the plain loop, and this copy is half of every capture.
void swap_row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xFF), mid = _mm_set1_epi32(0xFF00),
                alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= w; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    __m128i r = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16), _mm_and_si128(_mm_srli_epi32(v, 16), low));
    r = _mm_or_si128(_mm_or_si128(r, _mm_and_si128(v, mid)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), r);
  }
#endif
  for (; x < w; ++x) {
    std::uint32_t v;
    std::memcpy(&v, src + 4 * x, 4);
    v = swap_pixel(v);
    std::memcpy(dst + 4 * x, &v, 4);
  }
}

// Rows [0, rows) in bands on up to four threads; a small picture stays on
// the caller, where a thread start would cost more than it saves.
// work(first, last) must not throw.
template <class F>
void in_bands(std::uint32_t rows, const F& work) {
  constexpr std::uint32_t k_min_rows = 128;
  const auto cpus = static_cast<long>(core::usable_cpus());
  const auto n = static_cast<std::uint32_t>(std::clamp<long>(std::min<long>(cpus, rows / k_min_rows), 1, 4));
  if (n == 1) {
    work(0, rows);
    return;
  }
  const std::uint32_t per_band = (rows + n - 1) / n;
  core::run_bands(n, [&](std::size_t i) {
    const std::uint32_t first = std::min(rows, static_cast<std::uint32_t>(i) * per_band);
    work(first, std::min(rows, first + per_band));
  });
}

}  // namespace

Result<std::pair<std::uint32_t, std::uint32_t>> copy_pixel_buffer(const PixelBuffer& picture,
                                                                  std::vector<std::uint8_t>& target) {
  const std::uint32_t w = picture.width, h = picture.height;
  if (picture.data == nullptr || picture.bytes_per_row < std::size_t{4} * w) return fail("кадр без данных");
  target.resize(std::size_t{4} * w * h);
  std::uint8_t* out = target.data();
  in_bands(h, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t y = first; y < last; ++y) {
      swap_row(picture.data + y * picture.bytes_per_row, out + std::size_t{4} * w * y, w);
    }
  });
  return std::pair{w, h};
}

Result<std::pair<std::uint32_t, std::uint32_t>> apply_pixel_buffer(const PixelBuffer& picture,
                                                                   std::vector<std::uint8_t>& target) {
  if (!picture.is_part()) return copy_pixel_buffer(picture, target);
  const std::uint32_t pw = picture.picture_width, ph = picture.picture_height;
  const std::uint32_t w = picture.width, h = picture.height;
  if (picture.data == nullptr || picture.bytes_per_row < std::size_t{4} * w || std::uint64_t{picture.x} + w > pw ||
      std::uint64_t{picture.y} + h > ph || target.size() != std::size_t{4} * pw * ph) {
    return fail("кадр без данных");
  }
  std::uint8_t* out = target.data() + (std::size_t{picture.y} * pw + picture.x) * 4;
  in_bands(h, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t y = first; y < last; ++y) {
      swap_row(picture.data + y * picture.bytes_per_row, out + std::size_t{4} * pw * y, w);
    }
  });
  return std::pair{pw, ph};
}

void scale_pixels(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                  std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h) {
  scale_pixels_area(src, src_stride, src_w, src_h, dst, dst_stride, dst_w, dst_h, {0, 0, dst_w, dst_h});
}

void scale_pixels_area(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                       std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h,
                       PictureRect area) {
  area.x = std::min(area.x, dst_w), area.y = std::min(area.y, dst_h);
  area.width = std::min(area.width, dst_w - area.x), area.height = std::min(area.height, dst_h - area.y);
  if (src_w == 0 || src_h == 0 || area.width == 0 || area.height == 0) return;
  const std::uint32_t ax = area.x, aw = area.width;
  auto span = [](std::uint32_t i, std::uint32_t from, std::uint32_t to) {
    auto a = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
    auto b = static_cast<std::uint32_t>(std::uint64_t{i + 1} * from / to);
    return std::pair{a, std::max(b, a + 1)};
  };
  // Indexed from the area's left edge.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> xs(aw);
  for (std::uint32_t x = 0; x < aw; ++x) xs[x] = span(ax + x, src_w, dst_w);
  // The rounded mean (sum + n/2) / n as a product with 1/n: a 64-bit
  // division per channel was most of the time. For n below 2^30 the product
  // is off by under 2^-43 and the sum is below 2^40, so with a bias of 2^-40
  // it truncates to the quotient exactly; larger boxes divide.
  constexpr double k_bias = 1.0 / 1099511627776.0;  // 2^-40
  constexpr std::uint64_t k_exact_below = std::uint64_t{1} << 30;
  std::vector<double> inv_x(aw);
  for (std::uint32_t x = 0; x < aw; ++x) inv_x[x] = 1.0 / static_cast<double>(xs[x].second - xs[x].first);
  in_bands(area.height, [&](std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint64_t> sum(std::size_t{4} * aw);
    for (std::uint32_t y = area.y + first; y < area.y + last; ++y) {
      auto [y0, y1] = span(y, src_h, dst_h);
      std::uint8_t* out = dst + y * dst_stride + std::size_t{4} * ax;
      std::fill(sum.begin(), sum.end(), 0);
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = src + sy * src_stride;
        for (std::uint32_t x = 0; x < aw; ++x) {
          std::uint64_t* s = &sum[std::size_t{4} * x];
          for (std::uint32_t sx = xs[x].first; sx < xs[x].second; ++sx) {
            const std::uint8_t* p = row + std::size_t{4} * sx;
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            s[3] += p[3];
          }
        }
      }
      const double inv_y = 1.0 / static_cast<double>(y1 - y0);
      for (std::uint32_t x = 0; x < aw; ++x) {
        const std::uint64_t n = std::uint64_t{y1 - y0} * (xs[x].second - xs[x].first);
        const std::uint64_t* s = &sum[std::size_t{4} * x];
        if (n < k_exact_below) {
          const double inv = inv_x[x] * inv_y;
          for (int c = 0; c < 4; ++c)
            out[4 * x + c] = static_cast<std::uint8_t>(static_cast<double>(s[c] + n / 2) * inv + k_bias);
        } else {
          for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::uint8_t>((s[c] + n / 2) / n);
        }
      }
    }
  });
}

}  // namespace zavc::mac_capture
