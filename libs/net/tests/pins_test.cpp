// Key pins: first use, same and changed keys, the file's form and reading.
#include <gtest/gtest.h>

#include <fstream>

#include "zavc/core/fs.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::pins {
namespace {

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
  auto pins = KeyPins::load(file);
  EXPECT_EQ(check_and_pin(pins, 482913053, key(0xab)), PinResult::New);
  EXPECT_EQ(*core::read_file(file), "482913053 " + hex(0xab) + "\n");

  std::filesystem::remove(file);
  EXPECT_EQ(check_and_pin(pins, 482913053, key(0xab)), PinResult::Same);
  EXPECT_FALSE(std::filesystem::exists(file));  // not written for a known pin
  EXPECT_EQ(check_and_pin(pins, 482913053, key(0xcd)), PinResult::Changed);
  EXPECT_EQ(get(pins, 482913053), key(0xab));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Pins, FileListsIdsInAscendingOrderAndReloads) {
  test::TempDir dir;
  auto file = dir / "sub" / "known_hosts.txt";
  {
    auto pins = KeyPins::load(file);
    for (std::uint32_t id : {300u, 200u, 100u}) check_and_pin(pins, id, key(static_cast<std::uint8_t>(id / 100)));
  }
  EXPECT_EQ(*core::read_file(file), "100 " + hex(1) + "\n200 " + hex(2) + "\n300 " + hex(3) + "\n");
  auto again = KeyPins::load(file);
  EXPECT_EQ(get(again, 200), key(2));
}

TEST(Pins, ReadingSkipsDamagedLinesAndLaterLinesWin) {
  auto table = parse_file("hello world\n"
                          "7 " + hex(1).substr(1) + "\n"          // 63 digits
                          "+8 " + std::string(64, 'A') + " extra words\r\n"
                          "9 " + hex(2) + "\n"
                          "9 " + hex(3) + "\n"
                          "4294967296 " + hex(4) + "\n"          // above 32 bits
                          "\t10\t" + hex(5));                     // no final line feed
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(8), key(0xaa));
  EXPECT_EQ(table.at(9), key(3));
  EXPECT_EQ(table.at(10), key(5));
}

TEST(Pins, UnwritableFolderStillPins) {
  test::TempDir dir;
  // A file where the folder should be: the pins file cannot be written.
  { std::ofstream(dir / "blocked") << "x"; }
  auto pins = KeyPins::load(dir / "blocked" / "known_hosts.txt");
  EXPECT_EQ(check_and_pin(pins, 5, key(1)), PinResult::New);
  EXPECT_EQ(get(pins, 5), key(1));
  EXPECT_EQ(check_and_pin(pins, 5, key(1)), PinResult::Same);
}

}  // namespace
}  // namespace zavc::net::pins
