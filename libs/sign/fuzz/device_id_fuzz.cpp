// Typed device IDs: parsing never crashes, and every accepted text names an
// ID whose display form parses back to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zavc/sign/device_id.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = zavc::sign::device_id::parse(text);
  if (id) {
    auto again = zavc::sign::device_id::parse(zavc::sign::device_id::fmt(*id));
    if (!again || *again != *id) std::abort();
  }
  return 0;
}
