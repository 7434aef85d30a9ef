// Short key and token prefixes for logs and prompts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "zavc/core/hex.hpp"

namespace zavc::net {

// The first 4 bytes as 8 lower-case hex digits.
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  return hex::encode(bytes.first(std::min<std::size_t>(4, bytes.size())));
}

}  // namespace zavc::net
