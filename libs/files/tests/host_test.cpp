#include <gtest/gtest.h>
#include <fmt/format.h>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/host_send.hpp"
#include "zavc/files/send.hpp"
#include "helpers.hpp"
#include "zavc/core/log_setup.hpp"

namespace zavc::host {
namespace {

using namespace files::testing;
using namespace std::chrono_literals;
using files::memory_link_pair;
using files::MemoryLink;
using test::TempDir;
using test::wait_until;

// The session loop's part: one receive task per item stream.
core::Task<void> serve(std::shared_ptr<MemoryLink> link, std::shared_ptr<SessionFiles> session, FileEventSink events,
                       FilesHook hook) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto s = co_await link->accept_item_stream();
    if (!s) co_return;
    core::spawn(ex, receive_items(std::move(*s), "peer-events", "peer-question", session, events, hook));
  }
}

struct HostFixture : ::testing::Test {
  core::Runtime rt{4};
  TempDir dir;
  TempDir src;
  core::ManualClock clock;
  std::shared_ptr<MemoryLink> viewer, host;
  std::shared_ptr<SessionFiles> session;
  Shelf<wire::HostMsg> sent;
  Shelf<FileEvent> events;
  Shelf<std::shared_ptr<FilesQuestion>> questions;
  Shelf<std::string> printed;
  Shelf<files::FileSendEvent> file_events;
  Shelf<files::BatchSendEvent> batch_events;

  void start(bool with_hook) {
    std::tie(viewer, host) = memory_link_pair(64 * 1024);
    SessionFiles::Setup setup;
    setup.send = [this](wire::HostMsg m) { sent.put(std::move(m)); };
    setup.downloads = dir / "Zavlink";
    setup.clock = &clock;
    setup.print = [this](std::string_view t) { printed.put(std::string(t)); };
    session = std::make_shared<SessionFiles>(std::move(setup));
    FilesHook hook;
    if (with_hook) hook = [this](FilesQuestion q) { questions.put(std::make_shared<FilesQuestion>(std::move(q))); };
    core::spawn(rt.executor(), serve(
                                   host, session, [this](FileEvent e) { events.put(std::move(e)); }, hook));
  }
  void TearDown() override {
    if (viewer) viewer->close();
    rt.shutdown();
  }
  void send_file(const std::string& name, const std::string& bytes, std::uint32_t id) {
    write_file(src / name, bytes);
    core::spawn(rt.executor(), files::send_file(viewer, src / name, id,
                                                [this](files::FileSendEvent e) { file_events.put(std::move(e)); }));
  }
  std::vector<wire::hm::ItemsResult> results() const {
    std::vector<wire::hm::ItemsResult> out;
    for (auto& m : sent.all())
      if (auto* r = std::get_if<wire::hm::ItemsResult>(&m)) out.push_back(*r);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.batch < b.batch; });
    return out;
  }
  std::vector<std::string> failures() const {
    std::vector<std::string> out;
    for (auto& e : file_events.all())
      if (auto* f = std::get_if<files::FileFailed>(&e)) out.push_back(f->text);
    return out;
  }
};

// The console line of an unasked question: what the peer chose cannot move
// the cursor or recolour the terminal.
TEST(FilesQuestionLine, PeerTextsLoseTheirControlCharacters) {
  FilesQuestion q;
  q.peer = "Оля\x1b[2J";
  q.items = {{"a\x1b]0;x\x07.txt", 1, 1, false}};
  q.destination = std::string(k_downloads_label);
  EXPECT_EQ(files_question_line(q), "  📁 Оля[2J передаёт «a]0;x.txt» → Загрузки/Zavlink\n");
}

