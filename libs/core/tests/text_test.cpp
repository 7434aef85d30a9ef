#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zavc/core/text.hpp"

using namespace zavc::text;

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string s;
    bool ok;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"Привет", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false},
      {"\x80", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.s), c.ok) << c.s;
}

TEST(Utf8, CutAtCharacterBoundary) {
  std::string s = "абв";  // 2 bytes each
  EXPECT_EQ(cut_utf8(s, 6), "абв");
  EXPECT_EQ(cut_utf8(s, 5), "аб");
  EXPECT_EQ(cut_utf8(s, 4), "аб");
  EXPECT_EQ(cut_utf8(s, 1), "");
  EXPECT_EQ(cut_utf8("a\xF0\x9F\x98\x80", 4), "a");
  EXPECT_EQ(cut_utf8("abc", 0), "");
}

TEST(Utf8, LossyDecoding) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A cut character is one replacement; bytes that cannot start one are one each.
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(count_chars("Привет!"), 7u);
}

// Every count text of the windows takes its word form from here.
TEST(Plural, RussianCountRule) {
  struct Case {
    std::uint64_t n;
    std::string_view member, file, folder;
  } cases[] = {
      {0, "участников", "файлов", "папок"},   {1, "участник", "файл", "папка"},
      {2, "участника", "файла", "папки"},     {3, "участника", "файла", "папки"},
      {4, "участника", "файла", "папки"},     {5, "участников", "файлов", "папок"},
      {11, "участников", "файлов", "папок"},  {12, "участников", "файлов", "папок"},
      {14, "участников", "файлов", "папок"},  {20, "участников", "файлов", "папок"},
      {21, "участник", "файл", "папка"},      {22, "участника", "файла", "папки"},
      {25, "участников", "файлов", "папок"},  {101, "участник", "файл", "папка"},
      {111, "участников", "файлов", "папок"}, {112, "участников", "файлов", "папок"},
      {1001, "участник", "файл", "папка"},    {~std::uint64_t{0}, "участников", "файлов", "папок"},  // ends in 15
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plural(c.n, "участник", "участника", "участников"), c.member) << c.n;
    EXPECT_EQ(plural(c.n, "файл", "файла", "файлов"), c.file) << c.n;
    EXPECT_EQ(plural(c.n, "папка", "папки", "папок"), c.folder) << c.n;
  }
}

// The size rule worked out apart from the code: whole bytes, kilobytes cut,
// then the tenths of bytes × 2^-20 (or 2^-30) as a double, rounded from the
// double's exact value with ties to the even tenth, and a decimal comma.
std::string size_by_rule(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " Б";
  if (bytes < (1u << 20)) return std::to_string(bytes / 1024) + " КБ";
  const bool giga = bytes >= (std::uint64_t{1} << 30);
  int exp = 0;
  const double fraction = std::frexp(std::ldexp(static_cast<double>(bytes), giga ? -30 : -20), &exp);
  // The double is mantissa / 2^shift exactly; at least 1 and below 2^35 here.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exp;
  const std::uint64_t ten = mantissa * 10;
  std::uint64_t tenths = ten >> shift;
  const std::uint64_t rest = ten - (tenths << shift), half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + (giga ? " ГБ" : " МБ");
}

TEST(SizeText, EdgesAgreeWithTheRule) {
  // The rule itself on its own known cases: a tie goes to the even tenth.
  EXPECT_EQ(size_by_rule(1310720), "1,2 МБ");
  EXPECT_EQ(size_by_rule(1073741823), "1024,0 МБ");
  constexpr std::uint64_t mib = 1 << 20, gib = std::uint64_t{1} << 30;
  const std::uint64_t edges[] = {0,
                                 1023,
                                 1024,
                                 1535,
                                 mib - 1,
                                 mib,
                                 mib * 3 / 2,
                                 1310720,
                                 gib - 1,
                                 gib,
                                 gib * 3 / 2,
                                 5 * (gib << 10),
                                 ~std::uint64_t{0}};
  for (const std::uint64_t bytes : edges) EXPECT_EQ(format_size(bytes), size_by_rule(bytes)) << bytes;
}

TEST(Unicode, TrimAndLower) {
  EXPECT_EQ(trim("\xC2\xA0 \t x y \xE2\x80\x83\n"), "x y");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(to_lower("ИВАН@Example.COM"), "иван@example.com");
  EXPECT_EQ(to_lower("STRAßE"), "straße");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");           // no final-sigma context rule in root lower-casing
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // İ → i + combining dot
}

TEST(Terminal, PeerTextLosesControlAndBidiCharacters) {
  EXPECT_EQ(sanitize_for_terminal("hi\x1b[2Jthere\r\n\a"), "hi[2Jthere");
  EXPECT_EQ(sanitize_for_terminal("a\tb"), "a b");
  EXPECT_EQ(sanitize_for_terminal("\xE2\x80\xAE"
                                  "txt.exe"),
            "txt.exe");
  EXPECT_EQ(sanitize_for_terminal("\xC2\x9B"
                                  "31m"),
            "31m");
  EXPECT_EQ(sanitize_for_terminal("Привет"), "Привет");
  // The line and paragraph separators would break the line in some terminals.
  EXPECT_EQ(sanitize_for_terminal("Пётр\u2028Ив\u2029ан"), "ПётрИван");
}
