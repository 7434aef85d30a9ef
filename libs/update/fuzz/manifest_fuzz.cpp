// The manifest reader, its validation, the signature decoder and the version
// parser on arbitrary bytes: nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zavc/update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto m = zavc::update::read_manifest(in)) {
    (void)zavc::update::validate_manifest(*m, "https://updates.example/download");
  }
  (void)zavc::update::decode_signature(in);
  (void)zavc::update::parse_dotted_version(in);
  return 0;
}
