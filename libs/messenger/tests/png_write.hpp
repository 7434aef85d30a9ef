// A small PNG writer for the avatar tests: any colour type and depth,
// optional palette, transparency chunk and interlacing.
#pragma once

#include <cstdint>
#include <vector>

namespace zavc::messenger::test {

struct PngSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  std::vector<std::uint8_t> rows;     // packed rows as libpng expects them
  std::vector<std::uint8_t> palette;  // RGB triples
  std::vector<std::uint8_t> trns;     // palette alphas, or a 16-bit gray/RGB key
  bool interlaced = false;
};

std::vector<std::uint8_t> write_png(const PngSpec& spec);

}  // namespace zavc::messenger::test
