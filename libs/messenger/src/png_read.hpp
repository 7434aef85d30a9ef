// libpng behind the avatar pipeline: the first frame normalised to 8-bit
// samples, with the declared size checked before the pixels are allocated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::messenger::profiles::detail {

// Palettes and transparency keys come out expanded to one of these.
enum class PngColour { Gray, GrayAlpha, Rgb, Rgba };

struct PngPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColour colour = PngColour::Rgba;
  std::vector<std::uint8_t> data;  // packed rows of 8-bit samples
};

// Decode: the decoder's own text; NoSize: the frame buffer size does not fit
// in memory arithmetic; TooLarge: more than max_pixels declared.
enum class PngFail { Decode, NoSize, TooLarge };

Result<PngPixels> read_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

}  // namespace zavc::messenger::profiles::detail