TEST_F(HostFixture, ConcurrentSingleFilesShareOneQuestion) {
  start(true);
  for (std::uint32_t i = 1; i <= 3; ++i) send_file(fmt::format("f{}.txt", i), pattern(100000, i), i);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 1; }));
  auto q = questions.all()[0];
  EXPECT_TRUE(q->single_file);
  EXPECT_EQ(q->peer, "peer-question");
  EXPECT_EQ(q->destination, "Загрузки/Zavlink");
  ASSERT_EQ(q->items.size(), 1u);
  EXPECT_EQ(q->items[0].bytes, 100000u);
  ASSERT_TRUE(wait_until([&] { return session->waiting_files() == 3; }));
  q->reply.send(FilesAnswer{true, false});
  ASSERT_TRUE(wait_until([&] { return results().size() == 3; }));
  EXPECT_EQ(questions.size(), 1u);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(results()[i - 1].ok);
    EXPECT_EQ(results()[i - 1].text, fmt::format("f{}.txt", i));
    EXPECT_EQ(read_file(dir / "Zavlink" / fmt::format("f{}.txt", i)), pattern(100000, i));
  }
  ASSERT_TRUE(wait_until([&] { return events.size() == 3; }));
  auto e = std::get<FileReceived>(events.all()[0]);
  EXPECT_EQ(e.peer, "peer-events");
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.size, 100000u);

  // The answer did not ask for later files: the next one asks again.
  send_file("f4.txt", "four", 4);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 2; }));
  questions.all()[1]->reply.send(FilesAnswer{true, true});
  ASSERT_TRUE(wait_until([&] { return results().size() == 4; }));
  // Accepted for later: a fifth file is taken without a question.
  send_file("f5.txt", "five", 5);
  ASSERT_TRUE(wait_until([&] { return results().size() == 5; }));
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(read_file(dir / "Zavlink/f5.txt"), "five");
}

TEST_F(HostFixture, RefusedOrUnansweredFilesAreStoppedWithEight) {
  start(true);
  send_file("a.txt", pattern(300000), 1);
  send_file("b.txt", pattern(300000, 2), 2);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 1; }));
  ASSERT_TRUE(wait_until([&] { return session->waiting_files() == 2; }));
  questions.all()[0]->reply.send(FilesAnswer{false, false});
  ASSERT_TRUE(wait_until([&] { return failures().size() == 2; }));
  for (auto& r : results()) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "отклонено на том компьютере");
  }
  EXPECT_EQ(failures()[0], "получатель остановил поток (код 8)");

  // Unanswered: refused once 130 s have passed on the session's clock.
  send_file("c.txt", pattern(300000, 3), 3);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 2 && clock.sleepers() == 1; }));
  clock.advance(129s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(results().size(), 2u);
  clock.advance(1s);
  ASSERT_TRUE(wait_until([&] { return failures().size() == 3; }));
  EXPECT_EQ(results().back().text, "отклонено на том компьютере");
  EXPECT_TRUE(names_in(dir.path()).empty() || names_in(dir / "Zavlink").empty());
}

TEST_F(HostFixture, WithoutAHookTheFileIsAnnouncedAndAccepted) {
  start(false);
  send_file("отчёт.pdf", "pdf", 9);
  ASSERT_TRUE(wait_until([&] { return results().size() == 1; }));
  EXPECT_TRUE(results()[0].ok);
  EXPECT_EQ(printed.all(), std::vector<std::string>{"  📁 peer-question передаёт «отчёт.pdf» → Загрузки/Zavlink\n"});
}

