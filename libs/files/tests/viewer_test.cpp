#include <gtest/gtest.h>
#include <fmt/format.h>

#include <sys/statvfs.h>

#include <map>
#include <sstream>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/files/viewer_send.hpp"
#include "helpers.hpp"

namespace zavc::viewer {
namespace {

using namespace files::testing;
using namespace std::chrono_literals;
using files::memory_link_pair;
using files::MemoryLink;
using test::TempDir;
using test::wait_until;

struct ViewerFixture : ::testing::Test {
  core::Runtime rt{4};
  TempDir dl;
  std::shared_ptr<MemoryLink> host, viewer;
  Shelf<wire::ViewerMsg> reports;
  Shelf<ItemEvent> events;
  std::shared_ptr<ItemStops> stops = std::make_shared<ItemStops>();
  files::SpaceRule space = files::SpaceRule{};
  std::uint32_t max_entries = k_max_unasked_entries;
  fs::path downloads = dl.path();

  void SetUp() override {
    std::tie(host, viewer) = memory_link_pair(64 * 1024);
    core::spawn(rt.executor(),
                accept_item_streams(
                    viewer, [this](wire::ViewerMsg m) { reports.put(std::move(m)); },
                    [this](ItemEvent e) { events.put(std::move(e)); }, downloads, stops, space, max_entries));
  }
  void TearDown() override {
    host->close();
    rt.shutdown();
  }
  std::vector<wire::vm::ItemsResult> results() const {
    std::vector<wire::vm::ItemsResult> out;
    for (auto& m : reports.all()) out.push_back(std::get<wire::vm::ItemsResult>(m));
    return out;
  }
  // Writes raw bytes on a new item stream and finishes it.
  void raw_stream(std::vector<std::uint8_t> bytes) {
    core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> h, std::vector<std::uint8_t> b) -> core::Task<void> {
      auto s = co_await h->open_item_stream();
      (void)co_await (*s)->write_all(b);
      (void)(*s)->finish();
    }(host, std::move(bytes)));
  }
};

