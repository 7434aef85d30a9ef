// Short key and token prefixes for logs and prompts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zavc::net {

// The first 4 bytes as 8 lower-case hex digits.
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
    out += k_digits[bytes[i] >> 4];
    out += k_digits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace zavc::net
