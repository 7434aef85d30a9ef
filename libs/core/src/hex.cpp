/*
 * Converts bytes to text and back in two alphabets: hex through libsodium, and zbase32 with five
 * bits to a symbol through a small bit accumulator. Decoding is strict in both, and bad input
 * gives false or an empty optional.
 */
#include "zavc/core/hex.hpp"

#include <sodium/utils.h>

#include <algorithm>

namespace zavc::hex {

std::string encode(std::span<const std::uint8_t> bytes) {
  // libsodium takes no null pointers, which empty spans may carry.
  if (bytes.empty()) return {};
  // sodium_bin2hex writes a terminating NUL after the digits.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two digits per output byte. sodium_hex2bin stops at the first character that is no
// digit, so the end position is checked too. On failure out is zeroed, leaving no partial result.
bool decode_to(std::string_view text, std::span<std::uint8_t> out) {
  if (out.empty()) return text.empty();
  std::size_t n = 0;
  const char* end = nullptr;
  bool ok = text.size() == out.size() * 2 &&
            sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end) == 0 &&
            end == text.data() + text.size() && n == out.size();
  if (!ok) std::fill(out.begin(), out.end(), std::uint8_t{0});
  return ok;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!decode_to(text, out)) return std::nullopt;
  return out;
}

}  // namespace zavc::hex

namespace zavc::zbase32 {

// The last symbol is padded with zero bits: the byte 255 gives the values 31 and 28, the latter
// being its three remaining ones shifted left by two.
std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (auto b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += k_alphabet[(acc >> bits) & 31];
    }
    acc &= (1u << bits) - 1;
  }
  if (bits > 0) out += k_alphabet[(acc << (5 - bits)) & 31];
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view symbols) {
  std::vector<std::uint8_t> out;
  out.reserve(symbols.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : symbols) {
    auto pos = k_alphabet.find(ch);
    if (pos == std::string_view::npos) return std::nullopt;
    acc = (acc << 5) | static_cast<std::uint32_t>(pos);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be the encoder's zero padding. Values 31, 28 decode to 255, while 31, 29
  // leave a 1 and are refused.
  if (acc != 0) return std::nullopt;
  return out;
}

}  // namespace zavc::zbase32
