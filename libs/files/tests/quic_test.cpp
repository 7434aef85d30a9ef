// File transfer end to end over real QUIC on loopback: two endpoints in one
// process, the host's and the viewer's receivers and senders on each side.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/host_send.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "helpers.hpp"
#include "quic_helpers.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::files {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::TempDir;
using test::wait_until;

// Keeps the two outcomes apart, so the fixture can tell which side failed to connect.
struct Conns {
  Result<p2p::Connection> host, viewer;
};

// The accept and the dial are awaited together because neither can finish without the other;
// awaiting one first would leave it waiting until it failed. The endpoints come in by value, so
// the coroutine frame holds its own copies across the suspension.
core::Task<Conns> connect(p2p::Endpoint host, p2p::Endpoint viewer) {
  // The port is dereferenced unchecked, so the host must already be bound on IPv4 when this runs.
  p2p::EndpointAddr to{host.key(), std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), *host.port_v4())}};
  auto [h, v] = co_await (accept_one(host) && viewer.connect(to, k_session_alpn, 5s));
  co_return Conns{std::move(h), std::move(v)};
}

// Joins both endpoints on one runtime and keeps an accept loop running on each side. Callbacks put
// what they get on shelves, and the tests poll those with wait_until, since transfers finish on
// runtime tasks and not in the test body.
class QuicTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host lists the session ALPN because it accepts; the viewer lists none because it only
    // dials out.
    auto h = p2p::Endpoint::bind(rt.executor(), loopback_config({k_session_alpn}));
    auto v = p2p::Endpoint::bind(rt.executor(), loopback_config({}));
    ASSERT_TRUE(h && v);
    host_ep = std::move(*h);
    viewer_ep = std::move(*v);
    auto c = core::block_on(rt.executor(), connect(host_ep, viewer_ep));
    // A fatal failure here keeps the test body from running, yet TearDown still runs, with conns
    // still empty. The message takes the viewer's error if the host side succeeded, otherwise the
    // host's.
    ASSERT_TRUE(c.host && c.viewer) << (c.host ? c.viewer.error().full() : c.host.error().full());
    host_link = quic_item_link(*c.host);
    viewer_link = quic_item_link(*c.viewer);
    conns = {*c.host, *c.viewer};

    host::SessionFiles::Setup setup;
    // Session messages go to a shelf and not over the connection, so tests can read the host's
    // answers directly.
    setup.send = [this](wire::HostMsg m) { to_viewer.put(std::move(m)); };
    setup.downloads = host_dl.path();
    setup.print = [](std::string_view) {};
    session = std::make_shared<host::SessionFiles>(std::move(setup));
    // Both loops capture this and write to the shelves, so they have to be stopped before the
    // fixture's members go away; TearDown does that.
    core::spawn(rt.executor(), host_items(host_link, session, [this](host::FileEvent e) { host_events.put(e); }));
    core::spawn(rt.executor(), viewer::accept_item_streams(
                                   viewer_link, [this](wire::ViewerMsg m) { to_host.put(std::move(m)); },
                                   [this](viewer::ItemEvent e) { viewer_events.put(std::move(e)); }, viewer_dl.path()));
  }
  // Closing the connections first makes the pending accepts fail, which ends host_items; the
  // runtime is shut down last, when its tasks have had their cause to finish.
  void TearDown() override {
    for (auto& c : conns) c.close(0, "bye");
    host_ep.close();
    viewer_ep.close();
    rt.shutdown();
  }

  // A 700,000-byte file and a folder of three files.
  void make_selection() {
    // The pattern argument differs from file to file, so bytes that ended up under another name
    // would show. The sizes add up to 700,000 + 1,000 + 200,000 + 3 = 901,003 bytes.
    write_file(src / "big.bin", pattern(700000, 7));
    write_file(src / "Folder/a.txt", pattern(1000, 1));
    write_file(src / "Folder/b.txt", pattern(200000, 2));
    write_file(src / "Folder/sub/c.txt", pattern(3, 3));
  }
  void expect_selection_in(const fs::path& dir) {
    EXPECT_EQ(read_file(dir / "big.bin"), pattern(700000, 7));
    EXPECT_EQ(read_file(dir / "Folder/a.txt"), pattern(1000, 1));
    EXPECT_EQ(read_file(dir / "Folder/b.txt"), pattern(200000, 2));
    EXPECT_EQ(read_file(dir / "Folder/sub/c.txt"), pattern(3, 3));
  }
  // Picks the per-item results out of everything the host wanted to send, in shelf order; other
  // message kinds are passed over.
  std::vector<wire::hm::ItemsResult> host_results() const {
    std::vector<wire::hm::ItemsResult> out;
    for (auto& m : to_viewer.all())
      if (auto* r = std::get_if<wire::hm::ItemsResult>(&m)) out.push_back(*r);
    return out;
  }

  // Declared first and so destroyed last, after the endpoints, connections and links that were
  // built on its executor.
  core::Runtime rt{4};
  p2p::Endpoint host_ep, viewer_ep;
  std::vector<p2p::Connection> conns;
  std::shared_ptr<ItemLink> host_link, viewer_link;
  std::shared_ptr<host::SessionFiles> session;
  TempDir src, host_dl, viewer_dl;
  Shelf<wire::HostMsg> to_viewer;
  Shelf<wire::ViewerMsg> to_host;
  Shelf<host::FileEvent> host_events;
  Shelf<viewer::ItemEvent> viewer_events;
};

