// Pinned host keys and their file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

Key32 key_of(std::uint8_t b) {
  Key32 k{};
  k.fill(b);
  return k;
}

std::string hex32(std::uint8_t b) {
  std::string s;
  for (int i = 0; i < 32; ++i) s += fmt::format("{:02x}", b);
  return s;
}

TEST(Pins, FileLinesAreParsedLeniently) {
  std::string text =
      "\n"
      "123456789 " +
      hex32(0xAB) +
      " extra words\r\n"
      "+42 " +
      hex32(0x01) +
      "\n"
      "notanumber " +
      hex32(0x02) +
      "\n"
      "5 " +
      hex32(0x03).substr(0, 62) +
      "\n"  // 31 bytes
      "6 " +
      hex32(0x03).substr(0, 63) +
      "\n"  // odd length
      "4294967296 " +
      hex32(0x04) +
      "\n"  // above 32 bits
      "7 zz" +
      hex32(0x05).substr(2) +
      "\n"
      "42 " +
      hex32(0x0C) + "\n";  // later line wins
  auto pins = parse_pins(text);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins.at(123456789), key_of(0xAB));
  EXPECT_EQ(pins.at(42), key_of(0x0C));
}

TEST(Pins, CheckAndPinWritesSortedFileAndNeverReplaces) {
  test::TempDir dir;
  auto path = dir / "sub" / "known_hosts.txt";
  KeyPins pins(path);
  EXPECT_EQ(pins.check_and_pin(300, key_of(3)), PinCheck::New);
  EXPECT_EQ(pins.check_and_pin(100, key_of(1)), PinCheck::New);
  EXPECT_EQ(pins.check_and_pin(100, key_of(1)), PinCheck::Same);
  EXPECT_EQ(pins.check_and_pin(100, key_of(9)), PinCheck::Changed);
  EXPECT_EQ(pins.get(100), key_of(1));
  auto text = core::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "100 " + hex32(1) + "\n300 " + hex32(3) + "\n");
  KeyPins again(path);
  again.load();
  EXPECT_EQ(again.snapshot(), pins.snapshot());
}

// A session's pin is marked in the file by a third word that readers of
// the two-word form skip; a pin made otherwise (a mail sender's) is not,
// until a session to that host finds the same key.
TEST(Pins, SessionPinsAreMarkedAndTheMarkIsKept) {
  test::TempDir dir;
  auto path = dir / "known_hosts.txt";
  KeyPins pins(path);
  EXPECT_EQ(pins.check_and_pin(100, key_of(1), PinSource::Session), PinCheck::New);
  EXPECT_EQ(pins.check_and_pin(200, key_of(2)), PinCheck::New);
  EXPECT_TRUE(pins.pinned_by_session(key_of(1)));
  EXPECT_FALSE(pins.pinned_by_session(key_of(2)));
  EXPECT_EQ(*core::read_file(path), "100 " + hex32(1) + " session\n200 " + hex32(2) + "\n");
  EXPECT_EQ(parse_pins(*core::read_file(path)).size(), 2u);

  EXPECT_EQ(pins.check_and_pin(200, key_of(9), PinSource::Session), PinCheck::Changed);
  EXPECT_FALSE(pins.pinned_by_session(key_of(9)));
  EXPECT_EQ(pins.check_and_pin(200, key_of(2), PinSource::Session), PinCheck::Same);
  KeyPins again(path);
  again.load();
  EXPECT_TRUE(again.pinned_by_session(key_of(1)));
  EXPECT_TRUE(again.pinned_by_session(key_of(2)));
  // A later plain line for the same ID takes the mark away.
  EXPECT_EQ(parse_session_pins("7 " + hex32(7) + " session\n7 " + hex32(7) + "\n8 " + hex32(8) + " other\n"),
            std::set<std::uint32_t>{});
}

TEST(Pins, UnwritableOrMissingFileIsSilent) {
  test::TempDir dir;
  // A directory where the file should be: the pin stays in memory.
  std::filesystem::create_directories(dir / "known_hosts.txt");
  KeyPins pins(dir / "known_hosts.txt");
  pins.load();
  EXPECT_TRUE(pins.snapshot().empty());
  EXPECT_EQ(pins.check_and_pin(1, key_of(1)), PinCheck::New);
  EXPECT_EQ(pins.get(1), key_of(1));
  KeyPins missing(dir / "none.txt");
  missing.load();
  EXPECT_TRUE(missing.snapshot().empty());
}

TEST(Pins, HexDecoding) {
  EXPECT_EQ(*decode_hex_key("0aFF"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_FALSE(decode_hex_key("abc"));
  EXPECT_FALSE(decode_hex_key("0g"));
  EXPECT_TRUE(decode_hex_key("")->empty());
}

TEST(DiscoveryData, FormWithAndWithoutId) {
  auto w = core::make_watch<std::string>("");
  client::set_discovery_user_data(*w, std::nullopt);
  EXPECT_EQ(w->get(), "zl1");
  std::uint32_t n = 12345678 * 10 + sign::device_id::damm_digit(12345678);
  auto good = sign::device_id::check(n);
  ASSERT_TRUE(good);
  client::set_discovery_user_data(*w, *good);
  EXPECT_EQ(w->get(), fmt::format("zl1 {}", n));
}

}  // namespace
}  // namespace zavc::net