TEST_F(HostFixture, BatchOfFiveWithOneFailureCountsFourAndOne) {
  start(true);
  write_file(src / "F/a.txt", "a");
  write_file(src / "F/b.txt", "b");
  write_file(src / "x.txt", "x");
  write_file(src / "y/X.TXT", "X");
  std::vector<files::BatchEntry> plan = {
      {src / "F", "F", 0, true},
      {src / "F/a.txt", "F/a.txt", 1, false},
      {src / "F/b.txt", "F/b.txt", 1, false},
      {src / "x.txt", "x.txt", 1, false},
      {src / "y/X.TXT", "X.TXT", 1, false},
  };
  wire::Offer offer;
  offer.batch = 7;
  offer.count = 5;
  offer.files = 4;
  offer.bytes = 4;
  offer.items = {{"F", 2, 2, true}, {"x.txt", 1, 1, false}};
  offer.more = 1;
  ASSERT_TRUE(session->incoming().add_batch(7, make_incoming_batch(dir / "Zavlink", offer)));
  EXPECT_FALSE(session->incoming().add_batch(7, make_incoming_batch(dir / "Zavlink", offer)));

  std::string log;
  log::install_for_tests(*log::Filter::parse("info"), false, &log);
  core::spawn(rt.executor(), files::send_batch(viewer, plan, 7, 1,
                                               [this](files::BatchSendEvent e) { batch_events.put(std::move(e)); }));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  log::uninstall_for_tests();

  auto r = results();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](auto& x) { return x.ok; }), 4);
  // Entries are stored side by side: either of the two names may come first.
  auto failed = std::find_if(r.begin(), r.end(), [](auto& x) { return !x.ok; });
  ASSERT_NE(failed, r.end());
  EXPECT_TRUE(failed->text == "«X.TXT» уже принят" || failed->text == "«x.txt» уже принят") << failed->text;
  auto done = std::get<BatchReceived>(events.all()[0]);
  EXPECT_EQ(done.ok, 4u);
  EXPECT_EQ(done.failed, 1u);
  EXPECT_EQ(done.bytes, 3u);
  EXPECT_EQ(done.items_label, "папка «F», «x.txt» и ещё 1");
  EXPECT_EQ(done.dest_label, "Загрузки/Zavlink");
  EXPECT_EQ(session->incoming().find_batch(7), nullptr) << "a complete batch leaves the table";
  EXPECT_NE(log.find("пачка принята"), std::string::npos);
  EXPECT_NE(log.find("ok=4 failed=1"), std::string::npos) << log;
  auto saved = tree(dir / "Zavlink");
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_TRUE(saved.contains("x.txt") != saved.contains("X.TXT"));
  ASSERT_TRUE(wait_until(
      [&] { return batch_events.size() > 0 && std::holds_alternative<files::BatchDone>(batch_events.all().back()); }));
}

// A batch of four that stops after its first entry: the second is under
// way on the returned stream, the last two never come.
std::unique_ptr<files::ItemSendStream> start_cut_batch(HostFixture& f) {
  wire::Offer offer;
  offer.batch = 4;
  offer.count = 4;
  offer.files = 4;
  offer.bytes = 4 + 3 * 100000;
  offer.items = {
      {"a.txt", 4, 1, false}, {"b.bin", 100000, 1, false}, {"c.bin", 100000, 1, false}, {"d.bin", 100000, 1, false}};
  EXPECT_TRUE(f.session->incoming().add_batch(4, make_incoming_batch(f.dir / "Zavlink", offer)));
  auto stream = core::block_on(f.rt.executor(),
                               [](std::shared_ptr<MemoryLink> v) -> core::Task<std::unique_ptr<files::ItemSendStream>> {
                                 auto whole = co_await v->open_item_stream();
                                 auto h1 = wire::file_stream_header_v2(4, 1, false, "a.txt", 4);
                                 (void)co_await (*whole)->write_all(*h1);
                                 (void)co_await (*whole)->write_all(core::as_bytes(std::string("abcd")));
                                 (void)(*whole)->finish();
                                 auto cut = co_await v->open_item_stream();
                                 auto h2 = wire::file_stream_header_v2(4, 2, false, "b.bin", 100000);
                                 (void)co_await (*cut)->write_all(*h2);
                                 (void)co_await (*cut)->write_all(core::as_bytes(std::string(1000, 'b')));
                                 // The host has its header: the entry is under way.
                                 (void)co_await (*cut)->delivered();
                                 co_return std::move(*cut);
                               }(f.viewer));
  EXPECT_TRUE(wait_until([&] { return f.results().size() == 1; }));
  return stream;
}

// Stopped by the person who sends it: the host says so at once, once, with
// the entries that did not come counted as failed.
TEST_F(HostFixture, BatchTheSenderStopsIsReportedOnceWithWhatDidNotCome) {
  start(true);
  auto cut = start_cut_batch(*this);
  cut->reset(files::k_code_cancelled);
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  auto done = std::get<BatchReceived>(events.all()[0]);
  EXPECT_EQ(done.peer, "peer-events");
  EXPECT_EQ(done.ok, 1u);
  EXPECT_EQ(done.failed, 3u);
  EXPECT_EQ(done.bytes, 4u);
  auto r = results();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r[1].ok);
  EXPECT_EQ(r[1].text, "остановлено на том компьютере");
  EXPECT_EQ(session->incoming().find_batch(4), nullptr);
  EXPECT_TRUE(session->incoming().close().empty()) << "reported once";
}