TEST_F(ViewerFixture, SingleFileTakesAFreeNameAndIsReported) {
  write_file(dl / "report.pdf", "old");
  TempDir src;
  write_file(src / "report.pdf", "new pdf");
  core::spawn(rt.executor(), files::send_file(host, src / "report.pdf", 42, [](files::FileSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  auto r = results().at(0);
  EXPECT_EQ(r.batch, 42u);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "report (1).pdf");
  auto e = std::get<ItemFileResult>(events.all()[0]);
  EXPECT_EQ(e.name, "report (1).pdf");
  EXPECT_EQ(e.size, 7u);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(read_file(dl / "report (1).pdf"), "new pdf");
  EXPECT_EQ(read_file(dl / "report.pdf"), "old");
}

TEST_F(ViewerFixture, ShortStreamIsReportedAndLeavesNothing) {
  auto bytes = *wire::file_stream_header_v1(5, "cut.bin", 10);
  for (char c : std::string("12345")) bytes.push_back(static_cast<std::uint8_t>(c));
  raw_stream(bytes);
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  EXPECT_FALSE(results()[0].ok);
  EXPECT_EQ(results()[0].text, "передача оборвалась");
  auto e = std::get<ItemFileResult>(events.all()[0]);
  EXPECT_EQ(e.error, "передача оборвалась");
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.size, 0u);
  EXPECT_TRUE(names_in(dl.path()).empty());
}

TEST_F(ViewerFixture, BadEntriesAreStoppedWithSevenAndNotItemStreamsIgnored) {
  raw_stream(*wire::file_stream_header_v2(3, 9, false, "../x", 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  EXPECT_EQ(results()[0].batch, 9u);
  EXPECT_EQ(results()[0].text, "недопустимый путь «../x»");
  auto e = std::get<ItemEntryResult>(events.all()[0]);
  EXPECT_EQ(e.batch, 3u);
  EXPECT_FALSE(e.ok);
  // A stream of frames instead of an item: no report, no event.
  raw_stream({0, 0, 0, 8, 0, 1, 0, 1, 1, 2, 3, 4});
  raw_stream(*wire::file_stream_header_v2(3, 10, true, "ok", 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
  EXPECT_EQ(results().size(), 2u);
  EXPECT_EQ(results()[1].text, "ok");
  EXPECT_TRUE(fs::is_directory(dl / "ok"));
}

// The person here stops a batch the host sends: the entry under way and
// every later one of that batch are stopped with 9 and reported as stopped
// there; another batch is not touched.
TEST_F(ViewerFixture, StoppedBatchStopsItsEntriesUnderWayAndToCome) {
  auto open_entry = [this](std::uint32_t batch, std::uint32_t index, std::string path) {
    return core::block_on(
        rt.executor(),
        [](std::shared_ptr<MemoryLink> h, std::uint32_t batch, std::uint32_t index,
           std::string path) -> core::Task<std::unique_ptr<files::ItemSendStream>> {
          auto s = co_await h->open_item_stream();
          (void)co_await (*s)->write_all(*wire::file_stream_header_v2(batch, index, false, path, 100000));
          (void)co_await (*s)->write_all(core::as_bytes(std::string(1000, 'x')));
          (void)co_await (*s)->delivered();
          co_return std::move(*s);
        }(host, batch, index, std::move(path)));
  };
  auto under_way = open_entry(2, 1, "a.bin");
  stops->stop(2);
  ASSERT_TRUE(wait_until([&] { return under_way->stop_code().has_value(); }));
  EXPECT_EQ(under_way->stop_code(), files::k_code_cancelled);
  auto later = open_entry(2, 2, "b.bin");
  ASSERT_TRUE(wait_until([&] { return later->stop_code().has_value(); }));
  EXPECT_EQ(later->stop_code(), files::k_code_cancelled);
  ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
  for (auto& r : results()) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "остановлено на том компьютере");
  }
  for (auto& e : events.all()) EXPECT_FALSE(std::get<ItemEntryResult>(e).ok);
  raw_stream(*wire::file_stream_header_v2(3, 3, true, "other", 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == 3; }));
  EXPECT_TRUE(std::get<ItemEntryResult>(events.all()[2]).ok);
}

TEST_F(ViewerFixture, BatchFromTheHostLandsInOneFolder) {
  TempDir src;
  write_file(src / "Photos/a.jpg", pattern(200000));
  write_file(src / "Photos/sub/b.jpg", "b");
  fs::create_directories(dl / "Photos");
  fs::path chosen[] = {src / "Photos"};
  auto plan = files::collect_offer(chosen);
  ASSERT_TRUE(plan);
  core::spawn(rt.executor(), files::send_batch(host, plan->entries, 1, 1, [](files::BatchSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 4; }));
  for (auto& e : events.all()) EXPECT_TRUE(std::get<ItemEntryResult>(e).ok);
  EXPECT_EQ(tree(dl.path()), (std::set<std::string>{"Photos/", "Photos (1)/", "Photos (1)/a.jpg", "Photos (1)/sub/",
                                                    "Photos (1)/sub/b.jpg"}));
  EXPECT_EQ(read_file(dl / "Photos (1)/a.jpg"), pattern(200000));
}

TEST_F(ViewerFixture, ParallelReceiversAreBounded) {
  // Streams that announce bytes and send none keep their receivers busy.
  auto header = *wire::file_stream_header_v1(1, "slow.bin", 100);
  std::vector<std::unique_ptr<files::ItemSendStream>> open;
  for (int i = 0; i < 20; ++i) {
    auto s = core::block_on(rt.executor(), host->open_item_stream());
    ASSERT_TRUE(s);
    (void)core::block_on(rt.executor(), (*s)->write_all(header));
    open.push_back(std::move(*s));
  }
  ASSERT_TRUE(wait_until([&] { return viewer->unaccepted() == 20 - k_max_parallel_items; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(viewer->unaccepted(), 20 - k_max_parallel_items);
  // One receiver ends (its stream breaks off), and one more stream is taken.
  open[0]->reset(0);
  ASSERT_TRUE(wait_until([&] { return viewer->unaccepted() == 20 - k_max_parallel_items - 1; }));
  open.clear();
  ASSERT_TRUE(wait_until([&] { return events.size() == 20; }));
}

// What the batch sender reported last, once it has ended.
struct BatchOutcome {
  Shelf<files::BatchSendEvent> events;
  std::optional<files::BatchSendEvent> end() const {
    for (auto& e : events.all())
      if (!std::holds_alternative<files::BatchProgress>(e)) return e;
    return std::nullopt;
  }
};

// Every file below dir is named after its source and equal to it; the
// names of the files found.
std::vector<std::string> whole_copies(const fs::path& dir, const fs::path& src) {
  std::vector<std::string> out;
  for (auto& name : names_in(dir)) {
    EXPECT_EQ(read_file(dir / name), read_file(src / name)) << name;
    out.push_back(name);
  }
  return out;
}

// A disk of 100 GiB whose free bytes the test sets; the promises made on
// it are its own.
struct SmallDiskViewer : ViewerFixture {
  static constexpr std::uint64_t k_total = 100ull << 30;
  static constexpr std::uint64_t k_reserve = 4ull << 30;
  std::shared_ptr<std::atomic<std::uint64_t>> free_bytes = std::make_shared<std::atomic<std::uint64_t>>(k_total);
  SmallDiskViewer() {
    space.probe = [free = free_bytes](int) -> Result<files::DiskSpace> {
      return files::DiskSpace{0x5a5a0001, free->load(), k_total};
    };
  }
};

// Several entries in flight while the disk has room for the small files
// only: the one that does not fit is refused and skipped, the rest arrive
// whole.
TEST_F(SmallDiskViewer, BatchInFlightGoesOnPastAnEntryTheFullDiskRefuses) {
  TempDir src;
  for (int i = 0; i < 12; ++i) write_file(src / fmt::format("F/f{:02}.bin", i), pattern(100000 + i, i));
  write_file(src / "F/huge.bin", "");
  fs::resize_file(src / "F/huge.bin", wire::k_max_file_size);  // sparse
  *free_bytes = k_reserve + (1ull << 30);

  fs::path chosen[] = {src / "F"};
  auto plan = files::collect_offer(chosen);
  ASSERT_TRUE(plan);
  ASSERT_GT(plan->entries.size(), files::k_batch_streams);
  auto outcome = std::make_shared<BatchOutcome>();
  auto& sent = *outcome;
  core::spawn(rt.executor(), files::send_batch(host, plan->entries, 1, 1, [outcome](files::BatchSendEvent e) {
                outcome->events.put(std::move(e));
              }));
  ASSERT_TRUE(wait_until([&] { return sent.end().has_value(); }, 60s));
  auto end = *sent.end();
  ASSERT_TRUE(std::holds_alternative<files::BatchDone>(end));
  EXPECT_EQ(std::get<files::BatchDone>(end).skipped, 1u);
  ASSERT_TRUE(wait_until([&] { return events.size() == 14; }));
  int refused = 0;
  for (auto& e : events.all()) refused += !std::get<ItemEntryResult>(e).ok;
  EXPECT_EQ(refused, 1);
  auto saved = whole_copies(dl / "F", src / "F");
  EXPECT_EQ(saved.size(), 12u);
  EXPECT_TRUE(std::find(saved.begin(), saved.end(), "huge.bin") == saved.end());
}

// What the host sends unasked never takes the last 4 GiB of this disk: a
// file or an entry that would leave less is refused, and the host is told
// why in the words of a full disk.
TEST_F(SmallDiskViewer, UnaskedFilesLeaveTheReserveFree) {
  *free_bytes = k_reserve + 1000;
  TempDir src;
  write_file(src / "fits.bin", pattern(1000));
  write_file(src / "over.bin", pattern(1001));
  const std::string why = "на диске не хватает места: нужно 1001 Б, свободно 4,0 ГБ, а 4,0 ГБ оставляем про запас";
  core::spawn(rt.executor(), files::send_file(host, src / "fits.bin", 1, [](files::FileSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  core::spawn(rt.executor(), files::send_file(host, src / "over.bin", 2, [](files::FileSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
  core::spawn(rt.executor(), files::send_batch(host, {{src / "over.bin", "over.bin", 1001, false}}, 3, 3,
                                               [](files::BatchSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 3; }));
  const auto r = results();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].ok) << r[0].text;
  EXPECT_EQ(r[0].text, "fits.bin");
  for (std::size_t i : {1, 2}) {
    EXPECT_FALSE(r[i].ok);
    EXPECT_EQ(r[i].text, why);
  }
  EXPECT_EQ(std::get<ItemFileResult>(events.all()[1]).error, why);
  EXPECT_EQ(names_in(dl.path()), std::vector<std::string>{"fits.bin"});
}

// A host pushes empty files and folders, which cost no bytes but one inode
// each, onto a disk that holds 200 of them: what it sends unasked stops
// where the reserve of inodes begins (half of so small a disk), the rest is
// refused in the words of a disk that takes no more files.
struct FewInodes {
  test::SmallDisk disk{1 << 20, 200};
};
struct FewInodesViewer : FewInodes, ViewerFixture {
  FewInodesViewer() { downloads = disk / "Zavlink"; }
  std::uint64_t inodes_free() const {
    struct statvfs v {};
    return ::statvfs(disk.path().c_str(), &v) == 0 ? v.f_favail : 0;
  }
};

TEST_F(FewInodesViewer, EmptyFilesAndFoldersPushedUnaskedLeaveTheInodeReserve) {
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::uint64_t reserve = files::inode_reserve(200);
  ASSERT_EQ(reserve, 100u);
  // A folder of 40 empty folders first, then 150 empty files, all of them
  // more than the 197 inodes free.
  raw_stream(*wire::file_stream_header_v2(1, 0, true, "D", 0));
  for (std::uint32_t i = 1; i <= 40; ++i)
    raw_stream(*wire::file_stream_header_v2(1, i, true, fmt::format("D/{}", i), 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == 41; }));
  for (auto& e : events.all()) EXPECT_TRUE(std::get<ItemEntryResult>(e).ok);
  for (std::uint32_t i = 0; i < 150; ++i)
    raw_stream(*wire::file_stream_header_v1(100 + i, fmt::format("{}.txt", i), 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == 191; }));

  EXPECT_GE(inodes_free(), reserve);
  std::size_t saved = 0;
  for (const auto& r : results()) {
    if (r.batch < 100) continue;
    if (r.ok) {
      ++saved;
      continue;
    }
    EXPECT_TRUE(r.text.starts_with("на диске нельзя создать больше файлов: нужно 1, можно ещё ")) << r.text;
    EXPECT_TRUE(r.text.ends_with(", а 100 оставляем про запас")) << r.text;
  }
  // All that fits above the reserve, less what parallel receivers may have
  // held promised a moment longer: the disk, its Zavlink folder and the
  // folders take 43.
  EXPECT_LE(saved, 200 - 43 - reserve);
  EXPECT_GE(saved, 200 - 43 - reserve - k_max_parallel_items);
  // One by one, files fill what those promises kept, to the reserve exactly;
  // then a folder needs an inode as much as a file.
  bool full = false;
  for (std::uint32_t i = 0; i <= k_max_parallel_items && !full; ++i) {
    const std::size_t before = events.size();
    raw_stream(*wire::file_stream_header_v1(300 + i, fmt::format("late {}.txt", i), 0));
    ASSERT_TRUE(wait_until([&] { return events.size() == before + 1; }));
    full = !std::get<ItemFileResult>(events.all().back()).ok;
  }
  ASSERT_TRUE(full);
  EXPECT_EQ(inodes_free(), reserve);
  const std::size_t before = events.size();
  raw_stream(*wire::file_stream_header_v2(1, 41, true, "D/more", 0));
  ASSERT_TRUE(wait_until([&] { return events.size() == before + 1; }));
  EXPECT_FALSE(std::get<ItemEntryResult>(events.all().back()).ok);
  EXPECT_FALSE(fs::exists(downloads / "D/more"));
}

// A batch pushed unasked brings at most max_entries entries; the next
// batch has its own count.
struct CappedViewer : ViewerFixture {
  CappedViewer() { max_entries = 3; }
};

TEST_F(CappedViewer, AnUnaskedBatchIsCappedInEntries) {
  for (std::uint32_t batch : {1, 2}) {
    for (std::uint32_t i = 0; i < 5; ++i) {
      raw_stream(*wire::file_stream_header_v2(batch, i, true, fmt::format("b{}-{}", batch, i), 0));
    }
  }
  ASSERT_TRUE(wait_until([&] { return events.size() == 10; }));
  std::map<std::uint32_t, int> saved;
  for (auto& e : events.all()) saved[std::get<ItemEntryResult>(e).batch] += std::get<ItemEntryResult>(e).ok;
  EXPECT_EQ(saved, (std::map<std::uint32_t, int>{{1, 3}, {2, 3}}));
  int refused = 0;
  for (const auto& r : results()) {
    if (r.ok) continue;
    ++refused;
    EXPECT_EQ(r.text, "без вопроса в одной пачке принимается не больше 3 элементов");
  }
  EXPECT_EQ(refused, 4);
}

// The link breaks while several entries are in flight: the batch fails,
// and what the other side kept is only whole files, no ".part" left.
TEST_F(ViewerFixture, BatchInFlightCutMidwayLeavesOnlyWholeFiles) {
  TempDir src;
  for (int i = 0; i < 30; ++i) write_file(src / fmt::format("F/f{:02}.bin", i), pattern(300000, i));
  fs::path chosen[] = {src / "F"};
  auto plan = files::collect_offer(chosen);
  ASSERT_TRUE(plan);
  auto outcome = std::make_shared<BatchOutcome>();
  auto& sent = *outcome;
  core::spawn(rt.executor(), files::send_batch(host, plan->entries, 1, 1, [outcome](files::BatchSendEvent e) {
                outcome->events.put(std::move(e));
              }));
  ASSERT_TRUE(wait_until([&] { return events.size() >= 6; }));
  host->close();
  ASSERT_TRUE(wait_until([&] { return sent.end().has_value(); }));
  EXPECT_TRUE(std::holds_alternative<files::BatchFailed>(*sent.end()));
  // Receivers cut off clean up after themselves: once they have all
  // reported, no ".part" file is left.
  std::size_t reported = 0;
  ASSERT_TRUE(wait_until([&] {
    std::size_t now = events.size();
    std::this_thread::sleep_for(100ms);
    if (now != events.size() || now != std::exchange(reported, now)) return false;
    for (auto& name : names_in(dl / "F"))
      if (name.ends_with(".part")) return false;
    return true;
  }));
  auto saved = whole_copies(dl / "F", src / "F");
  EXPECT_GE(saved.size(), 5u);
  EXPECT_LT(saved.size(), 30u);
}

// The console's test sending against the real host receiver.
struct SendFilesFixture : ::testing::Test {
  core::Runtime rt{4};
  TempDir src, dl;
  core::ManualClock clock;
  std::shared_ptr<MemoryLink> viewer, host;
  std::shared_ptr<core::MpscQueue<wire::HostMsg>> host_msgs = std::make_shared<core::MpscQueue<wire::HostMsg>>();
  Shelf<wire::ViewerMsg> to_host;
  std::shared_ptr<host::SessionFiles> session;
  std::ostringstream out;
  std::mutex out_mutex;
  std::atomic<bool> finished{false};

  void SetUp() override {
    std::tie(viewer, host) = memory_link_pair(64 * 1024);
    host::SessionFiles::Setup setup;
    setup.send = [this](wire::HostMsg m) { host_msgs->push(std::move(m)); };
    setup.downloads = dl.path();
    session = std::make_shared<host::SessionFiles>(std::move(setup));
  }
  void TearDown() override {
    viewer->close();
    host_msgs->close();
    rt.shutdown();
  }
  void start(fs::path path, std::optional<fs::path> click = std::nullopt) {
    SendFilesSetup setup;
    setup.clock = &clock;
    setup.out = &out;
    setup.click_file = click;
    auto run = [](SendFilesFixture* f, fs::path path, SendFilesSetup setup) -> core::Task<void> {
      auto task = send_files(
          f->viewer, [f](wire::ViewerMsg m) { f->to_host.put(std::move(m)); }, f->host_msgs, std::move(path), setup);
      co_await std::move(task);
      f->finished = true;
    };
    core::spawn(rt.executor(), run(this, std::move(path), setup));
    ASSERT_TRUE(wait_until([&] { return clock.sleepers() == 1; }));
    clock.advance(k_send_delay);
  }
  // The host session's part: the offer answered, item streams received.
  void host_accepts() {
    ASSERT_TRUE(wait_until([&] { return to_host.size() >= 1; }));
    auto offer = std::get<wire::Offer>(to_host.all()[0]);
    session->incoming().add_batch(offer.batch, host::make_incoming_batch(dl.path(), offer));
    host_msgs->push(wire::hm::OfferAnswer{offer.batch, true, "Загрузки/Zavlink"});
    auto serve = [](std::shared_ptr<MemoryLink> link, std::shared_ptr<host::SessionFiles> s) -> core::Task<void> {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        auto st = co_await link->accept_item_stream();
        if (!st) co_return;
        core::spawn(ex, host::receive_items(std::move(*st), "v", "v", s, {}, {}));
      }
    };
    core::spawn(rt.executor(), serve(host, session));
  }
  std::string said() { return out.str(); }
};

TEST_F(SendFilesFixture, FolderIsOfferedSentAndCounted) {
  write_file(src / "F/1.txt", "one");
  write_file(src / "F/2.txt", pattern(150000));
  write_file(src / "F/3.txt", "");
  start(src / "F");
  host_accepts();
  ASSERT_TRUE(wait_until([&] { return finished.load(); })) << said();
  EXPECT_EQ(said(),
            "[файлы] предлагаю папка «F» (4 элементов)\n"
            "[файлы] хост принял: Загрузки/Zavlink\n"
            "[файлы] сохранено 4 из 4, ошибок 0\n");
  auto offer = std::get<wire::Offer>(to_host.all()[0]);
  EXPECT_EQ(offer.batch, 1u);
  ASSERT_TRUE(offer.point);
  EXPECT_EQ(offer.point->x, 32768);
  EXPECT_EQ(read_file(dl / "F/2.txt"), pattern(150000));
}

TEST_F(SendFilesFixture, NoAnswerEndsAfterThreeMinutes) {
  write_file(src / "a.txt", "a");
  start(src / "a.txt");
  ASSERT_TRUE(wait_until([&] { return to_host.size() == 1 && clock.sleepers() == 1; }));
  host_msgs->push(wire::hm::OfferAnswer{2, true, "другая пачка"});
  clock.advance(179s);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(finished.load());
  clock.advance(1s);
  ASSERT_TRUE(wait_until([&] { return finished.load(); }));
  EXPECT_EQ(said(), "[файлы] предлагаю «a.txt» (1 элементов)\n[файлы] хост не ответил\n");
}

TEST_F(SendFilesFixture, ClickFileMovesAndClicksBeforeTheAnswer) {
  write_file(src / "a.txt", "a");
  write_file(src / "click", " 640\n+400 ");
  start(src / "a.txt", src / "click");
  ASSERT_TRUE(wait_until([&] { return to_host.size() == 2 && clock.sleepers() == 1; }));
  clock.advance(200ms);
  ASSERT_TRUE(wait_until([&] { return to_host.size() == 4; }));
  auto move = std::get<wire::vm::MouseMove>(to_host.all()[1]);
  EXPECT_EQ(move.x, 640);
  EXPECT_EQ(move.y, 400);
  EXPECT_TRUE(std::get<wire::vm::MouseButton>(to_host.all()[2]).pressed);
  EXPECT_FALSE(std::get<wire::vm::MouseButton>(to_host.all()[3]).pressed);
  host_msgs->push(wire::hm::OfferAnswer{1, false, "нет\x1b[2J"});
  ASSERT_TRUE(wait_until([&] { return finished.load(); }));
  EXPECT_EQ(said(),
            "[файлы] предлагаю «a.txt» (1 элементов)\n"
            "[файлы] щёлкаю удалённо в 640 400\n"
            "[файлы] хост отклонил: нет[2J\n");
}

}  // namespace
}  // namespace zavc::viewer