// Sends a batch and then a lone file from viewer to host, checking the events on both ends and the
// bytes on disk.
TEST_F(QuicTransfer, ViewerToHost) {
  make_selection();
  fs::path chosen[] = {src / "big.bin", src / "Folder"};
  auto collected = collect_offer(chosen);
  ASSERT_TRUE(collected);
  auto offer = collected->offer;
  offer.batch = 1;
  // The batch is registered before anything is sent, under the same number that send_batch gets
  // below, so the host knows it when the first stream arrives.
  ASSERT_TRUE(session->incoming().add_batch(1, host::make_incoming_batch(host_dl.path(), offer)));

  Shelf<BatchSendEvent> sent;
  core::spawn(rt.executor(),
              send_batch(viewer_link, collected->entries, 1, 1, [&](BatchSendEvent e) { sent.put(std::move(e)); }));
  ASSERT_TRUE(wait_until([&] { return host_events.size() == 1; }, 30s));
  auto done = std::get<host::BatchReceived>(host_events.all()[0]);
  // Folders count as entries too: big.bin, Folder, a.txt, b.txt, sub and c.txt make six.
  EXPECT_EQ(done.ok, 6u);
  EXPECT_EQ(done.failed, 0u);
  EXPECT_EQ(done.bytes, 901003u);
  expect_selection_in(host_dl.path());
  // The host can report the batch before the sender's last callback has run, so the sender's end
  // is waited for separately.
  ASSERT_TRUE(wait_until([&] { return sent.size() > 0 && std::holds_alternative<BatchDone>(sent.all().back()); }));
  // The event just before BatchDone has to be a progress update that has reached the full total.
  auto last = std::get<BatchProgress>(sent.all()[sent.size() - 2]);
  EXPECT_EQ(last.sent, 901003u);
  EXPECT_EQ(last.total, 901003u);

  // A single file to a host asked about it: accepted without a hook.
  Shelf<FileSendEvent> one;
  // The batch above already saved big.bin in this folder, so the same file sent again must arrive
  // as "big (1).bin".
  core::spawn(rt.executor(), send_file(viewer_link, src / "big.bin", 9, [&](FileSendEvent e) { one.put(e); }));
  ASSERT_TRUE(wait_until([&] { return host_events.size() == 2; }, 30s));
  auto file = std::get<host::FileReceived>(host_events.all()[1]);
  EXPECT_TRUE(file.ok);
  EXPECT_EQ(file.text, "big (1).bin");
  EXPECT_EQ(read_file(host_dl / "big (1).bin"), pattern(700000, 7));
  ASSERT_TRUE(wait_until([&] { return one.size() > 0 && std::holds_alternative<FileDone>(one.all().back()); }));
  EXPECT_EQ(std::get<FileProgress>(one.all()[one.size() - 2]).sent, 700000u);
}

