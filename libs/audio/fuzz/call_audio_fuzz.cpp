#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/audio/opus.hpp"

// Datagrams as the call controller splits them: kind byte, big-endian
// sequence number, Opus payload; records are length-prefixed in the input.
// A zero-length record stands for a playout tick.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto voice = zavc::audio::Decoder::create(true);
  auto computer = zavc::audio::Decoder::create(false);
  if (!voice || !computer) return 0;
  std::size_t off = 0;
  while (off < size) {
    const std::size_t len = data[off++];
    if (len == 0 || off + len > size) {
      (void)voice->next_frame();
      (void)computer->next_frame();
      off += len;
      continue;
    }
    std::span<const std::uint8_t> pkt(data + off, len);
    off += len;
    if (pkt.size() < 3) continue;
    auto& dec = pkt[0] == zavc::audio::k_kind_voice ? *voice : *computer;
    dec.push_packet(static_cast<std::uint16_t>(pkt[1] << 8 | pkt[2]), pkt.subspan(3));
    if (dec.buffered() > zavc::audio::Decoder::k_push_cap) __builtin_trap();
  }
  return 0;
}
