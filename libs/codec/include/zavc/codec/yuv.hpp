// Colour conversions between packed RGB(A) pictures and I420 planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zavc::codec {

// Packed RGBA (alpha ignored) to I420 with the encoder's integer BT.601
// formulas. Width and height must be even; `i420` holds w·h·3/2 bytes
// (Y plane, then U, then V, chroma w/2 × h/2).
void rgba_to_i420(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420);

// The same formulas over the area x, y, w × h only (widened to even edges,
// cut at the picture's), into a whole picture's planes.
void rgba_to_i420_area(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420,
                       std::size_t x, std::size_t y, std::size_t w, std::size_t h);

// The same bytes, in bands of rows on up to max_bands threads.
void rgba_to_i420_bands(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420,
                        std::size_t max_bands);

struct I420View {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::size_t y_stride = 0;
  std::size_t c_stride = 0;  // shared by U and V
  std::size_t width = 0;
  std::size_t height = 0;
};

// Limited-range BT.601 I420 to packed RGB24 (width·height·3 bytes). Each chroma
// plane must hold c_stride × ceil(height/2) bytes; an odd last row or column
// uses the chroma of its pair.
std::vector<std::uint8_t> i420_to_rgb(const I420View& pic);

}  // namespace zavc::codec
