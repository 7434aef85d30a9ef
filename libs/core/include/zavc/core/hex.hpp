// Hex and z-base-32 texts of byte strings: keys, digests and IDs in files,
// logs and codes people type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::hex {

// Lower-case hex, two digits per byte.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// 0 to 15 for a hex digit of either case, -1 for any other character.
int digit_value(char c);
// Fills `out` from exactly 2 * out.size() hex digits of either case; false
// (and `out` zeroed) on any other length or character. Nothing is copied
// elsewhere, so secrets can be decoded straight into their wiped buffers.
bool decode_to(std::string_view text, std::span<std::uint8_t> out);
// The bytes of an even-length text of hex digits of either case.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace zavc::hex

namespace zavc::zbase32 {

// The alphabet, in symbol order.
inline constexpr std::string_view k_alphabet = "ybndrfg8ejkmcpqxot1uwisza345h769";

// Five bits per symbol, the last symbol padded with zero bits.
std::string encode(std::span<const std::uint8_t> bytes);
// The whole bytes of lower-case symbols; nothing on a character outside the
// alphabet or when the bits past the last whole byte are not zero.
std::optional<std::vector<std::uint8_t>> decode(std::string_view symbols);

}  // namespace zavc::zbase32
