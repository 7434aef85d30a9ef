// Key pins: first use, same and changed keys, the file's form and reading.
#include <gtest/gtest.h>

#include <fstream>

#include "zavc/core/fs.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

// These tests drive KeyPins and parse_pins against files in a temporary folder. key and hex turn
// one byte into the binary and the text form of the same key, so a test can pin the first and
// expect the second in the file. check_and_pin changes the table in memory and then the file. A
// second KeyPins on the same path has nothing but that file to learn from, which is how reloading
// is checked.
Key32 key(std::uint8_t b) {
  Key32 k;
  k.fill(b);
  return k;
}

std::string hex(std::uint8_t b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += std::string{d[b >> 4], d[b & 15]};
  return s;
}

TEST(Pins, FirstUseSameAndChanged) {
  test::TempDir dir;
  auto file = dir / "known_hosts.txt";
  KeyPins pins(file);
  pins.load();
  EXPECT_EQ(pins.check_and_pin(482913053, key(0xab)), PinCheck::New);
  EXPECT_EQ(*core::read_file(file), "482913053 " + hex(0xab) + "\n");

  // With the file gone, a later write would bring it back, so the two exists checks show that
  // neither Same nor Changed writes.
  std::filesystem::remove(file);
  EXPECT_EQ(pins.check_and_pin(482913053, key(0xab)), PinCheck::Same);
  EXPECT_FALSE(std::filesystem::exists(file));  // not written for a known pin
  EXPECT_EQ(pins.check_and_pin(482913053, key(0xcd)), PinCheck::Changed);
  EXPECT_EQ(pins.get(482913053), key(0xab));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Pins, FileListsIdsInAscendingOrderAndReloads) {
  test::TempDir dir;
  // Nothing in the test creates "sub", so the read below works only if saving a pin makes the
  // folder.
  auto file = dir / "sub" / "known_hosts.txt";
  {
    KeyPins pins(file);
    pins.load();
    // Pinned in descending order, so the ascending file cannot come from insertion order; 300 /
    // 100 gives key byte 3.
    for (std::uint32_t id : {300u, 200u, 100u}) pins.check_and_pin(id, key(static_cast<std::uint8_t>(id / 100)));
  }
  EXPECT_EQ(*core::read_file(file), "100 " + hex(1) + "\n200 " + hex(2) + "\n300 " + hex(3) + "\n");
  KeyPins again(file);
  again.load();
  EXPECT_EQ(again.get(200), key(2));
}

TEST(Pins, ReadingSkipsDamagedLinesAndLaterLinesWin) {
  auto table = parse_pins(
      "hello world\n"
      "7 " +
      hex(1).substr(1) +
      "\n"  // 63 digits
      "+8 " +
      std::string(64, 'A') +
      " extra words\r\n"
      "9 " +
      hex(2) +
      "\n"
      "9 " +
      hex(3) +
      "\n"
      "4294967296 " +
      hex(4) +
      "\n"  // above 32 bits
      "\t10\t" +
      hex(5));  // no final line feed
  // Only 8, 9 and 10 remain: a plus sign, tabs, upper-case digits and trailing words are accepted,
  // and 64 times 'A' reads as bytes of 0xaa.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(8), key(0xaa));
  EXPECT_EQ(table.at(9), key(3));
  EXPECT_EQ(table.at(10), key(5));
}

TEST(Pins, UnwritableFolderStillPins) {
  test::TempDir dir;
  // A file where the folder should be: the pins file cannot be written.
  { std::ofstream(dir / "blocked") << "x"; }
  KeyPins pins(dir / "blocked" / "known_hosts.txt");
  pins.load();
  EXPECT_EQ(pins.check_and_pin(5, key(1)), PinCheck::New);
  EXPECT_EQ(pins.get(5), key(1));
  EXPECT_EQ(pins.check_and_pin(5, key(1)), PinCheck::Same);
}

}  // namespace
}  // namespace zavc::net
