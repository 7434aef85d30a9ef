/*
 * Checks how text chosen by a peer turns into a file name, a label or a chat message, mostly
 * through tables of input and expected output. File names get the strictest treatment: path parts
 * removed, characters replaced or dropped, ends trimmed, device names prefixed and the length cut.
 * Labels and chat text go through a milder cleaning, and items_label builds its phrase from names
 * cleaned in the same spirit.
 */
#include <gtest/gtest.h>

#include "zavc/wire/names.hpp"

using namespace zavc::wire;

// Both slash styles separate folders, and only the last part is kept; when nothing remains, the
// prefix alone becomes the name. Forbidden characters and controls turn into underscores, whereas
// invisible and bidirectional ones vanish. The row with an embedded zero passes its length, 8,
// because a plain literal would end after "nul".
TEST(SanitizeFileName, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\report.txt", "report.txt"},
      {"folder/", "файл_"},
      {"..", "файл_"},
      {".", "файл_"},
      {"", "файл_"},
      {"a<b>c?.txt", "a_b_c_.txt"},
      {"x:y\"z|w*v", "x_y_z_w_v"},
      {"a\tb", "a_b"},
      {"\tname\t", "_name_"},  // replaced before trimming, so kept
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f", "del_"},
      {"c1\u0085x", "c1_x"},
      {"report. . .", "report"},
      {"...", "файл_"},
      {"  spaced  ", "spaced"},
      {"\u00A0nbsp\u00A0", "nbsp"},
      {"in\u00A0side", "in\u00A0side"},
      {"CON", "файл_CON"},
      {"con.txt", "файл_con.txt"},
      {"Com1.log", "файл_Com1.log"},
      {"LPT0", "файл_LPT0"},
      {"aux.tar.gz", "файл_aux.tar.gz"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"con .txt", "con .txt"},  // the part before the dot is "con ", not a device name
      {"отчёт.pdf", "отчёт.pdf"},
      {"bad\xFFutf8", "bad\uFFFDutf8"},
      // Bidirectional formatting would show this script as "photohs.png".
      {"photo\u202Egnp.sh", "photognp.sh"},
      {"\u2067a\u200Eb\u2069.txt", "ab.txt"},
      // Nor may invisible characters make two names look one.
      {"a\u200Bb.txt", "ab.txt"},
      {"\uFEFFreport.txt", "report.txt"},
      {"soft\u00ADhyphen\u2060", "softhyphen"},
      {"x\u200Dy\U000E0041", "xy"},
      // Nor a line break in a name's one line.
      {"отчёт\u2028.pdf", "отчёт.pdf"},
      {"a\u2029b.txt", "ab.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

// With keep_lines, tabs stay, and CR LF, U+2028 and U+2029 each come out as one "\n"; without it
// they all vanish. The zero-width joiner survives here, unlike in file names, because joined emoji
// need it. Outer spaces stay too; clean_peer_name is what trims them.
TEST(CleanPeerText, LabelsLoseControlsAndBidiFormattingChatKeepsItsLines) {
  struct Case {
    std::string in, label, chat;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a\u202Egnp.sh", "agnp.sh", "agnp.sh"},
      {"line\r\nnext\tx", "linenextx", "line\nnext\tx"},
      {"\x01\x1f\x7f\u0085\u200E\u2067", "", ""},
      {"  Пётр\u2028Ив\u2029ан  ", "  ПётрИван  ", "  Пётр\nИв\nан  "},
      {"bad\xFF", "bad\uFFFD", "bad\uFFFD"},
      {"zero\u200Bwidth\uFEFF\u2060\U000E0041", "zerowidth", "zerowidth"},
      {"семья 👨\u200D👩\u200D👧", "семья 👨\u200D👩\u200D👧", "семья 👨\u200D👩\u200D👧"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_peer_text(c.in), c.label) << c.in;
    EXPECT_EQ(clean_peer_text(c.in, /*keep_lines=*/true), c.chat) << c.in;
  }
  // A name: also capped in characters and trimmed.
  EXPECT_EQ(clean_peer_name("  Ан\u202Eна  ", 64), "Анна");
  // The cap counts characters, not bytes: three letters are kept, which is six bytes.
  EXPECT_EQ(clean_peer_name("яяяя", 3), "яяя");
  EXPECT_EQ(clean_peer_name("\u200BАнна\uFEFF", 64), "Анна");
  EXPECT_EQ(clean_peer_name("Ан\u2028на\u2029", 64), "Анна");
}

TEST(SanitizeFileName, CutTo200BytesAtACharacterBoundary) {
  std::string cyrillic;
  for (int i = 0; i < 150; ++i) cyrillic += "ж";  // 300 bytes
  // Each letter takes two bytes, so 200 bytes hold exactly 100 of them and the cut wastes nothing.
  std::string cut = sanitize_file_name(cyrillic);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut, cyrillic.substr(0, 200));

  std::string ascii(199, 'a');
  // Keeping 200 bytes would split the two-byte letter, so the result stops at 199.
  EXPECT_EQ(sanitize_file_name(ascii + "ж"), ascii);  // 201 bytes: the last letter does not fit
  EXPECT_EQ(sanitize_file_name(std::string(200, 'b')), std::string(200, 'b'));

  // The prefix counts towards the limit.
  std::string reserved = "con." + std::string(300, 'c');
  std::string r = sanitize_file_name(reserved);
  // The prefix takes 9 bytes and "con." 4, leaving room for 187 of the 300 letters.
  EXPECT_EQ(r.size(), 200u);
  EXPECT_TRUE(r.starts_with("файл_con."));
}

namespace {
// Field names must match what items_label reads. A row that gives just a name describes a file,
// since dir defaults to false.
struct Item {
  std::string name;
  bool dir = false;
};
// The count in more is added to the listed items, as if they had been left off the list.
struct FakeOffer {
  std::vector<Item> items;
  std::uint32_t more = 0;
};
}  // namespace

// At most two names are shown and the rest are counted: 20 listed plus 5 more, less the 2 shown,
// gives 23. A single listed folder is named without any count, even with 7 more. The row with
// 4294967295 yields 4294967296, so the sum must be wider than 32 bits.
TEST(ItemsLabel, Table) {
  std::vector<Item> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({"f" + std::to_string(i), false});
  struct Case {
    FakeOffer offer;
    std::string label;
  } cases[] = {
      {{{}, 0}, "файлы"},
      {{{}, 4}, "файлы"},
      {{{{"отчёт.pdf"}}, 0}, "«отчёт.pdf»"},
      {{{{"Фото", true}}, 7}, "папка «Фото»"},
      {{{{"отчёт.pdf"}, {"Фото", true}}, 0}, "«отчёт.pdf» и папка «Фото»"},
      {{{{"a"}, {"b"}}, 1}, "«a», «b» и ещё 1"},
      {{{{"a"}, {"b"}, {"c"}}, 0}, "«a», «b» и ещё 1"},
      {{twenty, 5}, "«f0», «f1» и ещё 23"},
      {{{{"a"}, {"b"}, {"c"}}, 4294967295u}, "«a», «b» и ещё 4294967296"},
      // Names as a peer sent them: no line break, bell, escape, C1 or bidi.
      {{{{"evil\u202E\n\x07\x1B[31m\u0085x\u200B"}, {"\r\tтайна", true}}, 0}, "«evil[31mx» и папка «тайна»"},
  };
  for (const auto& c : cases) EXPECT_EQ(items_label(c.offer), c.label);
}

// An empty name falls back to the second argument behind a tilde. The detail is trimmed first, so
// a blank one leaves the name without brackets.
TEST(CallPeerLabels, Table) {
  EXPECT_EQ(display_or_tilde("Анна", "k"), "Анна");
  EXPECT_EQ(display_or_tilde("", "k"), "~k");
  EXPECT_EQ(name_with_detail("Анна", " 482-913-053 "), "482-913-053 (Анна)");
  EXPECT_EQ(name_with_detail("Анна", "   "), "Анна");
  EXPECT_EQ(name_with_detail("", ""), "");
}
