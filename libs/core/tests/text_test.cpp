#include <gtest/gtest.h>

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
