// What the question windows show, by table.
#include "ui/requests/texts.hpp"

#include <gtest/gtest.h>

using namespace zavc;
using namespace zavc::ui::requests;

// A non-zero ID leads the headline even when a name came with the request: row one has the name
// Ира, yet its headline reads 482 913 053. With ID 0 the trimmed name stands in, in quotes, and a
// blank name falls back to the wording without an ID.
TEST(RequestTexts, HeadlineIdNameRouteByRequest) {
  struct Case {
    std::uint32_t id;
    std::string name;
    std::uint32_t mode;
    bool direct;
    std::string headline, id_text, claimed, route;
    // Expected groups of flags. In this table full is true for mode 1 alone, files for mode 3 and
    // call for mode 4; modes 0 and 2 share the connection headline but get none of the three.
    bool full, files, call;
  } cases[] = {
      {482913053, "Ира", 1, false, "Компьютер 482 913 053 хочет подключиться", "482 913 053", "Ира",
       "через сервер Zavlink", true, false, false},
      {5, "", 3, true, "Компьютер 000 000 005 хочет передать файлы", "000 000 005", "не указано", "напрямую", false,
       true, false},
      {0, "  Ира  ", 4, false, "«Ира» звонит вам", "нет · ключ abcdef01", "Ира", "через сервер Zavlink", false, false,
       true},
      {0, "   ", 2, false, "Компьютер без ID хочет подключиться", "нет · ключ abcdef01", "не указано",
       "через сервер Zavlink", false, false, false},
      {0, "", 0, true, "Компьютер без ID хочет подключиться", "нет · ключ abcdef01", "не указано", "напрямую", false,
       false, false},
      // A name that carries an ID keeps it readable; one that carries
      // direction overrides and controls loses them.
      {0, "Вася 111-222-333", 1, false, "«Вася 111 222 333» хочет подключиться", "нет · ключ abcdef01",
       "Вася 111-222-333", "через сервер Zavlink", true, false, false},
      {0, "evil\u202Egpj.exe\x1b[2J", 1, false, "«evilgpj.exe[2J» хочет подключиться", "нет · ключ abcdef01",
       "evilgpj.exe[2J", "через сервер Zavlink", true, false, false},
  };
  for (const auto& c : cases) {
    net::IncomingRequest r;
    r.viewer_id = c.id;
    // Four of these five bytes show up as abcdef01 in the rows with ID 0; 0x99 is there to prove
    // that the text stops after the fourth.
    r.viewer_key = {0xab, 0xcd, 0xef, 0x01, 0x99};
    r.viewer_name = c.name;
    r.requested_mode = c.mode;
    r.direct = c.direct;
    r.check_code = "12 34 56";
    auto v = request_view(r);
    SCOPED_TRACE(c.headline);
    EXPECT_EQ(v.headline, c.headline);
    EXPECT_EQ(v.peer_id_text, c.id_text);
    EXPECT_EQ(v.claimed_name, c.claimed);
    EXPECT_EQ(v.route, c.route);
    EXPECT_EQ(v.check_code, "12 34 56");
    // One expectation drives four fields: a request that counts as a connection starts with
    // control and clipboard allowed and may be trusted, while the other modes start with all of
    // these off.
    EXPECT_EQ(v.is_connection_request, c.full);
    EXPECT_EQ(v.can_trust, c.full);
    EXPECT_EQ(v.allow_control, c.full);
    EXPECT_EQ(v.allow_clipboard, c.full);
    EXPECT_EQ(v.is_file_request, c.files);
    EXPECT_EQ(v.allow_files, c.files);
    EXPECT_EQ(v.is_call, c.call);
  }
}

// The book's name for the asker's ID leads the headline, the ID stays
// beside it; the name the asker claimed stays in its own row.
TEST(RequestTexts, TheBookNameLeadsTheHeadline) {
  net::IncomingRequest r;
  r.viewer_id = 482913053;
  r.viewer_name = "vm";
  r.requested_mode = k_mode_call;
  struct Case {
    std::string contact, headline;
  } cases[] = {
      {" Борис ", "Борис (482 913 053) звонит вам"},
      {"", "Компьютер 482 913 053 звонит вам"},
      {"   ", "Компьютер 482 913 053 звонит вам"},
      {"Ева\u202E 7", "Ева 7 (482 913 053) звонит вам"},
  };
  // The contact is trimmed and stripped of direction overrides before use. If nothing is left, the
  // headline returns to the plain ID form and does not borrow the claimed name vm.
  for (const auto& c : cases) {
    const auto v = request_view(r, c.contact);
    EXPECT_EQ(v.headline, c.headline) << c.contact;
    EXPECT_EQ(v.claimed_name, "vm");
    EXPECT_EQ(v.peer_id_text, "482 913 053");
  }
  // Changed after the loop because its rows need the ID. The contact passed next is not blank, so
  // getting vm in the headline shows that the ID decides.
  r.viewer_id = 0;
  EXPECT_EQ(request_view(r, "Борис").headline, "«vm» звонит вам") << "no ID: the book is not asked";
}

