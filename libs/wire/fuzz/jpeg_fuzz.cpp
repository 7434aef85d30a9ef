#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/wire/jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto header = zavc::wire::read_jpeg_header(bytes);
  // Screen-sized pictures keep each run short; the size check itself is
  // covered by the unit tests.
  if (header && header->width * header->height > 4096u * 2160u) return 0;
  auto pic = zavc::wire::decode_jpeg(bytes);
  if (pic && pic->rgb.size() != pic->width * pic->height * 3) __builtin_trap();
  return 0;
}
