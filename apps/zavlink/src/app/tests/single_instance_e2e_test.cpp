// One copy per data folder, with the real program on a private X server with
// a tray: a second start with the same home brings the first copy's window
// back and ends at once, writing nothing; messages a peer sends before and
// after are all kept. A copy that does not answer is reported in a window,
// and a console does not start beside a running copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "x_server.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/net/client.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::gui::e2e {
namespace {

namespace engine = zavc::messenger::engine;
using console::testing::PtyProcess;

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The copies run as processes on a display of the case's own.
class SingleInstance : public ProcessEndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(x_.name().empty());
    // The tray the icon docks into: closing the window then only hides it.
    tray_ = std::make_unique<PtyProcess>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "64", "--heighttype", "pixel", "--height", "32", "--SetDockType", "false",
                                 "--SetPartialStrut", "false"},
        console::testing::ProcessEnv{{"DISPLAY", x_.name()}});
  }
  void TearDown() override {
    if (peer_) {
      core::block_on(rt_.executor(), engine::stop(engine_));
      core::block_on(rt_.executor(), net::client::close(*peer_));
      peer_.reset();
    }
    rt_.shutdown();
    if (tray_) tray_->signal(SIGTERM);
    EndToEnd::TearDown();
  }

  fs::path data() const { return data_of(home_); }
  std::string log() const { return read_text(data() / "zavlink.log"); }

  console::testing::ProcessEnv env() const {
    auto e = program_env(home_, "a", x_.name());
    if (runtime_) e["XDG_RUNTIME_DIR"] = runtime_->string();
    return e;
  }
  std::vector<std::string> program(std::vector<std::string> args = {"--no-lan"}) const {
    args.insert(args.begin(), zavc::test::binary_path(ZAVLINK_BINARY).string());
    return args;
  }
  std::vector<unsigned long> windows_of(int pid) const { return zavc::test::find_windows(x_.name(), "^Zavlink$", pid); }

  // The first copy, its window up, its icon in the tray, its ID known.
  void start_first(std::vector<std::string> argv = {}) {
    first_ = std::make_unique<PtyProcess>(argv.empty() ? program() : argv, env());
    const auto id = console::testing::wait_for_server_id(data() / "zavlink.log", 90s);
    ASSERT_TRUE(id) << first_->output() << log();
    id_ = static_cast<std::uint32_t>(std::stoul(id->substr(0, 3) + id->substr(4, 3) + id->substr(8, 3)));
    ASSERT_TRUE(zavc::test::wait_until(
        [&] { return !windows_of(first_->pid()).empty() && log().find("значок в строке меню") != std::string::npos; },
        60s))
        << log();
  }

  // A device that writes to the first copy, on its own node and engine.
  void start_peer() {
    auto config = zavc::test::loopback_node(zavc::test::server_config(*server_));
    config.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    config.known_hosts_path = dir_.path() / "peer" / "known_hosts.txt";
    ASSERT_TRUE(core::create_private_dir(dir_.path() / "peer"));
    auto node = core::block_on(rt_.executor(), net::client::start(config));
    ASSERT_TRUE(node) << node.error().full();
    peer_.emplace(std::move(*node));
    zavc::messenger::EngineConfig cfg;
    cfg.runtime = rt_.executor();
    cfg.dir = dir_.path() / "peer";
    cfg.net = zavc::messenger::net_port(*peer_);
    cfg.device_key = config.device_key;
    cfg.is_contact = [](std::uint32_t) { return true; };
    engine_ = engine::open(std::move(cfg));
    engine_->tasks().spawn(rt_.executor(), engine::periodic_sync(engine_));
  }

  // The peer writes; the first copy keeps the message on disk.
  void peer_writes(const std::string& text) {
    ASSERT_TRUE(engine::send_text(engine_, engine::open_direct_chat(engine_, id_), text));
    EXPECT_TRUE(zavc::test::wait_until(
        [&] { return read_text(data() / zavc::messenger::k_store_file).find(text) != std::string::npos; }, 60s))
        << text << "\n"
        << log();
  }

  fs::path home_ = dir_.path() / "home";
  // A runtime folder of the case's own, when set.
  std::optional<fs::path> runtime_;
  zavc::test::Xvfb x_{1280, 800};
  core::Runtime rt_{2};
  std::unique_ptr<PtyProcess> tray_;
  std::unique_ptr<PtyProcess> first_;
  std::uint32_t id_ = 0;
  std::optional<net::NetNode> peer_;
  zavc::messenger::EnginePtr engine_;
};

