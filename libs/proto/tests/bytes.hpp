// Byte helpers for the protobuf tests: hex literals and raw varints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::proto::testbytes {

using Bytes = std::vector<std::uint8_t>;

// "08 01 C2 01 00" -> bytes; spaces are ignored.
inline Bytes hex(std::string_view s) {
  Bytes out;
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(nib(s[i]) << 4 | nib(s[i + 1])));
    ++i;
  }
  return out;
}

inline void varint(Bytes& out, std::uint64_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A length-delimited field: key, length, content.
inline Bytes ld(std::uint32_t field, const Bytes& content) {
  Bytes out;
  varint(out, field << 3 | 2);
  varint(out, content.size());
  return cat({out, content});
}

inline Bytes str_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace zavc::proto::testbytes
