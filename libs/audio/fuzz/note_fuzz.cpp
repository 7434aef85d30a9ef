#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/audio/note.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto samples = zavc::audio::note::decode_note(std::span<const std::uint8_t>(data, size));
  if (samples && samples->size() > zavc::audio::note::k_max_decoded) __builtin_trap();
  return 0;
}
