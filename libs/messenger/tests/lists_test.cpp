#include "zavc/messenger/lists.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "test_files.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::messenger::lists;
using namespace zavc::messenger::test;
namespace fs = std::filesystem;

TEST(LocalLists, CleanField) {
  EXPECT_EQ(clean_field("a\tb\nc\rd"), "a b c d");
  EXPECT_EQ(clean_field("\r\n"), "  ");
  EXPECT_EQ(clean_field("Имя  \u00A0x"), "Имя  \u00A0x");
}

TEST(LocalLists, BookLines) {
  zavc::test::TempDir dir;
  put(dir / "book.txt",
      "100\t  482-913-053  \n"  // spaces around the target; no name
      "101\tt1\tname\tsoon\n"   // fourth field not a number
      "-5\tminus\n"             // sign not allowed
      "+\tplus-alone\n"         // a sign alone
      "+7\tplus\tП\t8\n"        // leading plus accepted
      "102\t   \tx\n"           // blank target
      "no tab at all\n"
      " 103\tspace-before\n"             // spaces are not digits
      "18446744073709551616\ttoo-big\n"  // beyond 64 bits
      "18446744073709551615\tmax\n"
      "104\tt2\t Name\twith tab \t 250 \r\n"  // fourth field is the rest; CRLF
      "105\tt3\tn\t5\t6\n"                    // rest of line "5\t6" is no number
      "106\tbad\xff\n"                        // broken UTF-8: this line only
      "107\tlast\tno newline");
  const std::vector<BookItem> want{
      {"482-913-053", "", 100, 100},       {"t1", "name", 101, 101},  {"plus", "П", 7, 8},
      {"max", "", UINT64_MAX, UINT64_MAX}, {"t2", " Name", 104, 104}, {"t3", "n", 105, 105},
      {"last", "no newline", 107, 107},
  };
  EXPECT_EQ(load_book(dir.path()), want);
}

TEST(LocalLists, BookDeletedLines) {
  zavc::test::TempDir dir;
  put(dir / "book-deleted.txt",
      "5\t a\tb \n"  // TABs inside the target stay
      "x\tnot-number\n"
      "6\t   \n"
      "7\n"
      "8\tkept\r\n");
  const std::vector<Tombstone> want{{"a\tb", 5}, {"kept", 8}};
  EXPECT_EQ(load_book_deleted(dir.path()), want);
}

TEST(LocalLists, RecentLines) {
  zavc::test::TempDir dir;
  std::string text =
      "1\tonly-target\n"
      "2\t\tpeer\n"
      "x\tt\tp\n"
      "3\tt3\tp3\n"
      "4\tt4\tp4\tr4\textra\n"
      "5\tt5\t\n";
  for (int i = 0; i < 12; ++i) text += std::to_string(10 + i) + "\tmany" + std::to_string(i) + "\tp\tr\n";
  put(dir / "recent.txt", text);
  auto got = load_recent(dir.path());
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], (RecentEntry{"t3", "p3", "", 3}));
  EXPECT_EQ(got[1], (RecentEntry{"t4", "p4", "r4", 4}));
  EXPECT_EQ(got[2], (RecentEntry{"t5", "", "", 5}));
  EXPECT_EQ(got[7].target, "many4");
}

TEST(LocalLists, HistoryLines) {
  zavc::test::TempDir dir;
  put(dir / "history.txt",
      "1\tin\tpeer\tname\troute\t60\n"  // six fields
      "2\tin\tpeer\tname\troute\t60\trights\n"
      "3\tIN\tpeer\tname\troute\tlong\trights\tmore\n"  // capitals: outgoing; duration 0
      "x\tout\tpeer\tname\troute\t1\trights\n");
  const std::vector<HistoryEntry> want{
      {"peer", "name", "route", "rights", 2, 60, true},
      {"peer", "name", "route", "rights", 3, 0, false},
  };
  EXPECT_EQ(load_history(dir.path()), want);

  std::string many;
  for (int i = 0; i < 230; ++i) many += std::to_string(i) + "\tout\tp\tn\tr\t1\tx\n";
  put(dir / "history.txt", many);
  auto got = load_history(dir.path());
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got.back().at, 199u);
}

TEST(LocalLists, MissingOrUnreadableFilesAreEmpty) {
  zavc::test::TempDir dir;
  EXPECT_TRUE(load_book(dir.path()).empty());
  EXPECT_TRUE(load_history(dir / "no-such-folder").empty());
  fs::create_directory(dir / "book.txt");  // a folder where the file belongs
  EXPECT_TRUE(load_book(dir.path()).empty());
  EXPECT_FALSE(save_book(dir.path(), {{"t", "n", 1, 1}}));
}

