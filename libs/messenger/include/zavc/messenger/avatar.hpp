// The avatar pipeline: a picked JPEG or PNG file to a small square JPEG of at
// most 12 KiB. Blocking; runs on the blocking pool.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::messenger::profiles {

inline constexpr std::uint64_t k_avatar_max_file = 20'971'520;
inline constexpr std::uint64_t k_avatar_max_pixels = 64'000'000;
inline constexpr std::uint32_t k_avatar_min_side = 16;
inline constexpr std::uint32_t k_avatar_side = 128;
inline constexpr std::size_t k_avatar_max_bytes = 12'288;
inline constexpr std::array<std::uint8_t, 6> k_avatar_qualities{88, 80, 70, 60, 50, 40};

// 8-bit RGBA rows, top to bottom, no gaps.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The whole pipeline for a file the user chose. Errors carry the Russian
// text the profile page shows (Error::full()).
Result<std::vector<std::uint8_t>> avatar_from_file(const std::filesystem::path& path);

// JPEG or PNG bytes to RGBA with transparency laid over the dark background.
// The declared size is checked against max_pixels before any pixel buffer
// is allocated.
Result<Picture> decode_picture(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels = k_avatar_max_pixels);

// Crops the centred square, scales it to at most 128 × 128 and encodes JPEG
// at falling qualities until it fits. rgba must hold width × height pixels.
Result<std::vector<std::uint8_t>> make_avatar(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height);

// The same with another JPEG encoder (rgba, width, height, quality).
using JpegEncoder = std::function<Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, std::uint16_t,
                                                                    std::uint16_t, std::uint8_t)>;
Result<std::vector<std::uint8_t>> make_avatar(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height, const JpegEncoder& encode);

// Pixel conversions to RGBA; an incomplete last pixel is ignored.
std::vector<std::uint8_t> gray_to_rgba(std::span<const std::uint8_t> gray);
std::vector<std::uint8_t> rgb_to_rgba(std::span<const std::uint8_t> rgb);
std::vector<std::uint8_t> gray_alpha_to_rgba(std::span<const std::uint8_t> gray_alpha);
// Lays each pixel over #161A21 and makes it opaque.
std::vector<std::uint8_t> flatten_alpha(std::span<const std::uint8_t> rgba);

}  // namespace zavc::messenger::profiles
