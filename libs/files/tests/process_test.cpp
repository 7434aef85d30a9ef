// File transfer between two processes over QUIC on loopback: this process is
// the host, files_e2e_viewer the viewer. Both send at the same time; what
// arrives must be byte-identical, with progress on the sending sides.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/host_send.hpp"
#include "zavc/files/p2p_link.hpp"
#include "helpers.hpp"
#include "quic_helpers.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/viewer_msg.hpp"

// POSIX leaves this declaration to the program. It has to stand at global scope: inside the
// namespace it would name a different variable.
extern char** environ;

namespace zavc::files {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::TempDir;
using test::wait_until;

using Outbox = core::MpscQueue<wire::HostMsg>;

// The viewer process; its standard output is kept line by line.
class Child {
 public:
  // `env`: "NAME=value" entries the child gets on top of this process's
  // environment, which other threads may be reading: it is not changed.
  explicit Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // If the pipe cannot be made, pid_ stays -1 and no thread starts, so started() is false and
    // the destructor has nothing to do.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Both pipe ends are close-on-exec. The copy made by dup2 does not carry that flag, so the
    // child keeps the pipe only as its standard output.
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    // The pointers refer to the strings in args and env, which only have to live until posix_spawn
    // returns. Both arrays must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, and pid_ is not to be relied
    // on after a failure, hence the reset to -1.
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // This process has closed its write end by now; otherwise the reader would never see end of
    // file. The thread takes over the read end and closes it itself.
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  }
  ~Child() {
    // A limit of 0s still polls once, because wait_exit calls waitpid before it looks at the
    // clock. After the kill, the second wait reaps the process so that no zombie stays behind.
    if (pid_ > 0 && !wait_exit(0s)) {
      ::kill(pid_, SIGKILL);
      wait_exit(10s);
    }
    // Joined after the child has ended: the reader stops at end of file, which does not come while
    // the child holds the pipe open.
    if (reader_.joinable()) reader_.join();
  }
  bool started() const { return pid_ > 0; }
  // The exit status once the process has ended within the limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    // A process can be reaped only once, so the status is kept; the destructor can then ask again
    // after a test has already waited.
    if (status_) return status_;
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137. A
        // crash therefore never looks like exit status 0.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  std::vector<std::string> lines() const { return lines_.all(); }
  std::size_t count(std::string_view prefix) const {
    std::size_t n = 0;
    for (auto& l : lines_.all()) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  // Runs on the reader thread. One read may hold several lines or end inside one: after "sent
  // 0\nres", "sent 0" is stored and "res" waits in buf for the next chunk. Text without a final
  // newline is not stored.
  void read_lines(int fd) {
    std::string buf;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buf.append(chunk, static_cast<std::size_t>(n));
      for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
        lines_.put(buf.substr(0, nl));
        buf.erase(0, nl + 1);
      }
    }
    ::close(fd);
  }

  // Positive only after a successful spawn. The destructor relies on this, since kill with -1
  // would signal every process this user may signal.
  pid_t pid_ = -1;
  std::optional<int> status_;
  // Filled by the reader thread while the test thread polls it.
  Shelf<std::string> lines_;
  std::thread reader_;
};

// Sends the queued messages in order until pop yields nothing or a write fails. A message that
// cannot be encoded is skipped, and the next one starts with an empty buffer.
core::Task<void> write_control(p2p::SendStream send, std::shared_ptr<Outbox> out) {
  while (auto m = co_await out->pop()) {
    std::vector<std::uint8_t> bytes;
    if (!wire::encode_host_msg(*m, bytes)) continue;
    if (!co_await send.write_all(bytes)) co_return;
  }
}

// The host session's part of the control stream: offers are accepted into
// the downloads folder, the viewer's item reports are kept.
core::Task<void> read_control(p2p::RecvStream recv, std::shared_ptr<host::SessionFiles> session,
                              std::shared_ptr<Outbox> out, Shelf<wire::vm::ItemsResult>* reports) {
  for (;;) {
    auto m = co_await wire::read_viewer_msg(recv);
    // The read can fail, or succeed without a message; either one ends the loop.
    if (!m || !*m) co_return;
    if (auto* offer = std::get_if<wire::Offer>(&**m)) {
      // The answer carries what add_batch returned, so the batch is registered before the viewer
      // hears that it was accepted.
      bool added = session->incoming().add_batch(
          offer->batch, host::make_incoming_batch(session->downloads(), *offer, session->downloads_label()));
      out->push(wire::hm::OfferAnswer{offer->batch, added, ""});
    } else if (auto* r = std::get_if<wire::vm::ItemsResult>(&**m)) {
      reports->put(*r);
    }
  }
}

