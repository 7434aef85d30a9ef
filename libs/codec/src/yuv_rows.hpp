// The three row converters behind i420_to_rgb, shared with the tests that
// check they agree. `u` and `v` are indexed by x / 2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zavc::codec::yuv {

// Pixel by pixel, reference formula with fused multiply-adds.
void row_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgb, std::size_t n);
// 8 pixels at a time in single precision; n is a multiple of 8.
void row_float8(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgb, std::size_t n);
// 16 pixels at a time in 16-bit integers (AVX2 only); n is a multiple of 16.
void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgb, std::size_t n);
bool has_avx2();

}  // namespace zavc::codec::yuv
