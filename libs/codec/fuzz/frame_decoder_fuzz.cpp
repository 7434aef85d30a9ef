#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/codec/frame_decoder.hpp"

// One decoder per input: the first byte chooses the H.264 engine (libavcodec
// or OpenH264); then each chunk has a byte for its frame kind and key flag
// and two for its length. The chunks are fed in order so error recovery
// (wait for a key frame, rebuild) and parameter sets carried over to the
// next picture are exercised too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto engine = (data[0] & 1) == 0 ? zavc::viewer::H264Engine::libavcodec : zavc::viewer::H264Engine::openh264;
  zavc::viewer::FrameDecoder dec(engine);
  std::size_t off = 1;
  while (off + 3 <= size) {
    const std::uint8_t flags = data[off];
    const std::size_t len = (std::size_t{data[off + 1]} << 8 | data[off + 2]);
    off += 3;
    const std::size_t take = len < size - off ? len : size - off;
    zavc::viewer::FrameInput in{std::span<const std::uint8_t>(data + off, take), (flags & 1) == 0, (flags & 2) != 0};
    auto r = zavc::viewer::decode_frame(dec, in);
    if (r && *r) {
      const auto& pic = **r;
      if (pic.rgb32.size() != pic.width * pic.height) __builtin_trap();
      for (const std::uint32_t px : pic.rgb32)
        if (px >> 24 != 0xff) __builtin_trap();
    }
    off += take;
  }
  return 0;
}
