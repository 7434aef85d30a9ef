// Hex helpers for known-answer tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/sign/bytes.hpp"

namespace zavc::sign::test {

inline std::string unhex(std::string_view h) {
  // Setting bit 0x20 folds upper case to lower: 'C' becomes 'c' and gives 12. Characters aren't
  // validated, and an odd last digit is dropped.
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(nib(h[i]) << 4 | nib(h[i + 1])));
  return out;
}

// The result is dereferenced unchecked, so h must hold exactly 2N hex digits, 64 for a seed.
template <std::size_t N>
std::array<std::uint8_t, N> unhex_array(std::string_view h) {
  return *to_array<N>(unhex(h));
}

inline std::string hex(ByteView b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// A span of 0..N-1 offsets from a start byte: 0x20, 0x21, ...
template <std::size_t N>
std::array<std::uint8_t, N> counting(std::uint8_t start) {
  std::array<std::uint8_t, N> a;
  // The cast wraps past 0xff, so a high start byte continues from 0.
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(start + i);
  return a;
}

}  // namespace zavc::sign::test