TEST(LocalLists, WritersCleanFieldsAndRoundTrip) {
  zavc::test::TempDir dir;
  const fs::path folder = dir / "data" / "Zavlink";  // created on write
  ASSERT_TRUE(save_book(folder, {{"a", "Имя\tс табом", 1, 2}, {"b", "", 3, 3}}));
  EXPECT_EQ(get(folder / "book.txt"), "1\ta\tИмя с табом\t2\n3\tb\t\t3\n");
  EXPECT_EQ(load_book(folder), (std::vector<BookItem>{{"a", "Имя с табом", 1, 2}, {"b", "", 3, 3}}));

  ASSERT_TRUE(save_book_deleted(folder, {{"x\ny", 9}}));
  EXPECT_EQ(get(folder / "book-deleted.txt"), "9\tx y\n");
  ASSERT_TRUE(save_book(folder, {}));
  EXPECT_EQ(get(folder / "book.txt"), "");

  EXPECT_EQ(recent_line({"t\tx", "p", "через сервер", 42}), "42\tt x\tp\tчерез сервер\n");
  ListFiles(folder).add_history({"peer\r", "name", "по IP", "управление", 7, 30, true});
  EXPECT_EQ(get(folder / "history.txt"), "7\tin\tpeer \tname\tпо IP\t30\tуправление\n");
}

TEST(LocalLists, UpsertBook) {
  zavc::test::TempDir dir;
  const fs::path f = dir.path();
  ListFiles files(f);
  put(f / "book.txt", "100\ta\tOld\t500\n");

  // Older time: changed stays; the name is replaced all the same.
  auto book = *files.upsert_book("  a ", " New\tName ", 400);
  EXPECT_EQ(book, (std::vector<BookItem>{{"a", "New Name", 100, 500}}));
  // Newer time is taken; an empty name replaces the old one.
  book = *files.upsert_book("a", "", 900);
  EXPECT_EQ(book, (std::vector<BookItem>{{"a", "", 100, 900}}));
  // A new target goes at the end with both times set.
  book = *files.upsert_book("b", "Bee", 1000);
  EXPECT_EQ(book.back(), (BookItem{"b", "Bee", 1000, 1000}));
  EXPECT_EQ(load_book(f), book);
  // No deletion marks: the marks file is not created.
  EXPECT_FALSE(fs::exists(f / "book-deleted.txt"));
  // A blank target changes nothing.
  EXPECT_EQ(*files.upsert_book("  ", "x", 5), book);
  EXPECT_EQ(load_book(f), book);
}

TEST(LocalLists, UpsertBookClearsDeletionMarks) {
  zavc::test::TempDir dir;
  const fs::path f = dir.path();
  ListFiles files(f);
  put(f / "book-deleted.txt", "10\tgone\n11\tother\n12\tgone\n");
  ASSERT_TRUE(files.upsert_book("gone", "Back", 20));
  EXPECT_EQ(load_book_deleted(f), (std::vector<Tombstone>{{"other", 11}}));
  EXPECT_EQ(load_book(f), (std::vector<BookItem>{{"gone", "Back", 20, 20}}));

  // Without a mark for the target the marks file stays byte for byte.
  put(f / "book-deleted.txt", "10\tx\r\n");
  ASSERT_TRUE(files.upsert_book("y", "", 30));
  EXPECT_EQ(get(f / "book-deleted.txt"), "10\tx\r\n");
}

TEST(LocalLists, OneIdWrittenThreeWaysIsOneContact) {
  zavc::test::TempDir dir;
  const fs::path f = dir.path();
  ListFiles files(f);
  // A book from before the one key: the ID with spaces, and two old marks.
  put(f / "book.txt", "100\t482 913 053\tOld\t100\n100\tother\t\t100\n");
  put(f / "book-deleted.txt", "10\t482913053\n11\t482-913-053\n12\tother2\n");

  for (const char* typed : {"482913053", " 482-913-053 ", "482 913 053"}) {
    SCOPED_TRACE(typed);
    auto book = files.upsert_book(typed, "Офис", 200);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->front(), (BookItem{"482-913-053", "Офис", 100, 200}));
    EXPECT_EQ(book->size(), 2u);
  }
  EXPECT_EQ(load_book_deleted(f), (std::vector<Tombstone>{{"other2", 12}}));

  // Removal by any form takes every line of the ID and leaves one mark.
  put(f / "book.txt", "100\t482 913 053\tA\t100\n100\t482-913-053\tB\t100\n100\tother\t\t100\n");
  put(f / "book-deleted.txt", "10\t482913053\n12\tother2\n");
  ASSERT_TRUE(files.remove_from_book("482913053", 300));
  EXPECT_EQ(load_book(f), (std::vector<BookItem>{{"other", "", 100, 100}}));
  EXPECT_EQ(load_book_deleted(f), (std::vector<Tombstone>{{"other2", 12}, {"482-913-053", 300}}));
  ASSERT_TRUE(files.remove_from_book("482 913 053", 301));
  EXPECT_EQ(load_book_deleted(f), (std::vector<Tombstone>{{"other2", 12}, {"482-913-053", 301}}));
}

