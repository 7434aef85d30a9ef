/*
 * Fixes the text forms of hex and z-base-32 with tables of good and bad input. Bad text must be
 * refused as a whole, with no partly decoded bytes left for the caller.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/hex.hpp"

namespace zavc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  struct Case {
    std::string text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"00ff10", Bytes{0x00, 0xff, 0x10}},
      {"00FF10", Bytes{0x00, 0xff, 0x10}},
      {"aBcD", Bytes{0xab, 0xcd}},
      {"abc", std::nullopt},   // odd length
      {"0g", std::nullopt},    // not a digit
      {"00 1", std::nullopt},  // blank inside
  };
  // Empty text is valid and gives an empty vector, which differs from nullopt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex::decode(c.text), c.bytes);
  }
  EXPECT_EQ(hex::encode(Bytes{0x00, 0xff, 0x10, 0xab}), "00ff10ab");
  EXPECT_EQ(hex::encode(std::string("\x01\xfe", 2)), "01fe");
  EXPECT_EQ(hex::encode(Bytes{}), "");
}

TEST(Hex, DecodeToNeedsTheExactLengthAndZeroesOnFailure) {
  std::array<std::uint8_t, 2> out{9, 9};
  EXPECT_TRUE(hex::decode_to("beef", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xbe, 0xef}));
  for (const char* bad : {"bee", "beefbe", "bexf", ""}) {
    // Refilled on each turn, or zeros from the previous failure would hide a missing wipe. "bexf"
    // has a good first byte that must be cleared too.
    out = {9, 9};
    EXPECT_FALSE(hex::decode_to(bad, out)) << bad;
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0, 0})) << bad;
  }
  EXPECT_EQ(hex::digit_value('7'), 7);
  EXPECT_EQ(hex::digit_value('F'), 15);
  EXPECT_EQ(hex::digit_value('g'), -1);
}

TEST(ZBase32, RoundTripsAndRejectsStrayBits) {
  struct Case {
    Bytes bytes;
    std::string symbols;
  };
  // Reference values of the z-base-32 alphabet: 5 bits per symbol, the
  // last one padded with zeros.
  const Case cases[] = {
      {{}, ""}, {{0x00}, "yy"}, {{0xff}, "9h"}, {{0xf0, 0xbf, 0xc7}, "6n9hq"}, {{0xd4, 0x7a, 0x04}, "4t7ye"},
  };
  // For 0xff the bits split into 11111 and 111, padded to 11100: symbols 31 and 28, "9" and "h".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbols);
    EXPECT_EQ(zbase32::encode(c.bytes), c.symbols);
    EXPECT_EQ(zbase32::decode(c.symbols), c.bytes);
  }
  // Two symbols carry ten bits for one byte, so the last two must be zero; "yb" is 00000 00001 and
  // ends in 01.
  EXPECT_EQ(zbase32::decode("yb"), std::nullopt);  // a 1 bit past the byte
  EXPECT_EQ(zbase32::decode("y0"), std::nullopt);  // "0" is not a symbol
  EXPECT_EQ(zbase32::decode("YY"), std::nullopt);  // callers lower-case first

  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 1);
  auto code = zbase32::encode(key);
  // 256 bits at five per symbol make 51.2, rounded up to 52.
  EXPECT_EQ(code.size(), 52u);
  EXPECT_EQ(zbase32::decode(code), key);
}

}  // namespace
}  // namespace zavc