TEST(RequestTexts, CallAndControlLabels) {
  struct Case {
    std::string label, call, control;
  } cases[] = {
      {"Ира · 482-913-053 · напрямую", "482 913 053 · Ира", "Ира · 482 913 053 · напрямую"},
      {"482-913-053", "Компьютер 482 913 053", "482 913 053"},
      {"Ира · 482-913-053", "Компьютер Ира", "Ира · 482 913 053"},
      {"a · b · c · d", "b · a", "a · b · c · d"},
      {"", "Компьютер ", ""},
      {"1482-913-053", "Компьютер 1482-913-053", "1482-913-053"},
      {"Ира\u202E · 1", "Компьютер Ира", "Ира · 1"},
  };
  // The label is split at its dots. With three or more parts the call text swaps the first two and
  // drops the rest, so a · b · c · d gives b · a; with fewer it puts a prefix before the first.
  // The control text keeps every part in order. Both regroup a 3-3-3 digit ID with spaces, but
  // leave 1482-913-053 as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(call_text(c.label), c.call) << c.label;
    EXPECT_EQ(control_text(c.label), c.control) << c.label;
  }
}

TEST(FilesTexts, PluralsAndSizes) {
  // The count rule itself is text::plural's; its table is in the core's tests.
  struct Size {
    std::uint64_t bytes;
    std::string text;
  } sizes[] = {{0, "0 Б"},
               {1023, "1023 Б"},
               {1024, "1 КБ"},
               {1535, "1 КБ"},
               {1048575, "1023 КБ"},
               {1048576, "1,0 МБ"},
               {1572864, "1,5 МБ"},
               {10485760, "10,0 МБ"},
               // Tenths are rounded, ties to even: 1,25 МБ and just under 1 ГБ.
               {1310720, "1,2 МБ"},
               {1073741823, "1024,0 МБ"},
               {1073741824, "1,0 ГБ"},
               {5ull << 40, "5120,0 ГБ"},
               {~std::uint64_t{0}, "17179869184,0 ГБ"}};
  // The unit is picked from the raw byte count before rounding, so one byte under 1 ГБ stays in МБ
  // and reads 1024,0. КБ are cut down to whole numbers (1535 gives 1), and ГБ is the largest unit,
  // so 5 << 40 reads 5120,0 ГБ.
  for (const auto& s : sizes) EXPECT_EQ(format_size(s.bytes), s.text) << s.bytes;
}

TEST(FilesTexts, RowsSummaryAndRest) {
  auto item = [](std::string name, std::uint64_t bytes, std::uint32_t files, bool dir) {
    return wire::OfferItem{std::move(name), bytes, files, dir};
  };
  host::FilesQuestion one;
  one.peer = "Ира · 482-913-053 · напрямую";
  one.items = {item("отчёт.pdf", 2048, 1, false)};
  one.files = 1;
  one.bytes = 2048;
  auto v = files_view(one, "/home/u/Загрузки/Zavlink");
  EXPECT_EQ(v.headline, "Компьютер Ира хочет передать файлы");
  ASSERT_EQ(v.rows.size(), 1u);
  // A plain file's row shows its size alone; the file count appears in rows for folders.
  EXPECT_EQ(v.rows[0], (FileRowText{"отчёт.pdf", "2 КБ", false}));
  EXPECT_EQ(v.total_text, "1 файл · 2 КБ");
  EXPECT_EQ(v.more_text, "");
  EXPECT_EQ(v.save_folder, "/home/u/Загрузки/Zavlink");

  host::FilesQuestion folders;
  folders.peer = "482-913-053";
  folders.items = {item("фото", 3 * 1048576, 3, true), item("доки", 1024, 2, true)};
  folders.files = 5;
  folders.bytes = 3 * 1048576 + 1024;
  // This flag alone feeds peer_is_old, whatever the number of items listed.
  folders.single_file = true;
  v = files_view(folders, "x");
  EXPECT_EQ(v.headline, "Компьютер 482 913 053 хочет передать файлы");
  EXPECT_EQ(v.rows[0].detail, "3 файла · 3,0 МБ");
  EXPECT_EQ(v.rows[1].detail, "2 файла · 1 КБ");
  EXPECT_TRUE(v.rows[0].is_folder);
  EXPECT_EQ(v.total_text, "5 файлов · 2 папки · 3,0 МБ");
  EXPECT_TRUE(v.peer_is_old);

  // Entries beyond those listed: no folder count, the rest on one line.
  folders.more = 4;
  v = files_view(folders, "x");
  EXPECT_EQ(v.more_text, "и ещё 4");
  EXPECT_EQ(v.total_text, "5 файлов · 3,0 МБ");

  // 255 listed items: 20 rows, the other 235 counted with the unlisted ones.
  host::FilesQuestion many;
  many.peer = "";
  // Each name carries an override and a newline, and both must be gone from the row: item 3
  // becomes f3.
  for (int i = 0; i < 255; ++i) many.items.push_back(item("f\u202E" + std::to_string(i) + "\n", 1, 1, false));
  many.more = 10;
  many.files = 265;
  v = files_view(many, "x");
  EXPECT_EQ(v.headline, "Компьютер  хочет передать файлы");
  EXPECT_EQ(v.rows.size(), k_max_file_rows);
  EXPECT_EQ(v.rows[3].name, "f3");
  EXPECT_EQ(v.more_text, "и ещё 245");
  // The totals come from the question's own fields, not from adding up the items: the 255 items
  // hold 255 bytes, but bytes was left unset here, so the size reads 0 Б.
  EXPECT_EQ(v.total_text, "265 файлов · 0 Б");
}
