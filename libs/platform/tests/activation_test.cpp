// The activation socket's listener against connections that do not play by
// its rules, and the second start's side: where the socket lies and whose
// answer it trusts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zavc/core/fd.hpp"
#include "zavc/platform/activation.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/testing/support.hpp"

using namespace std::chrono_literals;
using zavc::core::Fd;
using zavc::platform::ActivationLimits;
using zavc::platform::ActivationListener;
namespace fs = std::filesystem;

namespace {

class Activation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "activation_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  std::unique_ptr<ActivationListener> listen(ActivationLimits limits = {}) {
    auto l = ActivationListener::listen(
        path_, [this] { ++opened_; }, limits);
    EXPECT_TRUE(l) << l.error().full();
    return l ? std::move(*l) : nullptr;
  }

  // A connected client, or an empty descriptor.
  Fd connect_client() const {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Fd();
    return fd;
  }

  // What the listener answers to `bytes`, read until it closes; the loop
  // runs meanwhile.
  std::string ask(const std::string& bytes) const {
    Fd c = connect_client();
    if (!c) return "(no connection)";
    (void)::send(c.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return read_to_end(c.get());
  }

  static std::string read_to_end(int fd) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      char buf[64];
      for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
      }
      done = true;
    });
    const bool ended = zavc::test::wait_until(
        [&] {
          QCoreApplication::processEvents();
          return done.load();
        },
        20s);
    if (!ended) ::shutdown(fd, SHUT_RDWR);
    reader.join();
    return ended ? out : "(no end)";
  }

  static bool pump_until(const std::function<bool()>& done) {
    return zavc::test::wait_until(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        20s);
  }

  zavc::test::TempDir dir_;
  std::string path_ = (dir_.path() / "activate.sock").string();
  int opened_ = 0;
};

TEST_F(Activation, OnlyAnOpenLineIsAnsweredAndAnyOtherEndsItsConnection) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  struct Case {
    std::string sent;
    std::string answer;
    int opens;
  };
  const Case cases[] = {
      {"open\n", "ok\n", 1},          {"close\n", "", 0},
      {"opening\n", "", 0},           {"open", "", 0},                             // no line: its end closes it
      {std::string(200, 'x'), "", 0}, {std::string(63, 'x') + "\nopen\n", "", 0},  // one line per connection
  };
  for (const Case& c : cases) {
    opened_ = 0;
    Fd client = connect_client();
    ASSERT_TRUE(client);
    ASSERT_GT(::send(client.get(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL), 0);
    if (c.sent == "open") ::shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(read_to_end(client.get()), c.answer) << c.sent.substr(0, 20);
    EXPECT_EQ(opened_, c.opens) << c.sent.substr(0, 20);
    EXPECT_TRUE(pump_until([&] { return listener->waiting() == 0; }));
  }
  // A second listener at the same place finds this one live.
  auto second = ActivationListener::listen(path_, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().full(), "уже запущен другой Zavlink");
}

TEST_F(Activation, ALineWithoutEndIsCutShortAndIdleConnectionsMakeRoomForTheSecondStart) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  // 64 MiB without a line feed: the listener reads its line's worth and
  // closes, so the sender learns early and nothing piles up.
  Fd flood = connect_client();
  ASSERT_TRUE(flood);
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> refused{false};
  std::thread sender([&] {
    const std::string chunk(64 * 1024, 'x');
    while (sent < (64u << 20)) {
      const ssize_t n = ::send(flood.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        refused = true;
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
  });
  EXPECT_TRUE(pump_until([&] { return refused.load(); }));
  if (!refused) ::shutdown(flood.get(), SHUT_RDWR);
  sender.join();
  EXPECT_LT(sent.load(), 8u << 20) << "what the socket's buffers hold, no more";

  // Far more idle connections than may wait: the oldest give way, and the
  // second start's line is still answered.
  std::vector<Fd> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(connect_client());
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(pump_until([&] { return listener->waiting() <= ActivationLimits{}.max_waiting; }));
  EXPECT_EQ(ask("open\n"), "ok\n");
  EXPECT_EQ(opened_, 1);
}

TEST_F(Activation, ASilentConnectionIsDroppedAtItsDeadline) {
  ActivationLimits limits;
  limits.deadline = 50ms;
  auto listener = listen(limits);
  ASSERT_TRUE(listener);
  Fd silent = connect_client();
  ASSERT_TRUE(silent);
  // Closed by the listener: a listener that kept it would leave this waiting.
  EXPECT_EQ(read_to_end(silent.get()), "");
  EXPECT_EQ(listener->waiting(), 0u);
}

// The highest descriptor number this process has open.
int highest_descriptor() {
  int highest = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(d);
  }
  return highest;
}

