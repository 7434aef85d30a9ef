// The avatar decoder on arbitrary bytes: JPEG and PNG headers, damaged
// data, and sizes declared far beyond the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/messenger/avatar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small pixel limit keeps each run short; the refusal path it takes for
  // larger declared sizes is the one the full limit takes.
  constexpr std::uint64_t k_max_pixels = 512 * 512;
  auto pic = zavc::messenger::profiles::decode_picture(std::span<const std::uint8_t>(data, size), k_max_pixels);
  if (!pic) return 0;
  if (std::uint64_t{pic->width} * pic->height > k_max_pixels) __builtin_trap();
  if (pic->rgba.size() != std::size_t{pic->width} * pic->height * 4) __builtin_trap();
  for (std::size_t i = 3; i < pic->rgba.size(); i += 4)
    if (pic->rgba[i] != 255) __builtin_trap();
  auto avatar = zavc::messenger::profiles::make_avatar(pic->rgba, pic->width, pic->height);
  if (avatar && avatar->size() > zavc::messenger::profiles::k_avatar_max_bytes) __builtin_trap();
  return 0;
}