// Both members start out as failures. If the connection is not accepted, control stays failed too,
// which is why the tests check each of them before use.
struct Session {
  Result<p2p::Connection> conn = fail("");
  Result<p2p::BiStream> control = fail("");
};

// The endpoint is taken by value, so the coroutine holds its own handle while suspended. The first
// bidirectional stream the viewer opens becomes the control stream.
core::Task<Session> accept_session(p2p::Endpoint ep) {
  Session s;
  s.conn = co_await accept_one(ep);
  if (s.conn) s.control = co_await s.conn->accept_bi();
  co_return s;
}

// Empty when the limit passes, so a viewer that never connects fails the test instead of blocking
// it.
core::Task<std::optional<Session>> accept_session_within(p2p::Endpoint ep, std::chrono::seconds limit) {
  co_return co_await core::with_timeout(core::system_clock(), limit, accept_session(ep));
}

// The host's side of a session's files: the control stream's writer and
// reader and the item streams, with what they report.
struct HostSide {
  std::shared_ptr<Outbox> out = std::make_shared<Outbox>();
  std::shared_ptr<host::SessionFiles> files;
  Shelf<wire::vm::ItemsResult> reports;
  Shelf<host::FileEvent> events;
  std::shared_ptr<ItemLink> link;

  // Needs a session whose connection and control stream were both accepted, as both are
  // dereferenced here. The spawned tasks keep pointers to reports and to this object, so it must
  // not move and has to outlive them.
  HostSide(core::Runtime& rt, Session& s, const fs::path& downloads) {
    host::SessionFiles::Setup setup;
    // Captures a copy of the shared pointer, so this callback does not depend on the HostSide
    // object.
    setup.send = [out = out](wire::HostMsg m) { out->push(std::move(m)); };
    setup.downloads = downloads;
    setup.downloads_label = "Загрузки/Zavlink";  // the host's desktop is a Russian one
    files = std::make_shared<host::SessionFiles>(std::move(setup));
    link = quic_item_link(*s.conn);
    // The two halves of the control stream move into separate tasks, which leaves s.control spent;
    // s.conn stays usable, and the tests close it at the end.
    core::spawn(rt.executor(), write_control(std::move(s.control->send), out));
    core::spawn(rt.executor(), read_control(std::move(s.control->recv), files, out, &reports));
    core::spawn(rt.executor(), host_items(link, files, [this](host::FileEvent e) { events.put(std::move(e)); }));
  }
};

// Makes 4 files and 2 folders, 6 entries in all. Each file has its own seed, so contents that end
// up under the wrong name are noticed.
void make_selection(const fs::path& dir, unsigned seed) {
  write_file(dir / "big.bin", pattern(700000, seed));
  write_file(dir / "Folder/a.txt", pattern(1000, seed + 1));
  write_file(dir / "Folder/b.txt", pattern(200000, seed + 2));
  write_file(dir / "Folder/sub/c.txt", pattern(3, seed + 3));
}

void expect_selection_in(const fs::path& dir, unsigned seed) {
  // Compares the complete tree, so a leftover partial or temporary file fails the test as well as
  // a missing one.
  EXPECT_EQ(tree(dir), (std::set<std::string>{"big.bin", "Folder/", "Folder/a.txt", "Folder/b.txt", "Folder/sub/",
                                              "Folder/sub/c.txt"}));
  EXPECT_EQ(read_file(dir / "big.bin"), pattern(700000, seed));
  EXPECT_EQ(read_file(dir / "Folder/a.txt"), pattern(1000, seed + 1));
  EXPECT_EQ(read_file(dir / "Folder/b.txt"), pattern(200000, seed + 2));
  EXPECT_EQ(read_file(dir / "Folder/sub/c.txt"), pattern(3, seed + 3));
}

