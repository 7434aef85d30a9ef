/*
 * Builds real file trees in temporary directories, runs collect_offer on the chosen paths and
 * compares the entries and totals it returns. rels flattens the entries into strings, so one
 * comparison covers names, order and which entries are folders. Failures are compared by their
 * message text, so rewording one in the collector means changing it here too. The last test checks
 * last_name on path strings alone, without touching the disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "helpers.hpp"

namespace zavc::files {
namespace {

using namespace testing;
using test::TempDir;

std::vector<std::string> rels(const CollectedOffer& c) {
  std::vector<std::string> out;
  for (const auto& e : c.entries) out.push_back(e.rel_path + (e.dir ? "/" : ""));
  return out;
}

// The file has to exist before resize_file can extend it. The added range reads as zeros and takes
// almost no disk space where the filesystem supports holes, yet the full size is reported.
void sparse(const fs::path& p, std::uint64_t size) {
  write_file(p, "");
  fs::resize_file(p, size);
}

TEST(CollectOffer, FolderIsWalkedDepthFirstInByteOrder) {
  TempDir d;
  // Written in a different order from the expected one. By byte value '.' (0x2E) < '2' (0x32) <
  // 'A' (0x41) < 'a' (0x61) < 'b' < 'e', so a sort that ignores case or follows the locale can
  // fail here.
  write_file(d / "Отчёт/b", "bb");
  write_file(d / "Отчёт/A", "a");
  write_file(d / "Отчёт/a", "aaa");
  write_file(d / "Отчёт/2024/март.xlsx", "1234");
  write_file(d / "Отчёт/.hidden", "h");
  fs::create_directories(d / "Отчёт/empty");
  fs::path chosen[] = {d / "Отчёт"};
  auto c = collect_offer(chosen);
  ASSERT_TRUE(c) << c.error().full();
  EXPECT_EQ(rels(*c), (std::vector<std::string>{"Отчёт/", "Отчёт/.hidden", "Отчёт/2024/", "Отчёт/2024/март.xlsx",
                                                "Отчёт/A", "Отчёт/a", "Отчёт/b", "Отчёт/empty/"}));
  EXPECT_EQ(c->entries[3].path, d / "Отчёт/2024/март.xlsx");
  EXPECT_EQ(c->entries[3].size, 4u);
  // 8 records are 3 folders and 5 files; the bytes are 2 + 1 + 3 + 4 + 1 = 11, so folders add
  // nothing.
  EXPECT_EQ(c->offer.count, 8u);
  EXPECT_EQ(c->offer.files, 5u);
  EXPECT_EQ(c->offer.bytes, 11u);
  // One chosen path gives one item, whose totals cover the whole tree under it.
  ASSERT_EQ(c->offer.items.size(), 1u);
  EXPECT_EQ(c->offer.items[0].name, "Отчёт");
  EXPECT_TRUE(c->offer.items[0].dir);
  EXPECT_EQ(c->offer.items[0].files, 5u);
  EXPECT_EQ(c->offer.items[0].bytes, 11u);
  EXPECT_EQ(c->offer.batch, 0u);
  EXPECT_FALSE(c->offer.point);
}

TEST(CollectOffer, EmptyFolderIsOneRecord) {
  TempDir d;
  fs::create_directories(d / "empty");
  fs::path chosen[] = {d / "empty"};
  auto c = collect_offer(chosen);
  ASSERT_TRUE(c);
  EXPECT_EQ(rels(*c), std::vector<std::string>{"empty/"});
  EXPECT_EQ(c->offer.count, 1u);
  EXPECT_EQ(c->offer.files, 0u);
  EXPECT_EQ(c->offer.items.at(0).bytes, 0u);
  EXPECT_EQ(c->offer.items.at(0).files, 0u);
}

TEST(CollectOffer, NamesAreMadeUniqueWithoutRegardToCase) {
  TempDir d;
  // Files of the same name need separate folders; only the last part of each chosen path ends up
  // in the offer.
  for (auto sub : {"x", "y", "z"}) write_file(d / sub / "a.txt", sub);
  write_file(d / "w" / "A.TXT", "w");
  write_file(d / "v" / "Notes.txt", "v");
  write_file(d / "u" / "notes.TXT", "u");
  fs::path chosen[] = {d / "x/a.txt", d / "y/a.txt",     d / "z/a.txt",
                       d / "w/A.TXT", d / "v/Notes.txt", d / "u/notes.TXT"};
  auto c = collect_offer(chosen);
  ASSERT_TRUE(c);
  // The number counts earlier names that match without case, goes after the extension and leaves
  // the spelling alone: A.TXT is the fourth "a.txt", while notes.TXT starts its own count at 2.
  EXPECT_EQ(rels(*c),
            (std::vector<std::string>{"a.txt", "a.txt (2)", "a.txt (3)", "A.TXT (4)", "Notes.txt", "notes.TXT (2)"}));
}

TEST(CollectOffer, SizeLimitIsEightGibInclusive) {
  TempDir d;
  sparse(d / "exact.bin", wire::k_max_file_size);
  sparse(d / "over.bin", wire::k_max_file_size + 1);
  sparse(d / "f/inner.bin", wire::k_max_file_size + 1);
  fs::path exact[] = {d / "exact.bin"};
  auto ok = collect_offer(exact);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->offer.bytes, wire::k_max_file_size);
  // The acceptable file comes first, yet the oversized one fails the whole call.
  fs::path over[] = {d / "exact.bin", d / "over.bin"};
  auto r = collect_offer(over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "«over.bin» больше 8 ГБ");
  // Inside a chosen folder the message gives the path from that folder on, not just the file name.
  fs::path inner[] = {d / "f"};
  r = collect_offer(inner);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "«f/inner.bin» больше 8 ГБ");
}

TEST(CollectOffer, PipesAndLinksInsideFoldersAreSkipped) {
  TempDir d;
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  write_file(d / "file.txt", "x");
  write_file(d / "real/inside.txt", "y");
  fs::create_directories(d / "f");
  ASSERT_EQ(::mkfifo((d / "f/pipe").c_str(), 0600), 0);
  fs::create_symlink(d / "file.txt", d / "f/link.txt");
  fs::create_directory_symlink(d / "real", d / "f/linkdir");
  fs::create_symlink(d / "nowhere", d / "f/dangling");
  fs::create_directory_symlink(d / "real", d / "chosen_link");

  // The pipe is skipped rather than reported, which leaves an empty selection and its general
  // message.
  fs::path pipe_only[] = {d / "pipe"};
  auto r = collect_offer(pipe_only);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "нечего отправлять");

  // A link chosen directly is followed and keeps its own name, while links found inside "f" are
  // dropped, dangling or not. "f" stays as an empty folder, and the pipe gives no item, so 4 paths
  // make 3 items.
  fs::path mixed[] = {d / "pipe", d / "file.txt", d / "f", d / "chosen_link"};
  auto c = collect_offer(mixed);
  ASSERT_TRUE(c);
  EXPECT_EQ(rels(*c), (std::vector<std::string>{"file.txt", "f/", "chosen_link/", "chosen_link/inside.txt"}));
  ASSERT_EQ(c->offer.items.size(), 3u);
}

TEST(CollectOffer, TwentyItemsAreListedAndTheRestCounted) {
  TempDir d;
  std::vector<fs::path> chosen;
  for (int i = 0; i < 25; ++i) {
    chosen.push_back(d / fmt::format("f{:02}.txt", i));
    write_file(chosen.back(), "12");
  }
  auto c = collect_offer(chosen);
  ASSERT_TRUE(c);
  // Only the item list is cut: 20 shown + 5 in more = 25, and the totals still cover all files, 25
  // * 2 = 50 bytes.
  EXPECT_EQ(c->offer.items.size(), 20u);
  EXPECT_EQ(c->offer.items.back().name, "f19.txt");
  EXPECT_EQ(c->offer.more, 5u);
  EXPECT_EQ(c->offer.count, 25u);
  EXPECT_EQ(c->offer.files, 25u);
  EXPECT_EQ(c->offer.bytes, 50u);
}

TEST(CollectOffer, ErrorsEndTheWholeCollection) {
  TempDir d;
  write_file(d / "ok.txt", "x");
  fs::path missing[] = {d / "ok.txt", d / "missing.txt"};
  auto r = collect_offer(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(),
            fmt::format("«{}» не читается: нет такого файла или папки", (d / "missing.txt").string()));
  EXPECT_EQ(collect_offer({}).error().full(), "нечего отправлять");
}

TEST(CollectOffer, PathsDeeperThanTheReceiverTakesAreRefusedEarly) {
  TempDir d;
  fs::path deep = d / "top";
  // "top" and 63 times "d" make 64 nested folders, the deepest tree accepted here.
  for (int i = 1; i < 64; ++i) deep /= "d";
  fs::create_directories(deep);
  fs::path chosen[] = {d / "top"};
  auto ok = collect_offer(chosen);
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->entries.size(), 64u);
  // This file is the 65th part of its path, so the file's own name counts towards the depth.
  write_file(deep / "one-too-deep.txt", "");
  auto r = collect_offer(chosen);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full().ends_with("лежит слишком глубоко: больше 64 вложенных папок"));
}

TEST(LastName, TrailingSeparatorsAndRootPaths) {
  EXPECT_EQ(last_name("/tmp/report.txt/"), "report.txt");
  EXPECT_EQ(last_name("/tmp/dir/."), "dir");
  EXPECT_EQ(last_name("rel"), "rel");
  // Nothing usable as a name is left in a root, a path ending in ".." or an empty path.
  EXPECT_EQ(last_name("/"), std::nullopt);
  EXPECT_EQ(last_name("a/.."), std::nullopt);
  EXPECT_EQ(last_name(""), std::nullopt);
  // The byte 0xFF is never valid UTF-8; it is replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(last_name(std::string("bad\xff")), "bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zavc::files
