// JPEG wrappers for screen frames, avatars and pictures: RGBA in, RGB24 out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::wire {

// Largest side the decoder accepts.
inline constexpr std::size_t k_jpeg_max_side = 16384;

struct DecodedJpeg {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> rgb;  // width × height × 3
};

enum class JpegChroma { S444, S422, S420, Gray, S440, S411, Other };

struct JpegHeader {
  std::size_t width = 0;
  std::size_t height = 0;
  JpegChroma chroma = JpegChroma::Other;
};

// rgba: at least 4 × width × height bytes (red, green, blue, alpha; alpha
// ignored). Quality 0 counts as 1, above 100 as 100; below 90 the chroma is
// subsampled 4:2:0, from 90 on it is kept whole (4:4:4).
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                              std::uint16_t height, std::uint8_t quality);

// Reads the size and chroma layout without decoding any pixels.
Result<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg);

// Pictures wider or taller than k_jpeg_max_side are refused before any pixel
// buffer is allocated.
Result<DecodedJpeg> decode_jpeg(std::span<const std::uint8_t> jpeg);

}  // namespace zavc::wire
