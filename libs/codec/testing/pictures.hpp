// Screen-like test pictures: a desktop, a few windows with text-like rows.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace zavc::codec::testpics {

// `shift` moves the windows and the text, so consecutive pictures differ the
// way a scrolling or dragging screen does.
inline std::vector<std::uint8_t> screen(std::uint32_t w, std::uint32_t h, std::uint32_t shift = 0) {
  std::vector<std::uint8_t> px(std::size_t{4} * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // Desktop gradient.
      p[0] = static_cast<std::uint8_t>(30 + y * 60 / h);
      p[1] = static_cast<std::uint8_t>(60 + x * 80 / w);
      p[2] = 140;
      p[3] = 255;
      const std::uint32_t wx = (x + shift * 4) % w, wy = y;
      const bool in_window = (wx > w / 10 && wx < w / 2 && wy > h / 8 && wy < h * 3 / 4) ||
                             (wx > w / 2 + 40 && wx < w - 60 && wy > h / 5 && wy < h - 80);
      if (!in_window) continue;
      p[0] = p[1] = p[2] = 245;
      // "Text": short dark runs on 18-pixel lines.
      const std::uint32_t line = (wy + shift) % 18;
      if (line >= 4 && line < 13 && ((wx / 7 + wy / 18 * 3) % 11) < 8 && ((wx * 13 + wy) % 5) < 3) {
        p[0] = 20;
        p[1] = 20;
        p[2] = 30;
      }
    }
  return px;
}

// PSNR in dB of an RGB32 picture (words 0xffRRGGBB) against the RGBA source.
inline double psnr_rgb32_vs_rgba(std::span<const std::uint32_t> rgb32, const std::vector<std::uint8_t>& rgba) {
  double se = 0;
  const std::size_t n = rgb32.size();
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const auto got = static_cast<std::uint8_t>(rgb32[i] >> (16 - 8 * c));
      const double d = double(got) - double(rgba[4 * i + c]);
      se += d * d;
    }
  const double mse = se / double(3 * n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zavc::codec::testpics