// Sends the same selection the other way, first to a viewer that takes folders and then to one
// that does not.
TEST_F(QuicTransfer, HostToViewers) {
  make_selection();
  Shelf<host::FileEvent> events;
  host::SendCounters counters;
  auto tasks = std::make_shared<core::TaskGroup>();
  std::vector<host::ViewerTarget> batch_viewer = {
      {host_link, true, [this](wire::HostMsg m) { to_viewer.put(m); }, tasks}};
  std::vector<fs::path> chosen = {src / "big.bin", src / "Folder"};
  auto started = host::send_files_to_viewers(rt.executor(), batch_viewer, counters, chosen,
                                             [&](host::FileEvent e) { events.put(std::move(e)); });
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_until([&] { return viewer_events.size() == 6; }, 30s));
  // std::get throws on another alternative, so this also checks that batch entries are reported as
  // entry results and not as lone files.
  for (auto& e : viewer_events.all()) EXPECT_TRUE(std::get<viewer::ItemEntryResult>(e).ok);
  expect_selection_in(viewer_dl.path());
  // The viewer answers the host with one message per entry.
  EXPECT_EQ(to_host.size(), 6u);
  ASSERT_TRUE(wait_until([&] {
    auto all = events.all();
    return !all.empty() && std::holds_alternative<BatchDone>(std::get<host::BatchSendUpdate>(all.back()).event);
  }));

  // A viewer without folder transfer gets the file alone.
  std::vector<host::ViewerTarget> file_viewer = {{host_link, false, {}, tasks}};
  // The event callback is left empty here, so progress is judged from the viewer's side alone.
  started = host::send_files_to_viewers(rt.executor(), file_viewer, counters, chosen, {});
  ASSERT_TRUE(started);
  // The list has one element per chosen path in the same order: the file at 0, the skipped folder
  // at 1.
  ASSERT_EQ(started->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<host::OutgoingFolderSkipped>((*started)[1]));
  // Six events came from the batch, so the seventh, at index 6, belongs to the lone file.
  ASSERT_TRUE(wait_until([&] { return viewer_events.size() == 7; }, 30s));
  auto one = std::get<viewer::ItemFileResult>(viewer_events.all()[6]);
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.name, "big (1).bin");
  EXPECT_EQ(read_file(viewer_dl / "big (1).bin"), pattern(700000, 7));
}

// One unreadable source file must cost the batch that entry and nothing else.
TEST_F(QuicTransfer, AFileDeletedMidBatchIsReportedAndTheRestArrive) {
  make_selection();
  fs::path chosen[] = {src / "Folder"};
  auto collected = collect_offer(chosen);
  ASSERT_TRUE(collected);
  auto offer = collected->offer;
  offer.batch = 5;
  ASSERT_TRUE(session->incoming().add_batch(5, host::make_incoming_batch(host_dl.path(), offer)));
  // Removed after the offer was collected and registered, so b.txt is still promised to the host
  // but can no longer be read by the sender.
  fs::remove(src / "Folder/b.txt");
  Shelf<BatchSendEvent> sent;
  core::spawn(rt.executor(),
              send_batch(viewer_link, collected->entries, 5, 1, [&](BatchSendEvent e) { sent.put(std::move(e)); }));
  ASSERT_TRUE(wait_until([&] { return host_events.size() == 1; }, 30s));
  auto done = std::get<host::BatchReceived>(host_events.all()[0]);
  // Folder, a.txt, sub and c.txt arrive; b.txt is the one failure.
  EXPECT_EQ(done.ok, 4u);
  EXPECT_EQ(done.failed, 1u);
  auto results = host_results();
  // The failed entry gets a result as well, so five entries give five results.
  ASSERT_EQ(results.size(), 5u);
  auto failed = std::find_if(results.begin(), results.end(), [](auto& r) { return !r.ok; });
  ASSERT_NE(failed, results.end());
  EXPECT_EQ(failed->batch, 3u);
  EXPECT_EQ(read_file(host_dl / "Folder/a.txt"), pattern(1000, 1));
  EXPECT_EQ(read_file(host_dl / "Folder/sub/c.txt"), pattern(3, 3));
  // Comparing the whole tree also proves that no partial file for b.txt was left.
  EXPECT_EQ(tree(host_dl.path()),
            (std::set<std::string>{"Folder/", "Folder/a.txt", "Folder/sub/", "Folder/sub/c.txt"}));
  ASSERT_TRUE(wait_until([&] { return sent.size() > 0 && std::holds_alternative<BatchDone>(sent.all().back()); }));
  // The sender still ends with BatchDone and counts the missing file as skipped.
  EXPECT_EQ(std::get<BatchDone>(sent.all().back()).skipped, 1u);
}

}  // namespace
}  // namespace zavc::files