TEST_F(Activation, AcceptingGoesOnAfterTheDescriptorsRanOut) {
  // Whether the socket file was removed while accepting paused: a start
  // would find nobody, so the listener makes it again.
  for (const bool removed : {false, true}) {
    opened_ = 0;
    ActivationLimits limits;
    limits.pause = 20ms;
    auto listener = listen(limits);
    ASSERT_TRUE(listener);
    // Clients made first; then the process may open hardly any descriptor more.
    std::vector<Fd> clients;
    for (int i = 0; i < 64; ++i) clients.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest_descriptor() + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Every free number below the limit taken but one.
    std::vector<Fd> fillers;
    for (;;) {
      Fd f(::dup(STDERR_FILENO));
      if (!f) break;
      fillers.push_back(std::move(f));
    }
    ASSERT_FALSE(fillers.empty());
    fillers.pop_back();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    for (auto& c : clients) ::connect(c.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const bool failed = pump_until([&] { return listener->accept_failures() > 0; });
    if (removed) ::unlink(path_.c_str());
    fillers.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(failed) << "accept never ran out of descriptors";
    clients.clear();

    // The socket is there, and the next start is answered.
    EXPECT_TRUE(pump_until([&] { return fs::exists(fs::symlink_status(path_)); })) << removed;
    EXPECT_EQ(ask("open\n"), "ok\n") << removed;
    EXPECT_EQ(opened_, 1) << removed;
  }
}

// The second start's side: the socket of the user's own runtime folder, or
// the data folder where that folder is not private; and an "ok" only from a
// listener of the same user.
class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_runtime_ =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    saved_data_ =
        std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
    fs::create_directories(dir_.path() / "data");
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
  }
  void TearDown() override {
    restore("XDG_RUNTIME_DIR", saved_runtime_);
    restore("XDG_DATA_HOME", saved_data_);
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  zavc::test::TempDir dir_;
  std::optional<std::string> saved_runtime_, saved_data_;
};

TEST_F(SecondStart, TheSocketLiesInTheRuntimeFolderOnlyWhereItIsTheUsersOwnAndPrivate) {
  const fs::path in_data = fs::weakly_canonical(dir_.path() / "data" / "Zavlink") / "activate.sock";
  const fs::path own = dir_.path() / "own";
  fs::create_directories(own);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path open_to_all = dir_.path() / "shared";
  fs::create_directories(open_to_all);
  fs::permissions(open_to_all, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  const fs::path link = dir_.path() / "link";
  fs::create_directory_symlink(own, link);
  struct Case {
    fs::path runtime;
    bool in_runtime;
  };
  std::vector<Case> cases = {{own, true}, {open_to_all, false}, {link, false}, {dir_.path() / "missing", false}};
  const fs::path others = dir_.path() / "others";
  if (::geteuid() == 0) {
    fs::create_directories(others);
    fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    cases.push_back({others, false});
  }
  for (const Case& c : cases) {
    ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    const std::string path = zavc::mac_tray::activation_socket_path();
    if (c.in_runtime) {
      EXPECT_EQ(fs::path(path).parent_path(), c.runtime) << path;
      EXPECT_TRUE(fs::path(path).filename().string().starts_with("zavlink-")) << path;
    } else {
      EXPECT_EQ(path, in_data.string()) << c.runtime;
    }
  }
}

TEST_F(SecondStart, AnOkFromAListenerOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const fs::path runtime = dir_.path() / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string path = zavc::mac_tray::activation_socket_path();
  ASSERT_FALSE(path.empty());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Bound where this user's start looks, listening as nobody: whoever got
  // a socket there answers "ok" to every start.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::chmod(path.c_str(), 0666);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(s, 4) != 0) ::_exit(2);
    for (;;) {
      const int c = ::accept(s, nullptr, nullptr);
      if (c < 0) ::_exit(3);
      char buf[16];
      (void)!::read(c, buf, sizeof buf);
      (void)!::write(c, "ok\n", 3);
      ::close(c);
    }
  }
  ::close(s);
  EXPECT_FALSE(zavc::mac_tray::activate_running_instance(1500ms));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
