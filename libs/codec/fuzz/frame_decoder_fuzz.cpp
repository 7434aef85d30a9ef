#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/codec/frame_decoder.hpp"

// One decoder per input: the first byte chooses the frame kind and key flag
// of each chunk, the next two its length; the chunks are fed in order so
// error recovery (wait for a key frame, rebuild) is exercised too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavc::viewer::FrameDecoder dec;
  std::size_t off = 0;
  while (off + 3 <= size) {
    const std::uint8_t flags = data[off];
    const std::size_t len = (std::size_t{data[off + 1]} << 8 | data[off + 2]);
    off += 3;
    const std::size_t take = len < size - off ? len : size - off;
    zavc::viewer::FrameInput in{std::span<const std::uint8_t>(data + off, take), (flags & 1) == 0, (flags & 2) != 0};
    auto r = zavc::viewer::decode_frame(dec, in);
    if (r && *r && (*r)->rgb.size() != (*r)->width * (*r)->height * 3) __builtin_trap();
    off += take;
  }
  return 0;
}
