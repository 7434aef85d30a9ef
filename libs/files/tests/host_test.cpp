/*
 * Tests the host's side of file transfer over in-memory links: taking single files and batches
 * from a viewer, and sending chosen paths to viewers. HostFixture runs serve() on the host's end
 * and gathers replies, events, questions and printed lines on Shelf objects. A test plays the
 * viewer, with the real senders or with hand-written streams, then waits with wait_until for the
 * shelves to show the outcome, because the work runs on the runtime's threads. A batch has to be
 * added to the session's table before its streams arrive, or they are refused. The HostSend tests
 * build their own links and go the other way.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/host_send.hpp"
#include "zavc/files/send.hpp"
#include "helpers.hpp"
#include "zavc/wire/names.hpp"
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
    // The two peer names differ on purpose: tests can then tell which one reaches the events and
    // which one the question.
    core::spawn(ex, receive_items(std::move(*s), "peer-events", "peer-question", session, events, hook));
  }
}

// Tasks on the runtime hold a pointer to the fixture and write to its shelves, so they have to be
// ended in TearDown, before the members are destroyed.
struct HostFixture : ::testing::Test {
  core::Runtime rt{4};
  TempDir dir;
  TempDir src;
  // Moves just when a test advances it, so the session's timeouts are tested without waiting them
  // out.
  core::ManualClock clock;
  std::shared_ptr<MemoryLink> viewer, host;
  std::shared_ptr<SessionFiles> session;
  Shelf<wire::HostMsg> sent;
  Shelf<FileEvent> events;
  Shelf<std::shared_ptr<FilesQuestion>> questions;
  Shelf<std::string> printed;
  Shelf<files::FileSendEvent> file_events;
  Shelf<files::BatchSendEvent> batch_events;
  // Read by start(), so a derived fixture can point it elsewhere in its constructor.
  fs::path downloads = dir / "Zavlink";

  // Called by the tests themselves and not from SetUp, because they differ in whether anybody is
  // there to be asked. Without a hook the session gets an empty one and prints its line instead.
  void start(bool with_hook) {
    std::tie(viewer, host) = memory_link_pair(64 * 1024);
    SessionFiles::Setup setup;
    setup.send = [this](wire::HostMsg m) { sent.put(std::move(m)); };
    setup.downloads = downloads;
    setup.downloads_label = "Загрузки/Zavlink";  // a Russian desktop's download folder
    setup.clock = &clock;
    setup.print = [this](std::string_view t) { printed.put(std::string(t)); };
    session = std::make_shared<SessionFiles>(std::move(setup));
    FilesHook hook;
    // Shelf::all() gives copies of its items. Behind a shared pointer the copies lead to the same
    // question, so a reply sent through one of them reaches the waiting files.
    if (with_hook) hook = [this](FilesQuestion q) { questions.put(std::make_shared<FilesQuestion>(std::move(q))); };
    core::spawn(rt.executor(), serve(
                                   host, session, [this](FileEvent e) { events.put(std::move(e)); }, hook));
  }
  void TearDown() override {
    // Null when a test never called start(). Closing the link ends the accept loop in serve().
    if (viewer) viewer->close();
    rt.shutdown();
  }
  // The id comes back in the batch field of the host's result, which is how a test finds the
  // answer to this file.
  void send_file(const std::string& name, const std::string& bytes, std::uint32_t id) {
    write_file(src / name, bytes);
    core::spawn(rt.executor(), files::send_file(viewer, src / name, id,
                                                [this](files::FileSendEvent e) { file_events.put(std::move(e)); }));
  }
  // Receivers run side by side and answer in no fixed order, so the results are sorted by their
  // batch field. That field holds the file's id for a single file and the entry's index for a
  // batch; with ids 1 to 3, results()[i - 1] belongs to file i.
  std::vector<wire::hm::ItemsResult> results() const {
    std::vector<wire::hm::ItemsResult> out;
    for (auto& m : sent.all())
      if (auto* r = std::get_if<wire::hm::ItemsResult>(&m)) out.push_back(*r);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.batch < b.batch; });
    return out;
  }
  // The texts stay in the order in which the sends failed, which need not be the order of their
  // ids.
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
  // Just the control characters go, here ESC and BEL. The printable rest of each sequence stays as
  // harmless text: "[2J" after the name and "]0;x" inside the file's name.
  q.peer = "Оля\x1b[2J";
  q.items = {{"a\x1b]0;x\x07.txt", 1, 1, false}};
  q.destination = "Загрузки/Zavlink";
  EXPECT_EQ(files_question_line(q), "  📁 Оля[2J передаёт «a]0;x.txt» → Загрузки/Zavlink\n");
}

// Files that arrive while a question is open join it. The first flag of FilesAnswer accepts the
// waiting files, the second also takes those that come later without asking.
TEST_F(HostFixture, ConcurrentSingleFilesShareOneQuestion) {
  start(true);
  for (std::uint32_t i = 1; i <= 3; ++i) send_file(fmt::format("f{}.txt", i), pattern(100000, i), i);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 1; }));
  auto q = questions.all()[0];
  EXPECT_TRUE(q->single_file);
  EXPECT_EQ(q->peer, "peer-question");
  EXPECT_EQ(q->destination, "Загрузки/Zavlink");
  // The question lists one file, although three end up waiting on it. Which of the three came
  // first is open, so its size is checked, which is the same for all, and not its name.
  ASSERT_EQ(q->items.size(), 1u);
  EXPECT_EQ(q->items[0].bytes, 100000u);
  // The reply waits until the three files are held. One that arrived after the reply would raise a
  // question of its own, and the count of one below would fail.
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
  // The three events come in any order, so the checks cover what they have in common.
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

// A refusal and a question left unanswered must look the same to the viewer: the same result text,
// and a stream stopped with code 8.
TEST_F(HostFixture, RefusedOrUnansweredFilesAreStoppedWithEight) {
  start(true);
  send_file("a.txt", pattern(300000), 1);
  send_file("b.txt", pattern(300000, 2), 2);
  ASSERT_TRUE(wait_until([&] { return questions.size() == 1; }));
  ASSERT_TRUE(wait_until([&] { return session->waiting_files() == 2; }));
  // Answered when both files are held, so that one refusal covers the two.
  questions.all()[0]->reply.send(FilesAnswer{false, false});
  ASSERT_TRUE(wait_until([&] { return failures().size() == 2; }));
  for (auto& r : results()) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "отклонено на том компьютере");
  }
  EXPECT_EQ(failures()[0], "получатель остановил поток (код 8)");

  // Unanswered: refused once 130 s have passed on the session's clock.
  send_file("c.txt", pattern(300000, 3), 3);
  // The sleeper is the new question's timeout. The clock may move just after it is set, or the
  // time advanced would not count towards it.
  ASSERT_TRUE(wait_until([&] { return questions.size() == 2 && clock.sleepers() == 1; }));
  clock.advance(129s);
  // Real time, in which a refusal that came too early would show up. At 129 s there must still be
  // two results; the one second that follows makes it 130.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(results().size(), 2u);
  clock.advance(1s);
  ASSERT_TRUE(wait_until([&] { return failures().size() == 3; }));
  // The results are sorted by id, so the last one belongs to c.txt with id 3.
  EXPECT_EQ(results().back().text, "отклонено на том компьютере");
  // The downloads folder may or may not have been created; either way no file may be left in it.
  EXPECT_TRUE(names_in(dir.path()).empty() || names_in(dir / "Zavlink").empty());
}

TEST_F(HostFixture, WithoutAHookTheFileIsAnnouncedAndAccepted) {
  // With nobody to ask, the file is taken and the question's line goes to the print callback.
  start(false);
  send_file("отчёт.pdf", "pdf", 9);
  ASSERT_TRUE(wait_until([&] { return results().size() == 1; }));
  EXPECT_TRUE(results()[0].ok);
  EXPECT_EQ(printed.all(), std::vector<std::string>{"  📁 peer-question передаёт «отчёт.pdf» → Загрузки/Zavlink\n"});
}

// A batch in which two names differ just in case: one of them is saved, the other refused, and the
// rest of the batch is not affected.
TEST_F(HostFixture, BatchOfFiveWithOneFailureCountsFourAndOne) {
  start(true);
  write_file(src / "F/a.txt", "a");
  write_file(src / "F/b.txt", "b");
  write_file(src / "x.txt", "x");
  // Kept in a folder of its own at the source, but sent under the bare name X.TXT, where it meets
  // x.txt.
  write_file(src / "y/X.TXT", "X");
  // Each row gives the source path, the name within the batch, the size and whether it is a
  // folder. F stands before the files inside it.
  std::vector<files::BatchEntry> plan = {
      {src / "F", "F", 0, true},
      {src / "F/a.txt", "F/a.txt", 1, false},
      {src / "F/b.txt", "F/b.txt", 1, false},
      {src / "x.txt", "x.txt", 1, false},
      {src / "y/X.TXT", "X.TXT", 1, false},
  };
  wire::Offer offer;
  offer.batch = 7;
  // Five entries are the folder F and four files of one byte each. At the top level there are
  // three items: two are named in items, and X.TXT is just counted in more.
  offer.count = 5;
  offer.files = 4;
  offer.bytes = 4;
  offer.items = {{"F", 2, 2, true}, {"x.txt", 1, 1, false}};
  offer.more = 1;
  ASSERT_TRUE(session->incoming().add_batch(7, make_incoming_batch(dir / "Zavlink", offer, "Загрузки/Zavlink")));
  // A number already in the table is refused, so a second offer cannot replace a batch under way.
  EXPECT_FALSE(session->incoming().add_batch(7, make_incoming_batch(dir / "Zavlink", offer)));

  std::string log;
  log::install_for_tests(*log::Filter::parse("info"), false, &log);
  // The last number is the index of the first entry, so the results come back under 1 to 5.
  core::spawn(rt.executor(), files::send_batch(viewer, plan, 7, 1,
                                               [this](files::BatchSendEvent e) { batch_events.put(std::move(e)); }));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  // From here on nothing is added to the log string, so it can be read below.
  log::uninstall_for_tests();

  auto r = results();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](auto& x) { return x.ok; }), 4);
  // Entries are stored side by side: either of the two names may come first.
  auto failed = std::find_if(r.begin(), r.end(), [](auto& x) { return !x.ok; });
  ASSERT_NE(failed, r.end());
  EXPECT_TRUE(failed->text == "«X.TXT» уже принят" || failed->text == "«x.txt» уже принят") << failed->text;
  auto done = std::get<BatchReceived>(events.all()[0]);
  // The folder counts as an entry but adds no bytes: F, its two files and one of the clashing pair
  // make 4 entries and 3 bytes.
  EXPECT_EQ(done.ok, 4u);
  EXPECT_EQ(done.failed, 1u);
  EXPECT_EQ(done.bytes, 3u);
  // The report names what was saved: the folder, and whichever of the two
  // names came first.
  EXPECT_TRUE(done.items_label == "папка «F» и «x.txt»" || done.items_label == "папка «F» и «X.TXT»")
      << done.items_label;
  EXPECT_EQ(done.dest_label, "Загрузки/Zavlink");
  EXPECT_EQ(session->incoming().find_batch(7), nullptr) << "a complete batch leaves the table";
  EXPECT_NE(log.find("пачка принята"), std::string::npos);
  EXPECT_NE(log.find("ok=4 failed=1"), std::string::npos) << log;
  auto saved = tree(dir / "Zavlink");
  // The four are F/, F/a.txt, F/b.txt and one of the clashing names. The != on the next line works
  // as an exclusive or: exactly one of the two is there.
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_TRUE(saved.contains("x.txt") != saved.contains("X.TXT"));
  // The sender's last event may come after the host's, hence a wait of its own. It is BatchDone
  // even though one entry was refused.
  ASSERT_TRUE(wait_until(
      [&] { return batch_events.size() > 0 && std::holds_alternative<files::BatchDone>(batch_events.all().back()); }));
}

// An entry a viewer streams as it likes: header, then that many bytes.
struct RawEntry {
  std::string path;
  std::uint64_t bytes = 0;
  bool dir = false;
};

// Streams the entries of a batch one after another, indexes from 1; a
// stream the host stops just ends.
core::Task<void> push_entries(std::shared_ptr<MemoryLink> viewer, std::uint32_t batch, std::vector<RawEntry> entries) {
  // The content is nothing but "x", which is what the saved files are compared with.
  const std::vector<std::uint8_t> chunk(64 * 1024, 'x');
  std::uint32_t index = 0;
  for (const auto& e : entries) {
    auto s = co_await viewer->open_item_stream();
    if (!s) co_return;
    auto header = wire::file_stream_header_v2(batch, ++index, e.dir, e.path, e.bytes);
    bool ok = static_cast<bool>(co_await (*s)->write_all(*header));
    // A stream the host has stopped makes write_all fail, which ends this loop and lets the next
    // entry go out. The counter grows by whole chunks even for a shorter last write: 901 bytes go
    // in one write, then sent is 65536 and the loop ends.
    for (std::uint64_t sent = 0; ok && sent < e.bytes; sent += chunk.size()) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), e.bytes - sent));
      ok = static_cast<bool>(co_await (*s)->write_all(std::span(chunk).first(n)));
    }
    (void)(*s)->finish();
  }
}

// What the person was shown is what may be saved: an entry under another
// name, larger than its item (beyond the eighth a growing file may add), of
// the other kind, or beyond the items the offer only counted is refused
// before a byte is stored, and the viewer and the host's report say why.
TEST_F(HostFixture, EntriesOutsideTheAcceptedOfferAreRefused) {
  start(true);
  constexpr std::uint64_t k_mib = 1 << 20;
  // Describes one offer and the entries then sent against it. The field more counts top-level
  // items the offer does not name; results has one text for each sent entry, in index order; saved
  // is written the way tree() gives it, with a "/" after folders.
  const struct {
    const char* what;
    std::vector<wire::OfferItem> items;
    std::uint32_t more;
    std::uint64_t bytes;
    std::vector<RawEntry> sent;
    std::vector<std::string> results;  // "" for saved
    std::set<std::string> saved;
  } cases[] = {
      {"another name, ten megabytes",
       {{"note.txt", 1, 1, false}},
       0,
       1,
       {{"run-me.sh", 10 * k_mib}},
       {"«run-me.sh» не было среди принятых файлов"},
       {}},
      {"the name, ten megabytes",
       {{"note.txt", 1, 1, false}},
       0,
       1,
       {{"note.txt", 10 * k_mib}},
       {"«note.txt» больше принятого: 10,0 МБ вместо 1 Б"},
       {}},
      {"a file grown by an eighth, then by a byte more",
       {{"a.log", 800, 1, false}, {"b.log", 800, 1, false}},
       0,
       1600,
       {{"a.log", 900}, {"b.log", 901}},
       {"", "«b.log» больше принятого: 901 Б вместо 900 Б"},
       {"a.log"}},
      {"a file where a folder was accepted, a folder where a file was",
       {{"F", 2, 2, true}, {"note.txt", 1, 1, false}},
       0,
       3,
       {{"F", 1}, {"note.txt/evil.sh", 1}},
       {"«F» принимали как папку, а пришёл файл", "«note.txt» принимали как файл, а пришла папка"},
       {}},
      {"a folder with more files than it had",
       {{"F", 2, 1, true}},
       0,
       2,
       {{"F", 0, true}, {"F/a", 1}, {"F/b", 1}},
       {"", "", "в папке «F» больше файлов, чем принимали (1)"},
       {"F/", "F/a"}},
      {"a folder's file under another case of its name",
       {{"F", 2, 1, true}},
       1,
       3,
       {{"F", 0, true}, {"F/a", 1}, {"f/b", 1}},
       {"", "", "в папке «f» больше файлов, чем принимали (1)"},
       {"F/", "F/a"}},
      {"the items the offer only counted",
       {{"a.txt", 1, 1, false}},
       1,
       3,
       {{"a.txt", 1}, {"b.txt", 2}, {"c.txt", 0}},
       {"", "", "«c.txt» не было среди принятых файлов"},
       {"a.txt", "b.txt"}},
  };
  // The cases share one session, so each gets a batch number and a target folder of its own,
  // starting with 101 and "case101".
  std::uint32_t batch = 100;
  // Some numbers from the table: an item of 800 bytes may grow by 800 / 8 = 100, so 900 is saved
  // and 901 refused. A folder offered with one file takes F/a and refuses the next, and f/b counts
  // against F as well. With more = 1, b.txt uses up the one unnamed item and c.txt is refused even
  // at zero bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied so that the counts and results below belong to this case alone.
    sent.take();
    events.take();
    const fs::path dest = dir / fmt::format("case{}", ++batch);
    wire::Offer offer;
    offer.batch = batch;
    offer.count = static_cast<std::uint32_t>(c.sent.size());
    offer.files = offer.count;
    offer.bytes = c.bytes;
    offer.items = c.items;
    offer.more = c.more;
    ASSERT_TRUE(session->incoming().add_batch(batch, make_incoming_batch(dest, offer)));
    core::spawn(rt.executor(), push_entries(viewer, batch, c.sent));
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    // Read without a further wait: the test relies on the entries' results being sent before the
    // batch's event.
    const auto r = results();
    ASSERT_EQ(r.size(), c.results.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].ok, c.results[i].empty()) << i;
      if (!c.results[i].empty()) {
        EXPECT_EQ(r[i].text, c.results[i]) << i;
      }
    }
    // When everything is refused the folder may not exist, and tree() would throw on a missing
    // one.
    EXPECT_EQ(fs::exists(dest) ? tree(dest) : std::set<std::string>{}, c.saved);
    const auto report = std::get<BatchReceived>(events.all()[0]);
    EXPECT_EQ(report.failed, static_cast<std::uint32_t>(std::count_if(c.results.begin(), c.results.end(),
                                                                      [](auto& t) { return !t.empty(); })));
    // With nothing saved there are no saved names to report, so the label falls back to that of
    // the offer.
    if (report.ok == 0) {
      EXPECT_EQ(report.bytes, 0u);
      EXPECT_EQ(report.items_label, wire::items_label(offer)) << "nothing saved: what was offered did not come";
    }
    // Entries are stored side by side: any refusal may be the first.
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), report.reason), c.results.end()) << report.reason;
    // Checked apart from the search above, which an empty reason would pass in the cases that have
    // a saved entry.
    EXPECT_FALSE(report.reason.empty());
  }
}

// The report of a batch names what was saved, under the names it got.
TEST_F(HostFixture, TheReportNamesWhatWasSaved) {
  start(true);
  // An older file holds the name already. It must stay as it is, and the new one has to go beside
  // it under a changed name.
  write_file(dir / "Zavlink" / "note.txt", "old");
  wire::Offer offer;
  offer.batch = 9;
  offer.count = 1;
  offer.files = 1;
  offer.bytes = 3;
  offer.items = {{"note.txt", 3, 1, false}};
  ASSERT_TRUE(session->incoming().add_batch(9, make_incoming_batch(dir / "Zavlink", offer)));
  core::spawn(rt.executor(), push_entries(viewer, 9, {{"note.txt", 3}}));
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  const auto report = std::get<BatchReceived>(events.all()[0]);
  EXPECT_EQ(report.ok, 1u);
  EXPECT_EQ(report.bytes, 3u);
  EXPECT_EQ(report.items_label, "«note (1).txt»");
  EXPECT_EQ(read_file(dir / "Zavlink" / "note.txt"), "old");
  // push_entries fills files with "x", so the three bytes offered arrive as "xxx".
  EXPECT_EQ(read_file(dir / "Zavlink" / "note (1).txt"), "xxx");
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
                                 // Entry 1 of batch 4 is sent whole: four bytes announced, four
                                 // written, stream finished.
                                 auto h1 = wire::file_stream_header_v2(4, 1, false, "a.txt", 4);
                                 (void)co_await (*whole)->write_all(*h1);
                                 (void)co_await (*whole)->write_all(core::as_bytes(std::string("abcd")));
                                 (void)(*whole)->finish();
                                 auto cut = co_await v->open_item_stream();
                                 // Entry 2 announces 100000 bytes but gets 1000, so the host is
                                 // left waiting for the rest.
                                 auto h2 = wire::file_stream_header_v2(4, 2, false, "b.bin", 100000);
                                 (void)co_await (*cut)->write_all(*h2);
                                 (void)co_await (*cut)->write_all(core::as_bytes(std::string(1000, 'b')));
                                 // The host has its header: the entry is under way.
                                 (void)co_await (*cut)->delivered();
                                 // Handed back unfinished: the test decides whether it is reset by
                                 // the sender or cut off with the link.
                                 co_return std::move(*cut);
                               }(f.viewer));
  // a.txt has been answered from here on, so what the tests do next hits b.bin alone.
  EXPECT_TRUE(wait_until([&] { return f.results().size() == 1; }));
  return stream;
}

// Stopped by the person who sends it: the host says so at once, once, with
// the entries that did not come counted as failed.
TEST_F(HostFixture, BatchTheSenderStopsIsReportedOnceWithWhatDidNotCome) {
  start(true);
  auto cut = start_cut_batch(*this);
  // This reset code is what makes the host speak of a stop and not of a broken stream.
  cut->reset(files::k_code_cancelled);
  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
  auto done = std::get<BatchReceived>(events.all()[0]);
  EXPECT_EQ(done.peer, "peer-events");
  EXPECT_EQ(done.ok, 1u);
  // One entry was under way and two never started; the four bytes below are those of a.txt.
  EXPECT_EQ(done.failed, 3u);
  EXPECT_EQ(done.bytes, 4u);
  EXPECT_EQ(done.reason, "остановлено на том компьютере");
  auto r = results();
  // Two results against four entries: c.bin and d.bin never had a stream, so there was nothing to
  // answer.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r[1].ok);
  EXPECT_EQ(r[1].text, "остановлено на том компьютере");
  EXPECT_EQ(session->incoming().find_batch(4), nullptr);
  // close() hands out the reports of batches still open. This one was reported when it was
  // stopped, so none is left.
  EXPECT_TRUE(session->incoming().close().empty()) << "reported once";
}

// The session ends under the batch: its end reports it, once.
TEST_F(HostFixture, BatchCutByTheSessionEndIsReportedOnceWithWhatDidNotCome) {
  start(true);
  auto cut = start_cut_batch(*this);
  viewer->close();
  // The entry under way fails with the link and is answered. The two that never came keep the
  // batch open.
  ASSERT_TRUE(wait_until([&] { return results().size() == 2; }));
  EXPECT_EQ(events.size(), 0u) << "the entries alone never complete it";
  // The report comes as the return value and not through the event sink, which stays empty to the
  // end of the test. One saved and three missing make up the four offered.
  auto left = session->incoming().close();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ok, 1u);
  EXPECT_EQ(left[0].failed, 3u);
  EXPECT_EQ(left[0].items_label, "«a.txt»") << "what was saved";
  // A second call finds nothing, which is what keeps the report single.
  EXPECT_TRUE(session->incoming().close().empty());
  EXPECT_EQ(events.size(), 0u);
}

// Marks a folder immutable, which stops root too, or clears the mark; false
// where the file system has no such mark.
bool set_immutable(const fs::path& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first and written back with one bit changed, so the folder's other
  // attributes are kept.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A downloads folder that takes nothing new is named, by the name people
// know, to the viewer and to the host's person, for a single file and for a
// batch; the log keeps the system's words. The tests run as root, whom
// permission bits do not stop: a file stands where the folder should be,
// or the folder is immutable where the file system allows it.
TEST_F(HostFixture, AnUnwritableDownloadsFolderIsNamedOnBothSides) {
  start(false);
  // Single files are then taken without a question. The batch needs none either, as the test adds
  // it to the table itself.
  session->incoming().without_asking.store(true);
  const fs::path downloads = dir / "Zavlink";
  // The one text expected in four places: the file's event, the batch's event and the two results
  // sent to the viewer.
  const std::string why = "папка Загрузки/Zavlink недоступна для записи";
  // block() sets up the obstacle and says whether it holds; unblock() takes it away again, so that
  // the next case starts with no downloads folder.
  const struct {
    const char* what;
    std::function<bool()> block;
    std::function<void()> unblock;
  } cases[] = {
      {"a file in its place",
       [&] {
         write_file(downloads, "x");
         return true;
       },
       [&] { fs::remove(downloads); }},
      {"an immutable folder",
       [&] {
         fs::create_directories(downloads);
         return set_immutable(downloads, true);
       },
       [&] {
         // The mark has to go first: an immutable folder cannot be removed.
         set_immutable(downloads, false);
         fs::remove_all(downloads);
       }},
  };
  // Raised before each use, for the single file and for the batch in turn: 11 and 12 in the first
  // case, 13 and 14 in the second if the first has run.
  std::uint32_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.block()) {
      // Called even though blocking failed, because the folder itself has been created by then.
      c.unblock();
      continue;  // no immutable mark here
    }
    sent.take();
    events.take();
    std::string log;
    log::install_for_tests(*log::Filter::parse("info"), false, &log);
    send_file("one.txt", "1", ++id);
    // The file's event is awaited before the batch is sent, which fixes the order: all[0] is the
    // file, all[1] the batch.
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    wire::Offer offer;
    offer.batch = ++id;
    offer.count = 1;
    offer.files = 1;
    offer.bytes = 1;
    offer.items = {{"two.txt", 1, 1, false}};
    ASSERT_TRUE(session->incoming().add_batch(offer.batch, make_incoming_batch(downloads, offer, "Загрузки/Zavlink")));
    write_file(src / "two.txt", "2");
    core::spawn(rt.executor(), files::send_batch(viewer, {{src / "two.txt", "two.txt", 1, false}}, offer.batch, 1,
                                                 [](files::BatchSendEvent) {}));
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    log::uninstall_for_tests();
    // Lifted before the checks, so that an ASSERT failing below does not leave an immutable folder
    // behind.
    c.unblock();

    const auto all = events.all();
    const auto file = std::get<FileReceived>(all[0]);
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(file.text, why);
    const auto batch = std::get<BatchReceived>(all[1]);
    EXPECT_EQ(batch.failed, 1u);
    EXPECT_EQ(batch.reason, why);
    const auto r = results();
    ASSERT_EQ(r.size(), 2u);
    for (const auto& x : r) {
      EXPECT_FALSE(x.ok);
      EXPECT_EQ(x.text, why);
    }
    EXPECT_NE(log.find("недоступна для записи"), std::string::npos) << log;
    EXPECT_NE(log.find(downloads.string()), std::string::npos) << "the log names the folder itself";
  }
}

// What the host's person accepts leaves the same reserve as what a viewer
// gets unasked: on a disk of 8 MiB, half of it. A file of an accepted batch
// that would go below it is refused, and so is a single file taken without
// asking, both in the words of a full disk.
struct EightMiB {
  test::SmallDisk disk{8 << 20, 64};
};
// EightMiB stands first among the bases, so the disk is there before the fixture is built and goes
// after it has been taken down. The constructor moves downloads onto that disk before start()
// reads it.
struct SmallDiskHost : EightMiB, HostFixture {
  SmallDiskHost() { downloads = disk / "Zavlink"; }
};

// On 8 MiB with 4 MiB in reserve, a.bin takes 3 and leaves at most 5. After b.bin there would be 2
// left, after the 1.5 MiB of c.bin 3.5. Both would fit on the disk, but not beside the reserve.
TEST_F(SmallDiskHost, AcceptedFilesLeaveTheReserveFree) {
  // The small disk has to be mounted, which not every system allows; the test is skipped there.
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  constexpr std::uint64_t k_mib = 1 << 20;
  start(false);
  session->incoming().without_asking.store(true);
  wire::Offer offer;
  offer.batch = 7;
  offer.count = 2;
  offer.files = 2;
  offer.bytes = 6 * k_mib;
  offer.items = {{"a.bin", 3 * k_mib, 1, false}, {"b.bin", 3 * k_mib, 1, false}};
  ASSERT_TRUE(session->incoming().add_batch(7, make_incoming_batch(downloads, offer, "Загрузки/Zavlink")));
  // One after the other: b's stream opens once a's bytes are in.
  core::spawn(rt.executor(), push_entries(viewer, 7, {{"a.bin", 3 * k_mib}, {"b.bin", 3 * k_mib}}));
  ASSERT_TRUE(wait_until([&] { return results().size() == 2; }));
  ASSERT_TRUE(results()[0].ok) << results()[0].text;
  send_file("c.bin", pattern(3 * k_mib / 2), 20);
  ASSERT_TRUE(wait_until([&] { return results().size() == 3; }));

  const auto r = results();
  // Sorted by the batch field, the results are entry 1, entry 2 and the file with id 20, so places
  // 1 and 2 are b.bin and c.bin.
  for (std::size_t i : {1, 2}) {
    EXPECT_FALSE(r[i].ok);
    EXPECT_TRUE(r[i].text.starts_with("на диске не хватает места: нужно ")) << r[i].text;
    EXPECT_TRUE(r[i].text.ends_with(", а 4,0 МБ оставляем про запас")) << r[i].text;
  }
  EXPECT_EQ(tree(downloads), (std::set<std::string>{"a.bin"}));
  struct statvfs v {};
  ASSERT_EQ(::statvfs(disk.path().c_str(), &v), 0);
  // The space is asked from the system itself: free blocks times the block size must still give
  // the 4 MiB.
  EXPECT_GE(static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize, 4 * k_mib);
}

// A single file its sender stops says so to the host's person.
TEST_F(HostFixture, SingleFileTheSenderStopsSaysSo) {
  start(false);
  session->incoming().without_asking.store(true);
  // The link is passed as an argument and not captured: a coroutine keeps its parameters in its
  // own frame, but a lambda's captures live in the lambda object.
  core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> v) -> core::Task<void> {
    auto s = co_await v->open_item_stream();
    // The v1 header describes a single file by id, name and size, unlike the v2 header that batch
    // entries use.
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

// Two ways to be turned away: an entry of a batch nobody accepted, and bytes that are no header at
// all. Both streams are stopped with code 5, but just the first can be answered.
TEST_F(HostFixture, UnknownBatchAndBadHeadersAreStoppedWithFive) {
  start(true);
  auto result = core::block_on(rt.executor(), [](std::shared_ptr<MemoryLink> v) -> core::Task<std::string> {
    auto s = co_await v->open_item_stream();
    // Batch 99 was never added to the session's table; the entry has index 3.
    auto h = wire::file_stream_header_v2(99, 3, false, "a.txt", 5);
    (void)co_await (*s)->write_all(*h);
    std::string bytes = "hello";
    auto w = co_await (*s)->write_all(core::as_bytes(bytes));
    // Looks for the stop up to 200 times, 5 ms apart. After about a second it gives up, so a host
    // that never stops the stream fails the comparison below and does not hang the test.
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
  // The answer carries the entry's index, 3, and not the batch number 99.
  EXPECT_EQ(r[0].batch, 3u);
  EXPECT_FALSE(r[0].ok);
  EXPECT_EQ(r[0].text, "файлы не приняты");
  // Neither stream belongs to anything the host's person accepted, so no event is raised.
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
  // The flag says whether the viewer takes batches: A gets one offer with its entries, B gets
  // files one by one.
  std::vector<ViewerTarget> viewers = {
      {ha, true, [&](wire::HostMsg m) { to_a.put(std::move(m)); }, tasks},
      {hb, false, [&](wire::HostMsg m) { to_b.put(std::move(m)); }, tasks},
  };
  SendCounters counters;
  // The counters hold the last numbers used. The batch becomes 4, its entries take 11 to 14, and
  // the two files for B take 15 and 16.
  counters.transfer = 10;
  counters.batch = 3;
  std::vector<fs::path> chosen = {src / "one.txt", src / "Dir", src / "two.txt"};
  auto started =
      send_files_to_viewers(rt.executor(), viewers, counters, chosen, [&](FileEvent e) { events.put(std::move(e)); });
  ASSERT_TRUE(started) << started.error().full();
  // One batch for A, and for B two files with the skipped folder between them, in the order
  // chosen.
  ASSERT_EQ(started->size(), 4u);
  auto batch = std::get<OutgoingBatch>((*started)[0]);
  EXPECT_EQ(batch.batch, 4u);
  EXPECT_EQ(batch.first, 11u);
  // Four entries are three files and the folder; the five bytes are 1 + 2 + 2. The label names two
  // items and counts the third.
  EXPECT_EQ(batch.count, 4u);
  EXPECT_EQ(batch.bytes, 5u);
  EXPECT_EQ(batch.label, "«one.txt», папка «Dir» и ещё 1");
  EXPECT_EQ(std::get<OutgoingFile>((*started)[1]).name, "one.txt");
  EXPECT_EQ(std::get<OutgoingFile>((*started)[1]).id, 15u);
  EXPECT_EQ(std::get<OutgoingFolderSkipped>((*started)[2]).name, "Dir");
  // The skipped folder uses up no number, so this follows directly on 15.
  EXPECT_EQ(std::get<OutgoingFile>((*started)[3]).id, 16u);
  EXPECT_EQ(counters.transfer.load(), 16u);
  // Nothing in this test answers the offer; the entries are read below all the same.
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
    // A set, since the two files are sent independently and may arrive in either order.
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
    // One finished batch and two finished files. The folder that was skipped gives no such event.
    return done == 3;
  }));
  // The callbacks refer to shelves local to this test, so the runtime is stopped before they go.
  rt.shutdown();
}

TEST(HostSend, NothingToDoLooksAtNoPath) {
  core::Runtime rt(1);
  SendCounters counters;
  // The missing path serves as a probe: a call that looked at it would fail, so an empty success
  // shows that it was left alone.
  std::vector<fs::path> missing = {"/no/such/path"};
  auto none = send_files_to_viewers(rt.executor(), {}, counters, missing, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto [v, h] = memory_link_pair();
  std::vector<ViewerTarget> one = {{h, true, {}}};
  // A viewer but no executor: nothing could be started, so again no path is read.
  auto no_runtime = send_files_to_viewers(std::nullopt, one, counters, missing, {});
  ASSERT_TRUE(no_runtime);
  EXPECT_TRUE(no_runtime->empty());
  // Now both are there, the path is looked at, and the error names it.
  auto refused = send_files_to_viewers(rt.executor(), one, counters, missing, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().full().starts_with("«/no/such/path» не читается"));
  // A failed start uses up no batch number.
  EXPECT_EQ(counters.batch.load(), 0u);
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::host