TEST_F(SingleInstance, ASecondStartShowsTheRunningWindowAndEveryMessageIsKept) {
  ASSERT_NO_FATAL_FAILURE(start_first());
  ASSERT_NO_FATAL_FAILURE(start_peer());
  ASSERT_NO_FATAL_FAILURE(peer_writes("до второго запуска"));

  // Closed to the tray.
  zavc::test::close_by_title_bar(x_.name(), windows_of(first_->pid()).front());
  ASSERT_TRUE(zavc::test::wait_until([&] { return windows_of(first_->pid()).empty(); }, 30s)) << log();

  // The second start ends at once and the first copy's window is back.
  const auto started = std::chrono::steady_clock::now();
  PtyProcess second(program(), env());
  EXPECT_EQ(second.wait_exit(60s), 0) << second.output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(zavc::test::wait_until([&] { return !windows_of(first_->pid()).empty(); }, 30s)) << log();
  EXPECT_TRUE(windows_of(second.pid()).empty());

  ASSERT_NO_FATAL_FAILURE(peer_writes("после второго запуска"));
  first_->signal(SIGTERM);
  EXPECT_EQ(first_->wait_exit(60s), 0) << first_->output();

  // One run wrote the folder: one start in the log, which the second start
  // neither rotated nor wrote, one registration, and both messages on disk.
  const std::string text = log();
  EXPECT_EQ(count_of(text, "запуск окна"), 1) << text;
  EXPECT_EQ(count_of(text, "связь с сервером есть"), 1) << text;
  EXPECT_FALSE(fs::exists(data() / "zavlink.log.1"));
  const std::string messages = read_text(data() / zavc::messenger::k_store_file);
  EXPECT_NE(messages.find("до второго запуска"), std::string::npos) << messages;
  EXPECT_NE(messages.find("после второго запуска"), std::string::npos) << messages;
}

TEST_F(SingleInstance, ACopyThatDoesNotAnswerIsReportedAndNoConsoleStartsBesideIt) {
  ASSERT_NO_FATAL_FAILURE(start_first());
  const std::string holder = "(процесс " + std::to_string(first_->pid()) + ")";

  // The console refuses at once, naming the copy that holds the folder.
  PtyProcess console(program({"--console", "--no-lan"}), env());
  EXPECT_EQ(console.wait_exit(60s), 1) << console.output();
  EXPECT_NE(console.output().find("Zavlink уже запущен"), std::string::npos) << console.output();
  EXPECT_NE(console.output().find(holder), std::string::npos) << console.output();

  // A stopped copy answers nobody: after the wait the second start says so
  // in a window (its standard error no terminal, as from a desktop start).
  ASSERT_EQ(::kill(first_->pid(), SIGSTOP), 0);
  const fs::path said = dir_.path() / "second.err";
  auto e = env();
  e["CI"] = std::nullopt;
  PtyProcess second({"/bin/sh", "-c", "exec \"$0\" --no-lan 2>\"$1\"", zavc::test::binary_path(ZAVLINK_BINARY).string(),
                     said.string()},
                    e);
  std::vector<unsigned long> box;
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        box = windows_of(second.pid());
        return !box.empty();
      },
      90s))
      << read_text(said);
  const std::string text = read_text(said);
  EXPECT_NE(text.find("Zavlink уже запущен"), std::string::npos) << text;
  EXPECT_NE(text.find(holder + ", но не отвечает"), std::string::npos) << text;
  if (!box.empty()) zavc::test::close_by_title_bar(x_.name(), box.front());
  EXPECT_EQ(second.wait_exit(60s), 1) << read_text(said);
  ASSERT_EQ(::kill(first_->pid(), SIGCONT), 0);

  // The first copy runs on, alone in its folder.
  EXPECT_FALSE(windows_of(first_->pid()).empty());
  first_->signal(SIGTERM);
  EXPECT_EQ(first_->wait_exit(60s), 0) << first_->output();
  EXPECT_EQ(count_of(log(), "запуск окна"), 1) << log();
}