TEST(TwoProcesses, SelectionsCrossBothWaysByteIdentical) {
  // 901003 bytes, the same in both directions.
  constexpr std::uint64_t k_total = 700000 + 1000 + 200000 + 3;
  TempDir from_viewer, from_host, host_dl, viewer_dl;
  // The selections use seeds 10 to 13 and 20 to 23. With no overlap, a file that lands on the
  // wrong side cannot pass for the right one.
  make_selection(from_viewer.path(), 10);
  make_selection(from_host.path(), 20);

  core::Runtime rt{2};
  // Bound before the viewer starts, because the viewer gets the endpoint's key and port on its
  // command line.
  auto ep = p2p::Endpoint::bind(rt.executor(), loopback_config({k_session_alpn}));
  ASSERT_TRUE(ep);
  Child viewer({zavc::test::binary_path(FILES_E2E_VIEWER).string(), p2p::key_hex(ep->key()),
                std::to_string(*ep->port_v4()), viewer_dl.path().string(), (from_viewer / "big.bin").string(),
                (from_viewer / "Folder").string()});
  ASSERT_TRUE(viewer.started());
  auto session_or = core::block_on(rt.executor(), accept_session_within(*ep, 30s));
  ASSERT_TRUE(session_or && session_or->conn && session_or->control) << fmt::format("{}", viewer.lines());
  auto& s = *session_or;

  HostSide host(rt, s, host_dl.path());
  // These names bind to the members of HostSide in the order of their declaration, so reordering
  // or adding fields there changes or breaks this line in each test.
  auto& [out, files, reports, events, link] = host;

  host::SendCounters counters;
  auto tasks = std::make_shared<core::TaskGroup>();
  // The same link also serves host_items, so sending and receiving share one connection.
  std::vector<host::ViewerTarget> viewers = {{link, true, [out](wire::HostMsg m) { out->push(std::move(m)); }, tasks}};
  std::vector<fs::path> chosen = {from_host / "big.bin", from_host / "Folder"};
  // Started before the first wait on the viewer's batch, so the host's send does not depend on the
  // other direction having finished.
  auto started = host::send_files_to_viewers(rt.executor(), viewers, counters, chosen,
                                             [&events](host::FileEvent e) { events.put(std::move(e)); });
  ASSERT_TRUE(started);
  ASSERT_EQ(started->size(), 1u);

  // Viewer to host: the batch arrives whole and every entry is reported.
  auto received = [&]() -> std::optional<host::BatchReceived> {
    for (auto& e : events.all())
      if (auto* b = std::get_if<host::BatchReceived>(&e)) return *b;
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return received().has_value(); }, 60s)) << fmt::format("{}", viewer.lines());
  // Folders count as received entries too: 4 files + 2 folders = 6.
  EXPECT_EQ(received()->ok, 6u);
  EXPECT_EQ(received()->failed, 0u);
  EXPECT_EQ(received()->bytes, k_total);
  // The host's event can appear before its reports have crossed the control stream and been
  // printed, so the viewer's output needs a wait of its own.
  ASSERT_TRUE(wait_until([&] { return viewer.count("result ") == 6 && viewer.count("sent ") == 1; }, 30s));
  for (auto& l : viewer.lines()) {
    // A line for a saved entry ends in 1; a failed one has 0 and then the reason, as the tests
    // below expect.
    if (l.starts_with("result ")) {
      EXPECT_TRUE(l.ends_with(" 1")) << l;
    }
  }
  EXPECT_EQ(viewer.count("sent 0"), 1u);
  EXPECT_GE(viewer.count(fmt::format("progress {} {}", k_total, k_total)), 1u);

  // Host to viewer: the offer, six saved entries, six reports.
  ASSERT_TRUE(wait_until([&] { return viewer.count("saved ") == 6 && reports.size() == 6; }, 60s))
      << fmt::format("{}", viewer.lines());
  EXPECT_EQ(viewer.count("host-offer 1 6"), 1u);
  EXPECT_EQ(viewer.count("saved 1 "), 6u);
  for (auto& r : reports.all()) EXPECT_TRUE(r.ok) << r.text;
  std::optional<files::BatchDone> done;
  std::uint64_t last_sent = 0;
  // The condition also gathers results. Each poll goes through all events from the start, and
  // those ahead of the final one are read before it, so last_sent holds the highest progress by
  // the time done is set.
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : events.all()) {
      auto* u = std::get_if<host::BatchSendUpdate>(&e);
      if (!u) continue;
      if (auto* p = std::get_if<files::BatchProgress>(&u->event)) last_sent = std::max(last_sent, p->sent);
      if (auto* d = std::get_if<files::BatchDone>(&u->event)) done = *d;
    }
    return done.has_value();
  }));
  EXPECT_EQ(done->skipped, 0u);
  EXPECT_EQ(last_sent, k_total);

  // The names cross over: the host's folder holds what the viewer sent (seed 10), and the viewer's
  // holds the host's files (seed 20).
  expect_selection_in(host_dl.path(), 10);
  expect_selection_in(viewer_dl.path(), 20);

  // The connection is closed first and the viewer's exit awaited while the endpoint is still up,
  // so the close can reach it. Closing the queue then lets write_control finish before the runtime
  // shuts down.
  s.conn->close(0, "bye");
  EXPECT_EQ(viewer.wait_exit(20s), 0);
  out->close();
  ep->close();
  rt.shutdown();
}

