// The set-up the end-to-end cases share: a temporary home, a local server
// (before the case, or when and as the case starts it), the GUI, and hosts
// started as processes of the program, torn down in the order that lets the
// in-process program's windows go first.
#pragma once

#include <gtest/gtest.h>

#include <QRect>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a case without the test's X environment is skipped with.
inline constexpr const char* k_needs_display = "needs the test's X environment (scripts/test-env.sh)";

// The console host's banner line with its ID.
inline const std::regex& id_line() {
  static const std::regex re(R"(Ваш ID:  (\d{3}-\d{3}-\d{3}))");
  return re;
}

// A file's bytes, empty when it cannot be read.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a host frames, from xdotool's geometry of its frame windows
// (`k_frame_geometry`): the bounds of its pieces (the four edges, more where
// a window of the program lies over one and cuts it), or an empty rectangle
// while there are fewer than four.
inline constexpr const char* k_frame_geometry = "search --name '^Zavlink frame$' getwindowgeometry %@";
inline QRect frame_bounds(const std::string& out) {
  const std::regex place(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))");
  QRect all;
  int n = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), place), end; it != end; ++it, ++n) {
    all |= QRect(std::stoi((*it)[1].str()), std::stoi((*it)[2].str()), std::stoi((*it)[3].str()),
                 std::stoi((*it)[4].str()));
  }
  return n >= 4 ? all : QRect();
}

// The data folder of a program started with `home`.
inline fs::path data_of(const fs::path& home) { return home / ".local/share/Zavlink"; }

// How a console host is started: its computer name, variables that add to
// or override its test environment, its switches after "--console".
struct ConsoleHost {
  std::string computer = "host";
  console::testing::ProcessEnv env;
  std::vector<std::string> args{"--no-lan"};
  std::string log_level = "error";
};

// What a fixture's server starts with beyond its key.
struct ServerStart {
  // --ca-out ca.pem in the temporary home: the account API's certificate
  // for the clients (ZAVC_SERVER_URL and ZAVC_SERVER_CA among its values).
  bool ca_out = false;
  // --db server.sqlite in the temporary home instead of a database in memory.
  bool database = false;
  // The server's standard error, with its info lines, in this file of the
  // temporary home (else it is dropped).
  std::string log;
  // False: no server before the case, which starts one with start_server()
  // when it wants it (with switches of its own, once what it serves is
  // there), or runs without.
  bool at_set_up = true;
};

// This process's standard error in `file` and its log filter at info lines
// while it lasts: a child started meanwhile keeps writing there.
class StderrTo {
 public:
  explicit StderrTo(const fs::path& file) : saved_(::dup(2)) {
    if (const char* f = std::getenv(log::k_filter_env)) filter_ = f;
    ::setenv(log::k_filter_env, "info", 1);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::close(fd);
    }
  }
  ~StderrTo() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    if (filter_) {
      ::setenv(log::k_filter_env, filter_->c_str(), 1);
    } else {
      ::unsetenv(log::k_filter_env);
    }
  }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;

 private:
  int saved_;
  std::optional<std::string> filter_;
};

// The seconds ctest gives the case (its ZAVC_TEST_TIMEOUT), else 240.
inline std::chrono::seconds time_limit() {
  const char* v = std::getenv("ZAVC_TEST_TIMEOUT");
  const int s = v ? std::atoi(v) : 0;
  return std::chrono::seconds(s > 0 ? s : 240);
}

