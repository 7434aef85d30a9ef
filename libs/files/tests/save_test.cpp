/*
 * Checks how received items are written to disk: choosing a name, copying the stream, cleaning
 * batch paths, keeping a batch within its offer and claiming disk space. Most tests feed an
 * in-memory stream through save_file or save_entry, which run the receiving coroutine to its end,
 * and then compare the folder's contents with what was expected. A lone file needs nothing but its
 * folder, while batch entries share an IncomingBatch that remembers folders, names and totals from
 * one call to the next. The space tests call claim_space directly, first against the real disk and
 * then with made-up probes, so that exact limits can be tested.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/files/item_link.hpp"
#include "zavc/files/save.hpp"
#include "zavc/core/task_group.hpp"
#include "helpers.hpp"

namespace zavc::files {
namespace {

using namespace testing;
using test::run_task;
using test::TempDir;

// The announced size is separate from the bytes, so a test can promise more than the stream
// delivers. The stream and header are locals that the coroutine uses, which works because run_task
// returns only once it has finished.
Result<fs::path> save_file(const fs::path& folder, const std::string& name, const std::string& bytes,
                           std::uint64_t size) {
  auto s = stream_of(bytes);
  wire::FileHeader h{1, name, size};
  return run_task(receive_file(s, h, folder));
}

// The caller passes the same batch again to test what it remembers between entries. A directory
// announces size 0 whatever bytes are given.
Result<fs::path> save_entry(IncomingBatch& b, const std::string& path, const std::string& bytes, bool dir = false) {
  auto s = stream_of(bytes);
  wire::BatchEntryHeader h{1, 1, dir, path, dir ? 0 : bytes.size()};
  return run_task(receive_batch(s, h, b));
}

// The name is what the sender asks for, and saved is the file name that must come out of it.
struct NameCase {
  std::vector<std::string> present;  // files already in the folder; "->x" makes a link to x
  std::string name;
  std::string saved;
};

// The number goes before the last extension, so archive.tar.gz becomes "archive.tar (1).gz", while
// the leading dot of .profile does not start an extension. A name also counts as taken when just
// its ".part" file exists, because another receiver may be about to finish under it.
TEST(FreeName, NeverOverwritesAndNumbersLikeTheTable) {
  const std::vector<NameCase> cases = {
      {{}, "report.pdf", "report.pdf"},
      {{"report.pdf"}, "report.pdf", "report (1).pdf"},
      {{"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
      {{"report.pdf.part"}, "report.pdf", "report (1).pdf"},
      {{".profile"}, ".profile", ".profile (1)"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {{"noext"}, "noext", "noext (1)"},
      {{"a.txt->/nonexistent/target"}, "a.txt", "a (1).txt"},  // a dangling link is not free
      {{}, "../../etc/passwd", "passwd"},                      // only the last piece of a single name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& p : c.present) {
      // For "a.txt->/nonexistent/target" the arrow is at index 5, so the link is named by the
      // first five characters and its target starts at index 7.
      auto arrow = p.find("->");
      if (arrow != std::string::npos) {
        fs::create_symlink(p.substr(arrow + 2), dir / p.substr(0, arrow));
      } else {
        write_file(dir / p, "old " + p);
      }
    }
    // Taken before the save, so the later comparison can show that exactly one name was added.
    auto before = names_in(dir.path());
    auto saved = save_file(dir.path(), c.name, "new bytes", 9);
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_EQ(saved->filename().string(), c.saved);
    EXPECT_EQ(read_file(*saved), "new bytes");
    // Existing files must keep their old content. Links are left out, as a dangling one has
    // nothing to read.
    for (const auto& p : c.present) {
      if (p.find("->") == std::string::npos) {
        EXPECT_EQ(read_file(dir / p), "old " + p);
      }
    }
    auto after = names_in(dir.path());
    auto expected = before;
    expected.push_back(c.saved);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "no .part file stays behind";
  }
}

// The search must end with an error once the numbers run out. The loop includes
// k_last_numbered_name itself, because one free number would let the call succeed.
TEST(FreeName, SearchIsBoundedAndFailsWhenEveryNameIsTaken) {
  TempDir dir;
  write_file(dir / "x", "");
  for (int n = 1; n <= k_last_numbered_name; ++n) write_file(dir / fmt::format("x ({})", n), "");
  auto r = free_name(dir.path(), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "нет свободного имени для «x»");
}

TEST(CopyStream, SizeZeroReadsNothingAndExtraBytesAreIgnored) {
  TempDir dir;
  auto empty = stream_of("unrelated");
  wire::FileHeader h0{1, "empty.bin", 0};
  // Neither "new" nor "new/sub" exists yet, so this also shows that receive_file creates the
  // missing folders.
  auto saved = run_task(receive_file(empty, h0, dir / "new" / "sub"));
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(fs::file_size(*saved), 0u);
  EXPECT_EQ(empty.remaining(), 9u) << "an empty file reads nothing of the stream";

  // The stream holds 14 bytes and the header announces 10, so "tail" must not reach the file.
  auto longer = stream_of("0123456789tail");
  wire::FileHeader h10{1, "ten.bin", 10};
  saved = run_task(receive_file(longer, h10, dir.path()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(*saved), "0123456789");
}

// The size is not a multiple of the chunk, so the last piece is a short one and a mistake in
// handling it would show.
TEST(CopyStream, ManyChunksArriveIntact) {
  TempDir dir;
  auto bytes = pattern(3 * k_copy_chunk + 12345);
  auto saved = save_file(dir.path(), "big.bin", bytes, bytes.size());
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(*saved), bytes);
}

TEST(CopyStream, ShortOrBrokenStreamLeavesNothingBehind) {
  TempDir dir;
  auto bytes = pattern(2 * k_copy_chunk + 7);
  // The stream ends before its first byte, one byte early, or exactly on a chunk boundary, where a
  // clean end of input could be mistaken for the end of the file.
  for (std::size_t cut : {std::size_t{0}, bytes.size() - 1, std::size_t{k_copy_chunk}}) {
    auto r = save_file(dir.path(), "cut.bin", bytes.substr(0, cut), bytes.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "передача оборвалась");
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
  // A reset in the middle: the stream's own error, and again nothing stays.
  auto result = run_task([](fs::path folder, std::string bytes) -> core::Task<Result<fs::path>> {
    // The write is awaited before anyone reads, so the link has to hold those 1,000 bytes by
    // itself. The lambda captures nothing and takes its data by value, which keeps the data alive
    // in the coroutine frame.
    auto [a, b] = memory_link_pair(1 << 20);
    auto out = co_await a->open_item_stream();
    auto in = co_await b->accept_item_stream();
    (void)co_await (*out)->write_all(core::as_bytes(std::string_view(bytes).substr(0, 1000)));
    (*out)->reset(6);
    wire::FileHeader h{1, "reset.bin", bytes.size()};
    co_return co_await receive_file(**in, h, folder);
  }(dir.path(), bytes));
  // A reset keeps its own error code and is not turned into the text used for a stream that merely
  // ends early.
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(core::StreamError::Reset)) << result.error().full();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A receiver cancelled mid-file (its session ended) removes its ".part"
// file, whether it waited for the stream or for the disk: nothing
// half-written stays in the folder, under either name.
TEST(CopyStream, CancelledReceiveLeavesNothingBehind) {
  TempDir dir;
  core::Runtime rt(2);
  auto [a, b] = memory_link_pair(4 * k_copy_chunk);
  auto out = core::block_on(rt.executor(), a->open_item_stream());
  auto in = core::block_on(rt.executor(), b->accept_item_stream());
  ASSERT_TRUE(out && in);
  const auto bytes = pattern(3 * k_copy_chunk);
  // More than one chunk: the receiver writes the first while it waits for the rest.
  ASSERT_TRUE(core::block_on(rt.executor(),
                             (*out)->write_all(core::as_bytes(std::string_view(bytes).substr(0, k_copy_chunk + 100)))));
  core::TaskGroup group;
  // Shared ownership lets the task hold the stream for as long as it runs, independent of this
  // scope.
  std::shared_ptr<ItemRecvStream> stream = std::move(*in);
  auto receiving = [](std::shared_ptr<ItemRecvStream> s, fs::path folder, std::uint64_t size) -> core::Task<void> {
    wire::FileHeader h{1, "half.bin", size};
    (void)co_await receive_file(*s, h, folder);
  };
  ASSERT_TRUE(group.spawn(rt.executor(), receiving(stream, dir.path(), bytes.size())));
  // Waits until the receiver has really created its file. Cancelling earlier could stop it before
  // there was anything to remove, and the test would pass without proving much.
  ASSERT_TRUE(
      zavc::test::wait_until([&] { return names_in(dir.path()) == std::vector<std::string>{"half.bin.part"}; }));
  // Gives the receiver time to get past creating the file and into the copy; the checks below hold
  // wherever the cancel catches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  group.cancel();
  // Cancelling only asks the task to stop, so the folder is checked after the task has ended and
  // its cleanup is done.
  ASSERT_TRUE(group.wait_blocking(std::chrono::seconds(10)));
  EXPECT_TRUE(names_in(dir.path()).empty());
  rt.shutdown();
}

// A name that was free at the start may be taken by the time the copy ends. The finished file must
// then move on without overwriting anything.
TEST(CopyStream, FinalNameTakenMeanwhileMovesToTheNextFreeName) {
  TempDir dir;
  // At this point late.txt is free; the two files that get in the way are created after the
  // choice.
  auto r = free_name(dir.path(), "late.txt");
  ASSERT_TRUE(r);
  write_file(dir / "late.txt", "someone else's");
  write_file(dir / "late (1).txt.part", "");  // another receiver's reservation
  auto s = stream_of("mine");
  // The chosen name is passed in and updated: late.txt now exists and "late (1).txt" is reserved
  // by its ".part" file, so final_path ends as "late (2).txt".
  auto done = run_task(copy_stream_to_file(s, *r, 4));
  ASSERT_TRUE(done) << done.error().full();
  EXPECT_EQ(r->final_path.filename(), "late (2).txt");
  EXPECT_EQ(read_file(dir / "late.txt"), "someone else's");
  EXPECT_EQ(read_file(dir / "late (2).txt"), "mine");
  // The first reservation must go too, although the file was saved under another name.
  EXPECT_FALSE(fs::exists(dir / "late.txt.part"));
}

// Both slashes separate pieces, and empty pieces and a bare "." are dropped. A piece that trims to
// nothing or to dots other than ".." is kept as "файл_". A ".." refuses the whole path even with
// blanks around it, as do absolute paths, drive letters, a NUL byte and a path with no pieces
// left.
TEST(EntryPath, PiecesAreCleanedAndHostilePathsRefused) {
  struct Case {
    std::string path;
    std::vector<std::string> pieces;  // empty: refused
  };
  // Built without a leading slash, which would be refused for another reason. 64 pieces are the
  // deepest path allowed and 65 the first one refused.
  std::string deep64, deep65;
  for (int i = 0; i < 64; ++i) deep64 += (i ? "/d" : "d");
  deep65 = deep64 + "/d";
  // In "x/<bad>|name?" each forbidden character becomes one underscore, giving "_bad__name_". The
  // NUL case passes its length explicitly, since a plain literal would end at the NUL and test
  // just "a".
  const std::vector<Case> cases = {
      {"a//b/./c.txt", {"a", "b", "c.txt"}},
      {"a\\b.txt", {"a", "b.txt"}},
      {"  a / b.txt  ", {"a", "b.txt"}},
      {"dir/CON.txt", {"dir", "файл_CON.txt"}},
      {"x/<bad>|name?", {"x", "_bad__name_"}},
      {"a/...", {"a", "файл_"}},
      {"folder/ . ", {"folder", "файл_"}},
      {"folder/. /x", {"folder", "файл_", "x"}},
      {"folder/   ", {"folder", "файл_"}},
      {" . ", {"файл_"}},
      {deep64, std::vector<std::string>(64, "d")},
      {"../x", {}},
      {"a/../x", {}},
      {"a/ .. /x", {}},
      {"a\\..\\..\\x", {}},
      {"/etc/passwd", {}},
      {"\\\\server\\share", {}},
      {"C:\\Windows\\x", {}},
      {"", {}},
      {".", {}},
      {"./", {}},
      {std::string("a\0b", 3), {}},
      {deep65, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = entry_pieces(c.path);
    if (c.pieces.empty()) {
      ASSERT_FALSE(r);
      // Only the start of the message is compared, because the rest quotes the path.
      EXPECT_TRUE(r.error().full().starts_with("недопустимый путь «"));
    } else {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_EQ(*r, c.pieces);
    }
  }
}

// Later entries join the folder that the same batch made earlier, and missing folders between are
// created on the way.
TEST(ReceiveBatch, SavesFoldersAndFilesUnderTheirCleanPaths) {
  TempDir dir;
  IncomingBatch b(dir / "dl");
  ASSERT_TRUE(save_entry(b, "a", "", true));
  ASSERT_TRUE(save_entry(b, "a//b/./c.txt", "one"));
  ASSERT_TRUE(save_entry(b, "a\\b.txt", "two"));
  // "a\b.txt" and "a/b.txt" clean to the same path, so the second file is numbered and does not
  // replace the first.
  auto dup = save_entry(b, "a/b.txt", "three");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->filename(), "b (1).txt");
  EXPECT_EQ(tree(dir / "dl"), (std::set<std::string>{"a/", "a/b/", "a/b/c.txt", "a/b.txt", "a/b (1).txt"}));
  EXPECT_EQ(read_file(dir / "dl/a/b/c.txt"), "one");
}

// Names that trim to nothing or to "." still arrive, each on its own name,
// and the folder stays a folder.
TEST(ReceiveBatch, BlankAndDotNamesKeepTheirEntries) {
  TempDir dir;
  IncomingBatch b(dir / "dl");
  ASSERT_TRUE(save_entry(b, "folder", "", true));
  int saved = 0;
  // Three of these names clean to "файл_", so they are saved as "файл_", "файл_ (1)" and "файл_
  // (2)", in the order they come.
  for (std::string p : {"folder/ . ", "folder/. ", "folder/a.txt", "folder/  ", "folder/b.txt"}) {
    auto r = save_entry(b, p, p);
    // A non-fatal check, so one refused name does not hide how the others fare.
    EXPECT_TRUE(r) << p << ": " << r.error().full();
    saved += r.has_value();
  }
  EXPECT_EQ(saved, 5);
  EXPECT_TRUE(fs::is_directory(dir / "dl/folder"));
  EXPECT_EQ(tree(dir / "dl"), (std::set<std::string>{"folder/", "folder/a.txt", "folder/b.txt", "folder/файл_",
                                                     "folder/файл_ (1)", "folder/файл_ (2)"}));
}

// The error quotes the path as it was sent, not a cleaned form.
TEST(ReceiveBatch, HostilePathsCreateNothing) {
  TempDir dir;
  IncomingBatch b(dir / "dl");
  for (std::string p : {"../x", "a/../x", "../../etc/cron.d/x", "/tmp/x", "C:\\x", "a/\\../x"}) {
    auto r = save_entry(b, p, "evil");
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().full(), fmt::format("недопустимый путь «{}»", p));
  }
  // The parent is listed and not "dl": the refusal comes before even the download folder is
  // created.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(ReceiveBatch, TopLevelNamesAreCaseInsensitive) {
  TempDir dir;
  IncomingBatch b(dir.path());
  ASSERT_TRUE(save_entry(b, "Notes.txt", "first"));
  auto second = save_entry(b, "notes.TXT", "second");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().full(), "«notes.TXT» уже принят");
  ASSERT_TRUE(save_entry(b, "photos/a.jpg", "a"));
  ASSERT_TRUE(save_entry(b, "Photos/b.jpg", "b"));
  EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"Notes.txt", "photos/", "photos/a.jpg", "photos/b.jpg"}));
}

// Whichever of the three entries comes first must choose the new folder for the whole batch; if
// each chose for itself, the files would be spread over several numbered folders.
TEST(ReceiveBatch, ParallelEntriesOfATakenFolderShareOneNewFolder) {
  TempDir dir;
  fs::create_directories(dir / "Photos");
  core::Runtime rt(4);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Every round is a new batch and may not reuse a folder from an earlier one, so round 0 gets
    // "Photos (1)" and round 1 gets "Photos (2)".
    auto batch = std::make_shared<IncomingBatch>(dir.path());
    std::atomic<int> ok{0};
    // The batch is held by shared pointer so that it outlives the task, and the counter is passed
    // by pointer because the lambda captures nothing.
    auto one = [](std::shared_ptr<IncomingBatch> b, std::string path, bool is_dir,
                  std::atomic<int>* ok) -> core::Task<void> {
      auto s = stream_of(is_dir ? "" : path);
      wire::BatchEntryHeader h{1, 1, is_dir, path, is_dir ? 0 : path.size()};
      if (co_await receive_batch(s, h, *b)) ++*ok;
    };
    core::spawn(rt.executor(), one(batch, "Photos/a.jpg", false, &ok));
    core::spawn(rt.executor(), one(batch, "Photos", true, &ok));
    core::spawn(rt.executor(), one(batch, "Photos/sub/b.jpg", false, &ok));
    // All three tasks must succeed before the files are read, and the counter they write to is
    // local to this round.
    ASSERT_TRUE(test::wait_until([&] { return ok == 3; }));
    auto folder = round == 0 ? std::string("Photos (1)") : fmt::format("Photos ({})", round + 1);
    EXPECT_EQ(read_file(dir / folder / "a.jpg"), "Photos/a.jpg");
    EXPECT_EQ(read_file(dir / folder / "sub" / "b.jpg"), "Photos/sub/b.jpg");
  }
  // The folder that was there before the batches must not receive anything.
  EXPECT_TRUE(fs::is_empty(dir / "Photos"));
}

TEST(ReceiveBatch, PlantedLinksAreNotFollowed) {
  TempDir dir, outside;
  fs::create_directories(dir / "dl");
  // Both links lead out of the download folder, so following either would show up as a change in
  // "outside".
  fs::create_directory_symlink(outside.path(), dir / "dl" / "Docs");
  fs::create_symlink(outside / "victim.txt", dir / "dl" / "single.txt");
  write_file(outside / "victim.txt", "keep");
  IncomingBatch b(dir / "dl");

  // A top-level folder whose name is a link gets a new folder of its own.
  auto r = save_entry(b, "Docs/x.txt", "x");
  ASSERT_TRUE(r) << r.error().full();
  // The batch remembers that its "Docs" is stored as "Docs (1)", which is why the next link is
  // planted there.
  EXPECT_EQ(*r, dir / "dl" / "Docs (1)" / "x.txt");
  // A link planted inside a received folder is refused, not entered.
  fs::create_directory_symlink(outside.path(), dir / "dl" / "Docs (1)" / "sub");
  r = save_entry(b, "Docs/sub/y.txt", "y");
  ASSERT_FALSE(r);
  // A single file whose name is a link takes the next name.
  auto one = save_file(dir / "dl", "single.txt", "new", 3);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->filename(), "single (1).txt");
  // Nothing was added outside, and the linked file below keeps its content.
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep");
}

// Checks the limit through the whole receiving path: 64 nested folders are created, and one piece
// more is refused although its parent exists.
TEST(ReceiveBatch, DepthLimitIsSixtyFourPieces) {
  TempDir dir;
  IncomingBatch b(dir.path());
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += (i ? "/p" : "p");
  ASSERT_TRUE(save_entry(b, deep, "", true));
  EXPECT_FALSE(save_entry(b, deep + "/q", "", true));
}

TEST(ReceiveBatch, EntryCountAndBytesAreCappedByTheOffer) {
  TempDir dir;
  // The offer allows three entries and ten bytes in total.
  IncomingBatch b(dir.path(), BatchLimits{3, 10});
  ASSERT_TRUE(save_entry(b, "f", "", true));
  ASSERT_TRUE(save_entry(b, "f/a", "123456"));
  // Six bytes are already used, and six more would make 12 against a limit of 10.
  auto over = save_entry(b, "f/b", "123456");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(), "пачка больше заявленного размера");
  // The refused f/b still used up an entry, so f/c is the fourth and fails on the count although
  // it carries no bytes.
  auto extra = save_entry(b, "f/c", "", true);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().full(), "в пачке больше элементов, чем заявлено (3)");
  // Neither refused entry leaves a file, a folder or a ".part" behind.
  EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"f/", "f/a"}));
}

TEST(FreeSpace, PromisesAreCountedAcrossReceivers) {
  TempDir dir;
  auto fd = open_dir(dir.path());
  ASSERT_TRUE(fd);
  struct statvfs v {};
  ASSERT_EQ(fstatvfs(fd->get(), &v), 0);
  // f_bavail counts the blocks open to ordinary users in units of f_frsize. The cast comes first
  // so that the product is computed in 64 bits.
  std::uint64_t free_bytes = static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
  // Twice the free space plus 1 GiB stays too much even if other programs free some space in the
  // meantime.
  auto huge = claim_space(fd->get(), free_bytes * 2 + (1ull << 30), k_no_reserve);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().full().starts_with("на диске не хватает места: нужно "));
  {
    // Three quarters are held while half is asked for, five quarters together. The claim lives
    // until the end of this block, and half then fits again.
    auto big = claim_space(fd->get(), free_bytes / 4 * 3, k_no_reserve);
    ASSERT_TRUE(big);
    EXPECT_FALSE(claim_space(fd->get(), free_bytes / 2, k_no_reserve)) << "the first promise still holds";
  }
  EXPECT_TRUE(claim_space(fd->get(), free_bytes / 2, k_no_reserve)) << "a dropped promise is given back";
}

// The reserve unasked files keep: 5 % of the disk within 1 and 4 GiB,
// never more than half of it.
TEST(FreeSpace, TheReserveFollowsTheDisk) {
  constexpr std::uint64_t k_gib = 1ull << 30;
  // The limits apply in order: 5 % of 16 GiB is 0.8 and is raised to 1, 5 % of 100 GiB is 5 and is
  // cut to 4. For a 1 GiB disk the raised value of 1 GiB is cut last, to half the disk.
  const struct {
    std::uint64_t total, reserve;
  } cases[] = {
      {0, 0},
      {k_gib, k_gib / 2},
      {16 * k_gib, k_gib},
      {40 * k_gib, 2 * k_gib},
      {100 * k_gib, 4 * k_gib},
      {2048 * k_gib, 4 * k_gib},
  };
  for (const auto& c : cases) EXPECT_EQ(space_reserve(c.total), c.reserve) << c.total;
  // Inodes alike: 5 % within 65,536 and 262,144, never more than half.
  const struct {
    // 5 % of 1,000,000 is 50,000 and is raised to 65,536; 3,000,000 gives 150,000, which is within
    // the limits; for 4,000 the half rule wins with 2,000.
    std::uint64_t total, reserve;
  } inodes[] = {
      {0, 0}, {4000, 2000}, {1'000'000, 65536}, {3'000'000, 150000}, {16'777'216, 262144},
  };
  for (const auto& c : inodes) EXPECT_EQ(inode_reserve(c.total), c.reserve) << c.total;
}

// A claim may bring the free space down to the reserve, not a byte below;
// promises made meanwhile count against it too.
TEST(FreeSpace, AClaimLeavesTheReserve) {
  constexpr std::uint64_t k_gib = 1ull << 30;
  // The probe reports a 100 GiB disk with 4 GiB and 100 bytes free. Its reserve is 4 GiB, so
  // exactly 100 bytes can be claimed.
  SpaceRule rule{true, [](int) -> Result<DiskSpace> { return DiskSpace{0x5a5a0002, 4 * k_gib + 100, 100 * k_gib}; }};
  TempDir dir;
  auto fd = open_dir(dir.path());
  ASSERT_TRUE(fd);
  auto over = claim_space(fd->get(), 101, rule);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(),
            "на диске не хватает места: нужно 101 Б, свободно 4,0 ГБ, а 4,0 ГБ оставляем про запас");
  // This claim is a temporary and is given back at the end of the statement, so it does not weigh
  // on the ones below.
  EXPECT_TRUE(claim_space(fd->get(), 101, SpaceRule{false, rule.probe})) << "without a reserve it fits";
  // With 60 bytes held, 41 more would make 101 and is refused, while 40 reaches the limit of 100
  // exactly.
  auto sixty = claim_space(fd->get(), 60, rule);
  ASSERT_TRUE(sixty);
  EXPECT_FALSE(claim_space(fd->get(), 41, rule)) << "the first promise holds";
  EXPECT_TRUE(claim_space(fd->get(), 40, rule));
}

// Inodes the same way: 4,000 of them leave 2,000 in reserve; a promise
// holds until its entries are made, and a file system that counts none
// refuses nothing for them.
TEST(FreeSpace, AClaimLeavesTheInodeReserve) {
  TempDir dir;
  auto fd = open_dir(dir.path());
  ASSERT_TRUE(fd);
  // Makes a rule for a disk with ample bytes and 2,010 free inodes, so inodes alone decide. The
  // count is captured by value because the probe runs after this lambda has returned.
  auto disk = [](std::uint64_t inodes_total) {
    return SpaceRule{true, [inodes_total](int) -> Result<DiskSpace> {
                       return DiskSpace{0x5a5a0003 + inodes_total, 1ull << 40, 1ull << 40, 2010, inodes_total};
                     }};
  };
  const SpaceRule small = disk(4000);
  // 2,010 free less a reserve of 2,000 leaves 10, so 11 is one too many.
  auto over = claim_space(fd->get(), 0, small, 11);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(),
            "на диске нельзя создать больше файлов: нужно 11, можно ещё 2010, а 2000 оставляем про запас");
  EXPECT_TRUE(claim_space(fd->get(), 0, SpaceRule{false, small.probe}, 11)) << "without a reserve they fit";
  auto six = claim_space(fd->get(), 0, small, 6);
  ASSERT_TRUE(six);
  EXPECT_FALSE(claim_space(fd->get(), 0, small, 5)) << "the promise holds";
  // Once the entries exist, the file system's own count covers them, and keeping the promise would
  // count them twice. The probe here still reports 2,010, so the full 10 can be claimed again.
  six->created();
  EXPECT_TRUE(claim_space(fd->get(), 0, small, 10)) << "made entries are the file system's to count";
  // A total of 0 means the file system does not count inodes, so a million is granted despite the
  // 2,010 reported as free.
  EXPECT_TRUE(claim_space(fd->get(), 0, disk(0), 1'000'000));
}

}  // namespace
}  // namespace zavc::files
