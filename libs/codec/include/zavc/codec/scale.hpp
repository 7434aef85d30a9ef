// Area-averaging downscaler for four-byte pixels (capture frames, avatars).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::codec::scale {

// One output index's run of source pixels; the weights add up to 256.
struct AxisEntry {
  std::size_t start = 0;
  std::vector<std::uint32_t> weights;
};
using AxisWeights = std::vector<AxisEntry>;

AxisWeights coverage_weights(std::size_t source_len, std::size_t output_len);

// Shrinks a packed 4-byte-per-pixel picture to min(target, source) in each
// axis; never enlarges. A zero target or the source size gives a copy. The
// source must hold exactly 4 × width × height bytes.
Result<std::vector<std::uint8_t>> resize(std::span<const std::uint8_t> src, std::size_t src_w, std::size_t src_h,
                                         std::size_t dst_w, std::size_t dst_h);

// The same with a fixed upper bound on the band count (tests and benchmarks).
Result<std::vector<std::uint8_t>> resize_bands(std::span<const std::uint8_t> src, std::size_t src_w, std::size_t src_h,
                                               std::size_t dst_w, std::size_t dst_h, std::size_t max_bands);

// Bands the system would use now: the processors this process may run on,
// at most 4, at least 1.
std::size_t band_count();

}  // namespace zavc::codec::scale