TEST(LocalLists, BookWriteFailuresAreReported) {
  zavc::test::TempDir dir;
  // A directory where the book file belongs: the write cannot replace it.
  fs::create_directories(dir.path() / "a" / "book.txt");
  EXPECT_FALSE(ListFiles(dir.path() / "a").upsert_book("482-913-053", "x", 1));
  fs::create_directories(dir.path() / "b" / "book-deleted.txt");
  EXPECT_FALSE(ListFiles(dir.path() / "b").remove_from_book("482-913-053", 1));
}

TEST(LocalLists, ConcurrentUpsertsLoseNothing) {
  zavc::test::TempDir dir;
  ListFiles files(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) (void)files.upsert_book("t" + std::to_string(t) + "-" + std::to_string(i), "", 1);
    });
  // Sessions that end at once are all in the history.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) files.add_history({"p" + std::to_string(t), "n", "r", "x", 1, 1, true});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(load_book(dir.path()).size(), 32u);
  EXPECT_EQ(load_history(dir.path()).size(), 32u);
}

TEST(LocalLists, NormalizeTarget) {
  const std::uint32_t id = id_from(48291305);  // 482-913-05x
  const std::string dashed = zavc::sign::device_id::fmt(id);
  const std::uint32_t zeros = id_from(10000300);  // 100-003-00x: groups keep their zeros
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::to_string(id), dashed},
      {"  " + dashed.substr(0, 3) + " " + dashed.substr(4, 3) + " " + dashed.substr(8) + "\u00A0", dashed},
      {std::to_string(zeros), "100-003-00" + std::to_string(zeros % 10)},
      {std::to_string(id + (id % 10 == 9 ? -1 : 1)), std::to_string(id + (id % 10 == 9 ? -1 : 1))},  // check digit off
      {"  192.168.1.5:7844 ", "192.168.1.5:7844"},
      {"host.lan", "host.lan"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_target(c.in), c.out) << c.in;
}

// The book names an ID however the ID was written; blank names and other
// targets do not count, the first name wins.
TEST(LocalLists, BookNameOfAnId) {
  const std::uint32_t id = id_from(48291305);
  const std::string dashed = zavc::sign::device_id::fmt(id);
  const std::string spaced = dashed.substr(0, 3) + " " + dashed.substr(4, 3) + " " + dashed.substr(8);
  EXPECT_EQ(book_name({}, id), "");
  EXPECT_EQ(book_name({{"host.lan", "Дом", 1, 1}, {dashed, "  ", 1, 1}}, id), "");
  EXPECT_EQ(book_name({{dashed, "  ", 1, 1}, {" " + spaced, " Борис ", 1, 1}, {dashed, "Боря", 1, 1}}, id), "Борис");
  EXPECT_EQ(book_name({{std::to_string(id), "Боря", 1, 1}}, id), "Боря");
  EXPECT_EQ(book_name({{dashed, "Боря", 1, 1}}, id_from(11111111)), "");
}

TEST(LocalLists, AddRecentDeduplicatesByNormalisedTargetAndKeepsEight) {
  zavc::test::TempDir dir;
  ListFiles files(dir.path());
  const std::uint32_t id = id_from(48291305);
  for (int i = 0; i < 10; ++i) files.add_recent({"host" + std::to_string(i) + ".lan", "p", "по IP", 100u + i});
  files.add_recent({std::to_string(id), "p", "через сервер", 200});
  auto list = files.add_recent({" " + zavc::sign::device_id::fmt(id), "p2", "в локальной сети", 300});
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].at, 300u);
  EXPECT_EQ(list[0].route, "в локальной сети");
  EXPECT_EQ(list[1].target, "host9.lan");  // the older line for the same ID is gone
  EXPECT_EQ(list[7].target, "host3.lan");
  EXPECT_EQ(load_recent(dir.path()), list);
}

TEST(LocalLists, AddHistoryKeepsTwoHundredNewestFirst) {
  zavc::test::TempDir dir;
  std::string many;
  for (int i = 0; i < 200; ++i) many += std::to_string(1000 - i) + "\tout\tp\tn\tr\t1\tx\n";
  put(dir / "history.txt", many);
  auto list = ListFiles(dir.path()).add_history({"new", "n", "r", "x", 2000, 5, true});
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front().peer, "new");
  EXPECT_EQ(list.back().at, 802u);  // 801, the oldest, was dropped
  EXPECT_EQ(load_history(dir.path()), list);
}