// A case still running after `limit` ends with where each thread of this
// process stands and what its children are doing: ctest's own limit would
// end it without a word on the step it hung in.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : thread_([this, limit] { watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string pid = std::to_string(::getpid());
    // gdb is our child: where ptrace reaches only descendants, it may not
    // attach to us unless we allow it.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::string report = "\n*** " + std::string(info ? info->name() : "the case") + " still runs after " +
                         std::to_string(limit.count()) + " s; its threads:\n";
    report += zavc::test::run_command("timeout 25 gdb -p " + pid +
                                      " -batch -nx -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)'")
                  .out;
    report += "its children:\n" + zavc::test::run_command("ps -o pid,stat,etime,wchan:24,args --ppid " + pid).out;
    std::fputs(report.c_str(), stderr);
    std::fflush(nullptr);
    std::_Exit(1);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() = default;
  explicit EndToEnd(ServerStart how) : how_(how) {}

  // Derived set-ups call this first and stop when IsSkipped() or
  // HasFatalFailure() says so.
  void SetUp() override {
    if (needs_display() && !std::getenv("DISPLAY")) GTEST_SKIP() << k_needs_display;
    if (server_) {
      ASSERT_TRUE(server_->ready()) << server_->text();
    }
    start_gui();
  }
  void TearDown() override {
    window_test::drop_program(app_);
    loop_.reset();
  }

  // A case whose windows stay offscreen and that starts no hosts runs
  // without the test's X environment.
  virtual bool needs_display() const { return true; }

  // The application object this process's windows need; a case that needs
  // widgets (the tray's menu) makes its own.
  virtual void start_gui() { ui::test::ensure_gui(); }

  // A folder of the temporary home, made.
  fs::path home(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }

  // The hosts are processes of the program: a test built without its path
  // has none.
#ifdef ZAVLINK_BINARY
  // A console host of `home` (made), reached by its ID through the server
  // (no fixed port to share with other tests), that lets everyone in.
  std::unique_ptr<console::testing::PtyProcess> console_host(const fs::path& home, const ConsoleHost& how = {}) {
    auto env = console::testing::zavlink_env(home, how.computer, how.log_level);
    env["ZAVC_AUTO_ALLOW"] = "1";
    for (auto& [k, v] : how.env) env[k] = v;
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    std::vector<std::string> argv{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console"};
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    return std::make_unique<console::testing::PtyProcess>(argv, env);
  }

  // The ID a console host shows in its banner, or empty (a failure with its
  // output is added).
  static std::string wait_for_id(console::testing::PtyProcess& host) {
    const auto id = host.wait_for(id_line(), 60s);
    if (!id) {
      ADD_FAILURE() << "the console host showed no ID:\n" << host.output();
      return {};
    }
    return id->first;
  }

  // Ctrl-C to a console: a running session ends, then the console, with 0.
  static void quit(console::testing::PtyProcess& p) {
    ASSERT_TRUE(p.wait_interrupt_handled(10s)) << p.output();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(20s), 0) << p.output();
  }

  // A console host in host_, once it shows its ID (returned; empty with a
  // failure added).
  std::string start_console_host(const fs::path& home, const ConsoleHost& how = {}) {
    host_ = console_host(home, how);
    return wait_for_id(*host_);
  }

  // The windowed program of `home` as a host in host_ on `display`, until the
  // service gave it its ID (returned; empty with a failure added). Its log
  // starts afresh, so the lines of a run before do not count.
  std::string start_windowed_host(const fs::path& home, const std::string& display,
                                  const console::testing::ProcessEnv& env = {}) {
    auto host_env = program_env(home, "host", display);
    for (auto& [k, v] : env) host_env[k] = v;
    const fs::path log = data_of(home) / "zavlink.log";
    fs::remove(log);
    host_ = std::make_unique<console::testing::PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, host_env);
    if (!host_->started()) {
      ADD_FAILURE() << "the windowed host did not start";
      return {};
    }
    auto id = console::testing::wait_for_server_id(log, 60s);
    if (!id) {
      ADD_FAILURE() << "the windowed host did not reach the service:\n" << host_->output() << read_text(log);
      return {};
    }
    return *id;
  }
