// A chat line from Enter in one windowed program to the other program, as a
// person sees it: A is the windowed program started in this process (its own
// start and window areas, the line typed into its composer on the X display
// and Enter pressed through XTest), B a zavlink process with its own home;
// both on a zavc-server on loopback. The line counts as arrived when B logs
// its desktop notice for it (B shows its home page, so every line raises
// one). Prints the median, p95 and the spread of the lines timed.
// A gtest program; usage (on an X display, e.g. after `source
// scripts/test-env.sh`): bench_messenger_window; ZAVC_BENCH_ROUNDS sets the
// lines timed (30 when unset).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/window_items.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

// Xlib's macros (Bool, Status, None) break Qt's headers: after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// B: the program as its own process with its own home. Its log (flushed at
// every line, with microsecond wall-clock stamps) says when a line came.
class Peer {
 public:
  Peer(const fs::path& home, const std::map<std::string, std::string>& vars) : home_(home) {
    fs::create_directories(home);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (key == "HOME" || key == "XDG_DATA_HOME" || key == "COMPUTERNAME" || vars.count(key)) continue;
      env.push_back(kv);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("COMPUTERNAME=b");
    for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = fs::absolute(ZAVLINK_BINARY).string(), no_lan = "--no-lan";
    char* argv[] = {program.data(), no_lan.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Peer() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  fs::path data() const { return home_ / ".local/share/Zavlink"; }
  // The ID the server gave, as digits; empty before.
  std::string id() const {
    auto text = zavc::core::read_file(data() / "id.txt");
    if (!text) return {};
    std::string digits;
    for (char c : text->substr(0, text->find('\t')))
      if (c >= '0' && c <= '9') digits += c;
    return digits.size() == 9 ? digits : std::string();
  }
  // The wall-clock stamps of the log's lines that hold `text`.
  std::vector<std::chrono::system_clock::time_point> stamps(const std::string& text) const {
    std::vector<std::chrono::system_clock::time_point> out;
    auto log = zavc::core::read_file(data() / "zavlink.log");
    if (!log) return out;
    std::size_t at = 0;
    while (at < log->size()) {
      const std::size_t nl = std::min(log->find('\n', at), log->size());
      const std::string_view line(log->data() + at, nl - at);
      if (line.find(text) != std::string_view::npos && line.size() > 27) {
        // "2026-12-19T07:41:11.005498Z"
        std::tm tm{};
        const std::string head(line.substr(0, 19));
        if (strptime(head.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) {
          const auto secs = std::chrono::system_clock::from_time_t(timegm(&tm));
          out.push_back(secs + std::chrono::microseconds(std::atol(std::string(line.substr(20, 6)).c_str())));
        }
      }
      at = nl + 1;
    }
    return out;
  }

 private:
  fs::path home_;
  pid_t pid_ = -1;
};

// Runs A's event loop until done() holds (checked every millisecond).
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return done();
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

TEST(MessengerWindow, EnterToTheLineAtTheOtherProgram) {
  const char* rounds = std::getenv("ZAVC_BENCH_ROUNDS");
  const int lines = rounds ? std::max(1, std::atoi(rounds)) : 30;
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
  zavc::test::TempDir dir;
  zavc::test::ServerProcess server({"--key", (dir.path() / "server.key").string()}, /*quiet=*/true);
  ASSERT_TRUE(server.wait_ready()) << server.text();
  Peer b(dir.path() / "b", server.client_vars());
  ASSERT_TRUE(b.started()) << ZAVLINK_BINARY;
  std::string b_id;
  for (int i = 0; i < 600 && (b_id = b.id()).empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(b_id.empty()) << "B has no ID";

  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  zavc::ui::test::ensure_gui();
  zavc::ui::LoopScope loop;
  zavc::gui::window_test::use_program_home(dir.path() / "a", "a", server);
  std::unique_ptr<zavc::gui::GuiApp> app;
  ASSERT_EQ(zavc::gui::window_test::start_program(app, {1220, 900}), "");
  zavc::ui::MainWindow& w = app->window();
  zavc::ui::MessengerPageFacade& page = *w.messenger();
  ASSERT_TRUE(run_until([&] { return page.messenger_online(); }, 60s));
  Q_EMIT w.open_chat_with(QString::fromStdString(b_id));
  ASSERT_TRUE(run_until([&] { return !page.open_chat_id().isEmpty(); }, 10s));
  w.window().raise();
  w.window().requestActivate();
  run_until([&] { return w.window().isActive(); }, 5s);
  QQuickItem* input = zavc::gui::window_test::shown_item(w.window().contentItem(), "composer_input", 10s);
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();

  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const KeyCode enter = XKeysymToKeycode(x, XK_Return);
  std::vector<double> ms;
  const std::string notice = "уведомление о сообщении";
  for (int i = 0; i <= lines; ++i) {
    const QString text = QStringLiteral("stroka %1").arg(i);
    // The line typed as keys, not timed.
    ASSERT_EQ(std::system(("xdotool type --delay 0 '" + text.toStdString() + "'").c_str()), 0);
    ASSERT_TRUE(run_until([&] { return page.composer_draft() == text; }, 10s)) << page.composer_draft().toStdString();
    const std::size_t before = b.stamps(notice).size();
    const auto t0 = std::chrono::system_clock::now();
    XTestFakeKeyEvent(x, enter, True, 0);
    XTestFakeKeyEvent(x, enter, False, 0);
    XFlush(x);
    std::vector<std::chrono::system_clock::time_point> seen;
    ASSERT_TRUE(run_until(
        [&] {
          seen = b.stamps(notice);
          return seen.size() > before;
        },
        30s))
        << "line " << i << " did not reach B";
    const double took = std::chrono::duration<double, std::milli>(seen[before] - t0).count();
    // The first line opens the chat at B (and asks for A's key): apart.
    if (i == 0) std::printf("первая строка (новый чат у B): %.1f мс\n", took);
    if (i > 0) ms.push_back(took);
    // A pause between lines, as a person types.
    run_until([] { return false; }, 300ms);
  }
  XCloseDisplay(x);
  std::printf("Enter в A → строка у B, %zu строк: медиана %.1f мс, p95 %.1f мс, мин %.1f, макс %.1f\n", ms.size(),
              pct(ms, 0.5), pct(ms, 0.95), pct(ms, 0.0), pct(ms, 1.0));
  zavc::gui::window_test::drop_program(app);
}
