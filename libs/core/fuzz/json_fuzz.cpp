/*
 * Feeds arbitrary bytes to the strict JSON parser and dumps whatever it accepts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zavc/core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = zavc::json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) (void)zavc::json::dump(*r);
  return 0;
}