#endif

  // The windowed program's variables for `home` on `display` (the test's
  // own when empty), with what it needs to find the fixture's server.
  console::testing::ProcessEnv program_env(const fs::path& home, const std::string& computer,
                                           const std::string& display = "") const {
    auto env = console::testing::windowed_env(home, computer, display);
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    return env;
  }

  // Ends host_ with a TERM and waits for its exit; a host left running is
  // killed with the fixture.
  void stop_host() {
    if (!host_) return;
    host_->signal(SIGTERM);
    host_->wait_exit(20s);
    host_.reset();
  }

  // The host of `host_home` trusts the device of `viewer_home` as "viewer"
  // (with the keyboard and mouse when `input`): nobody has to answer it.
  // Both device keys are made here when missing.
  static void trust_viewer(const fs::path& host_home, const fs::path& viewer_home, bool input) {
    fs::create_directories(data_of(host_home));
    fs::create_directories(data_of(viewer_home));
    auto host_key = net::identity::load_or_create(data_of(host_home) / "device.key");
    auto viewer_key = net::identity::load_or_create(data_of(viewer_home) / "device.key");
    ASSERT_TRUE(host_key && viewer_key);
    account::trust::TrustedDevice trusted;
    trusted.name = "viewer";
    trusted.key = viewer_key->public_key();
    trusted.input = input;
    ASSERT_TRUE(account::trust::save_trusted_devices(data_of(host_home) / "trusted.txt", {trusted}, *host_key));
  }

  // The server's switches: its key, and what `how_` asks for.
  std::vector<std::string> server_args() const {
    std::vector<std::string> args{"--key", (dir_.path() / "server.key").string()};
    if (how_.ca_out) args.insert(args.end(), {"--ca-out", (dir_.path() / "ca.pem").string()});
    if (how_.database) args.insert(args.end(), {"--db", (dir_.path() / "server.sqlite").string()});
    return args;
  }

  // The server with `extra` after its switches, started and waited for
  // (see ready()), its standard error where `how_` says.
  std::unique_ptr<zavc::test::ServerProcess> launch_server(const std::vector<std::string>& extra = {}) const {
    auto args = server_args();
    args.insert(args.end(), extra.begin(), extra.end());
    if (how_.log.empty()) return zavc::test::ServerProcess::start(std::move(args), /*quiet=*/true);
    const StderrTo to(dir_.path() / how_.log);
    return zavc::test::ServerProcess::start(std::move(args), /*quiet=*/false);
  }

  // The windowed program in this process with `home` as "computer", its
  // event loop in loop_; an error text, or empty.
  std::string start_program(const fs::path& home, const char* computer, QSize size = {}) {
    window_test::use_program_home(home, computer, *server_);
    loop_.emplace();
    return window_test::start_program(app_, size);
  }

  // The fixture's server with `extra` after its own switches, once it is
  // ready, in place of the one before: one killed by the case comes back so,
  // on its ports when `extra` names them, with its key and database.
  void start_server(const std::vector<std::string>& extra = {}) {
    server_.reset();
    server_ = launch_server(extra);
    ASSERT_TRUE(server_->ready()) << server_->text();
  }

  // First made, last gone: it watches the teardown too. It ends the case
  // 35 s before ctest's limit, the time its report takes.
  Watchdog watchdog_{std::max(time_limit() - std::chrono::seconds(35), time_limit() / 2)};
  ServerStart how_;
  zavc::test::TempDir dir_;
  std::unique_ptr<zavc::test::ServerProcess> server_ = how_.at_set_up ? launch_server() : nullptr;
  std::unique_ptr<console::testing::PtyProcess> host_;
  std::optional<ui::LoopScope> loop_;
  std::unique_ptr<GuiApp> app_;
};

// A case that runs the program as processes only: no display and no
// windows of its own in this process.
class ProcessEndToEnd : public EndToEnd {
 protected:
  using EndToEnd::EndToEnd;
  bool needs_display() const override { return false; }
  void start_gui() override {}
};

}  // namespace zavc::gui::e2e