// Resident memory of a process, in bytes.
long long resident_bytes(int pid) {
  std::smatch m;
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  return std::regex_search(status, m, std::regex(R"(VmRSS:\s+(\d+) kB)")) ? std::stoll(m[1]) * 1024 : 0;
}

std::size_t open_descriptors(int pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// A connection to the socket; -1 when none came within two seconds.
int connect_within(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// What any program of the same user can do to the activation socket: a
// request that never ends, then idle connections by the thousand against a
// copy started under the common soft limit of 1,024 descriptors. The copy
// keeps its socket and its size, and the next start still brings its
// window back.
TEST_F(SingleInstance, AFloodOfTheActivationSocketLeavesTheNextStartItsHandOver) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 1400) GTEST_SKIP() << "the flood needs 1,400 descriptors in this process";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
  runtime_ = dir_.path() / "run";
  fs::create_directories(*runtime_);
  fs::permissions(*runtime_, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_NO_FATAL_FAILURE(start_first({"/bin/sh", "-c", "ulimit -Sn 1024 && exec \"$0\" \"$@\"",
                                       zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}));
  const int pid = first_->pid();
  std::string socket;
  for (const auto& e : fs::directory_iterator(*runtime_)) {
    if (e.path().filename().string().starts_with("zavlink-")) socket = e.path().string();
  }
  ASSERT_FALSE(socket.empty());
  const long long before = resident_bytes(pid);

  // 256 MiB without a line feed.
  std::size_t sent = 0;
  if (const int endless = connect_within(socket); endless >= 0) {
    const std::string chunk(1 << 20, 'x');
    timeval limit{10, 0};
    ::setsockopt(endless, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (sent < (256u << 20)) {
      const ssize_t n = ::send(endless, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(endless);
  }
  // The copy has had its turn at what was sent.
  zavc::test::wait_until([] { return false; }, 2s);
  const long long after_line = resident_bytes(pid);

  // Then 1,200 connections that say nothing.
  std::vector<int> idle;
  std::size_t peak = 0;
  for (int i = 0; i < 1200; ++i) {
    const int fd = connect_within(socket);
    if (fd >= 0) idle.push_back(fd);
    if (i % 100 == 0) peak = std::max(peak, open_descriptors(pid));
  }
  zavc::test::wait_until([] { return false; }, 2s);
  peak = std::max(peak, open_descriptors(pid));
  const bool socket_kept = fs::exists(fs::symlink_status(socket));
  for (int fd : idle) ::close(fd);
  std::fprintf(stderr,
               "activation flood: line %zu of 256 MiB taken, resident %.1f -> %.1f MiB; %zu of 1200 idle connected, "
               "the copy's descriptors at most %zu, socket kept: %d\n",
               sent, before / 1048576.0, after_line / 1048576.0, idle.size(), peak, socket_kept);
  EXPECT_LT(sent, 16u << 20) << "the line is cut short";
  EXPECT_LT(after_line - before, 64ll << 20) << "nothing of it is kept";
  EXPECT_TRUE(socket_kept);
  EXPECT_LT(peak, 900u) << "idle connections do not pile up";

  // Closed to the tray; the next start brings the window back and ends.
  zavc::test::close_by_title_bar(x_.name(), windows_of(pid).front());
  ASSERT_TRUE(zavc::test::wait_until([&] { return windows_of(pid).empty(); }, 30s)) << log();
  PtyProcess second(program(), env());
  EXPECT_EQ(second.wait_exit(60s), 0) << second.output();
  EXPECT_TRUE(zavc::test::wait_until([&] { return !windows_of(pid).empty(); }, 30s)) << log();
  first_->signal(SIGTERM);
  EXPECT_EQ(first_->wait_exit(60s), 0) << first_->output();
}

}  // namespace
}  // namespace zavc::gui::e2e