// The session ends under the batch: its end reports it, once.
TEST_F(HostFixture, BatchCutByTheSessionEndIsReportedOnceWithWhatDidNotCome) {
  start(true);
  auto cut = start_cut_batch(*this);
  viewer->close();
  ASSERT_TRUE(wait_until([&] { return results().size() == 2; }));
  EXPECT_EQ(events.size(), 0u) << "the entries alone never complete it";
  auto left = session->incoming().close();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ok, 1u);
  EXPECT_EQ(left[0].failed, 3u);
  EXPECT_EQ(left[0].items_label, "«a.txt», «b.bin» и ещё 2");
  EXPECT_TRUE(session->incoming().close().empty());
  EXPECT_EQ(events.size(), 0u);
}

// A single file its sender stops says so to the host's person.
TEST_F(HostFixture, SingleFileTheSenderStopsSaysSo) {
  start(false);
  session->incoming().without_asking.store(true);
  core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> v) -> core::Task<void> {
    auto s = co_await v->open_item_stream();
    auto h = wire::file_stream_header_v1(3, "big.bin", 100000);
    (void)co_await (*s)->write_all(*h);
    (void)co_await (*s)->write_all(core::as_bytes(std::string(1000, 'b')));
    (void)co_await (*s)->delivered();
    (*s)->reset(files::k_code_cancelled);
  }(viewer));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  auto f = std::get<FileReceived>(events.all()[0]);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.text, "остановлено на том компьютере");
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].text, "остановлено на том компьютере");
}