// The viewer stops sending a large file part-way, as its "Отменить" does:
// the host learns at once that the person there stopped it, counts the
// file as not received and says so back; the viewer's send ends as
// cancelled. The file is sparse, so it is large without filling the disk.
TEST(TwoProcesses, AStoppedSendIsToldOnBothSides) {
  TempDir from_viewer, host_dl, viewer_dl;
  {
    // resize_file needs an existing file. The size is 2 GiB, under the 8 GiB limit for one file,
    // and is computed in 64 bits because 2 << 30 does not fit a 32-bit int.
    std::ofstream(from_viewer / "big.bin").close();
    std::filesystem::resize_file(from_viewer / "big.bin", std::uint64_t{2} << 30);
  }
  core::Runtime rt{2};
  auto ep = p2p::Endpoint::bind(rt.executor(), loopback_config({k_session_alpn}));
  ASSERT_TRUE(ep);
  Child viewer({zavc::test::binary_path(FILES_E2E_VIEWER).string(), p2p::key_hex(ep->key()),
                std::to_string(*ep->port_v4()), viewer_dl.path().string(), (from_viewer / "big.bin").string()},
               {"FILES_E2E_STOP_AFTER=1"});
  ASSERT_TRUE(viewer.started());
  auto session_or = core::block_on(rt.executor(), accept_session_within(*ep, 30s));
  ASSERT_TRUE(session_or && session_or->conn && session_or->control) << fmt::format("{}", viewer.lines());
  auto& s = *session_or;

  HostSide host(rt, s, host_dl.path());
  auto& [out, files, reports, events, link] = host;

  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }, 60s)) << fmt::format("{}", viewer.lines());
  // std::get throws if the event is of another kind, so this also checks that the outcome is the
  // first thing reported.
  auto got = std::get<host::BatchReceived>(events.all()[0]);
  EXPECT_EQ(got.ok, 0u);
  EXPECT_EQ(got.failed, 1u);
  EXPECT_EQ(got.reason, "остановлено на том компьютере");
  ASSERT_TRUE(wait_until([&] { return viewer.count("result 1 0 остановлено на том компьютере") == 1; }, 30s))
      << fmt::format("{}", viewer.lines());
  // The viewer's own send ends with a different text, "cancelled", from the reason the host gives
  // in its report.
  ASSERT_TRUE(wait_until([&] { return viewer.count("send-failed отменено") == 1; }, 30s))
      << fmt::format("{}", viewer.lines());
  EXPECT_EQ(viewer.count("stopped"), 1u);
  // The outcome has already gone out as the single event above, so closing the receiver must not
  // hand the batch back a second time.
  EXPECT_TRUE(files->incoming().close().empty()) << "told once";

  s.conn->close(0, "bye");
  EXPECT_EQ(viewer.wait_exit(20s), 0);
  out->close();
  ep->close();
  rt.shutdown();
}

// The host's downloads folder cannot be made (a file stands in its place):
// both sides read why, by the folder's name the host's person knows.
TEST(TwoProcesses, AnUnwritableDownloadsFolderIsNamedOnBothSides) {
  TempDir from_viewer, host_home, viewer_dl;
  write_file(from_viewer / "report.txt", "отчёт");
  const fs::path downloads = host_home / "Zavlink";
  // A plain file in the folder's place blocks its creation for every user, whereas missing write
  // permission would not stop root.
  write_file(downloads, "not a folder");
  core::Runtime rt{2};
  auto ep = p2p::Endpoint::bind(rt.executor(), loopback_config({k_session_alpn}));
  ASSERT_TRUE(ep);
  Child viewer({zavc::test::binary_path(FILES_E2E_VIEWER).string(), p2p::key_hex(ep->key()),
                std::to_string(*ep->port_v4()), viewer_dl.path().string(), (from_viewer / "report.txt").string()});
  ASSERT_TRUE(viewer.started());
  auto session_or = core::block_on(rt.executor(), accept_session_within(*ep, 30s));
  ASSERT_TRUE(session_or && session_or->conn && session_or->control) << fmt::format("{}", viewer.lines());
  auto& s = *session_or;

  HostSide host(rt, s, downloads);
  auto& [out, files, reports, events, link] = host;

  ASSERT_TRUE(wait_until([&] { return events.size() == 1; }, 60s)) << fmt::format("{}", viewer.lines());
  auto got = std::get<host::BatchReceived>(events.all()[0]);
  EXPECT_EQ(got.ok, 0u);
  EXPECT_EQ(got.failed, 1u);
  // The message uses downloads_label as set in HostSide, not the temporary path the files would
  // really go to.
  EXPECT_EQ(got.reason, "папка Загрузки/Zavlink недоступна для записи");
  EXPECT_TRUE(
      wait_until([&] { return viewer.count("result 1 0 папка Загрузки/Zavlink недоступна для записи") == 1; }, 30s))
      << fmt::format("{}", viewer.lines());
  // The file in the way must survive the failed attempt, neither replaced nor truncated.
  EXPECT_EQ(read_file(downloads), "not a folder");

  s.conn->close(0, "bye");
  EXPECT_EQ(viewer.wait_exit(20s), 0);
  out->close();
  ep->close();
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::files