TEST_F(HostFixture, UnknownBatchAndBadHeadersAreStoppedWithFive) {
  start(true);
  auto result = core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> v) -> core::Task<std::string> {
    auto s = co_await v->open_item_stream();
    auto h = wire::file_stream_header_v2(99, 3, false, "a.txt", 5);
    (void)co_await (*s)->write_all(*h);
    std::string bytes = "hello";
    auto w = co_await (*s)->write_all(core::as_bytes(bytes));
    for (int i = 0; i < 200 && !(*s)->stop_code(); ++i) {
      asio::steady_timer t(co_await asio::this_coro::executor, 5ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    auto bad = co_await v->open_item_stream();
    std::string junk = "JUNK and more";
    (void)co_await (*bad)->write_all(core::as_bytes(junk));
    for (int i = 0; i < 200 && !(*bad)->stop_code(); ++i) {
      asio::steady_timer t(co_await asio::this_coro::executor, 5ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return fmt::format("{} {}", (*s)->stop_code().value_or(-1), (*bad)->stop_code().value_or(-1));
  }(viewer));
  EXPECT_EQ(result, "5 5");
  auto r = results();
  ASSERT_EQ(r.size(), 1u) << "nothing is answered to a stream that is no item stream";
  EXPECT_EQ(r[0].batch, 3u);
  EXPECT_FALSE(r[0].ok);
  EXPECT_EQ(r[0].text, "файлы не приняты");
  EXPECT_EQ(events.size(), 0u);
}

TEST(HostSend, ViewersGetABatchOrSingleFilesByWhatTheyTake) {
  core::Runtime rt(2);
  TempDir src, out_a, out_b;
  write_file(src / "one.txt", "1");
  write_file(src / "two.txt", "22");
  write_file(src / "Dir/in.txt", "in");
  auto [va, ha] = memory_link_pair();
  auto [vb, hb] = memory_link_pair();
  Shelf<wire::HostMsg> to_a, to_b;
  Shelf<FileEvent> events;
  auto tasks = std::make_shared<core::TaskGroup>();
  std::vector<ViewerTarget> viewers = {
      {ha, true, [&](wire::HostMsg m) { to_a.put(std::move(m)); }, tasks},
      {hb, false, [&](wire::HostMsg m) { to_b.put(std::move(m)); }, tasks},
  };
  SendCounters counters;
  counters.transfer = 10;
  counters.batch = 3;
  std::vector<fs::path> chosen = {src / "one.txt", src / "Dir", src / "two.txt"};
  auto started =
      send_files_to_viewers(rt.executor(), viewers, counters, chosen, [&](FileEvent e) { events.put(std::move(e)); });
  ASSERT_TRUE(started) << started.error().full();
  ASSERT_EQ(started->size(), 4u);
  auto batch = std::get<OutgoingBatch>((*started)[0]);
  EXPECT_EQ(batch.batch, 4u);
  EXPECT_EQ(batch.first, 11u);
  EXPECT_EQ(batch.count, 4u);
  EXPECT_EQ(batch.bytes, 5u);
  EXPECT_EQ(batch.label, "«one.txt», папка «Dir» и ещё 1");
  EXPECT_EQ(std::get<OutgoingFile>((*started)[1]).name, "one.txt");
  EXPECT_EQ(std::get<OutgoingFile>((*started)[1]).id, 15u);
  EXPECT_EQ(std::get<OutgoingFolderSkipped>((*started)[2]).name, "Dir");
  EXPECT_EQ(std::get<OutgoingFile>((*started)[3]).id, 16u);
  EXPECT_EQ(counters.transfer.load(), 16u);
  ASSERT_EQ(to_a.size(), 1u);
  EXPECT_EQ(std::get<wire::Offer>(to_a.all()[0]).batch, 4u);
  EXPECT_EQ(to_b.size(), 0u);

  // What arrives: four batch entries at A, two single files at B.
  auto a_items = core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> l) -> core::Task<std::string> {
    std::string out;
    for (int i = 0; i < 4; ++i) {
      auto s = co_await l->accept_item_stream();
      auto h = co_await wire::read_file_stream_header(**s);
      auto& e = std::get<wire::BatchEntryHeader>(*h);
      out += fmt::format("{}:{} ", e.index, e.path);
      (void)co_await core::read_to_end(**s, 100);
    }
    co_return out;
  }(va));
  EXPECT_EQ(a_items, "11:one.txt 12:Dir 13:Dir/in.txt 14:two.txt ");
  auto b_items = core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> l) -> core::Task<std::set<std::string>> {
    std::set<std::string> out;
    for (int i = 0; i < 2; ++i) {
      auto s = co_await l->accept_item_stream();
      auto h = co_await wire::read_file_stream_header(**s);
      auto& f = std::get<wire::FileHeader>(*h);
      out.insert(fmt::format("{}:{}", f.batch, f.name));
      (void)co_await core::read_to_end(**s, 100);
    }
    co_return out;
  }(vb));
  EXPECT_EQ(b_items, (std::set<std::string>{"15:one.txt", "16:two.txt"}));
  ASSERT_TRUE(wait_until([&] {
    int done = 0;
    for (auto& e : events.all()) {
      if (auto* f = std::get_if<FileSendUpdate>(&e)) done += std::holds_alternative<files::FileDone>(f->event);
      if (auto* b = std::get_if<BatchSendUpdate>(&e)) done += std::holds_alternative<files::BatchDone>(b->event);
    }
    return done == 3;
  }));
  rt.shutdown();
}

TEST(HostSend, NothingToDoLooksAtNoPath) {
  core::Runtime rt(1);
  SendCounters counters;
  std::vector<fs::path> missing = {"/no/such/path"};
  auto none = send_files_to_viewers(rt.executor(), {}, counters, missing, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto [v, h] = memory_link_pair();
  std::vector<ViewerTarget> one = {{h, true, {}}};
  auto no_runtime = send_files_to_viewers(std::nullopt, one, counters, missing, {});
  ASSERT_TRUE(no_runtime);
  EXPECT_TRUE(no_runtime->empty());
  auto refused = send_files_to_viewers(rt.executor(), one, counters, missing, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().full().starts_with("«/no/such/path» не читается"));
  EXPECT_EQ(counters.batch.load(), 0u);
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::host
