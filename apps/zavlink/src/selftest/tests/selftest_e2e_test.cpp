// The real zavlink --selftest against a local service server: the whole
// scenario passes with its lines in order, twice with the same IDs, and a
// server that goes away mid-run ends it with one error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "console/tests/pty_process.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::selftest {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

// The longest wait for one run to exit. The two rounds of the first test get this much each.
constexpr auto k_run_limit = 170s;

// A terminal usually ends lines with "\r\n", so carriage returns are dropped: "a\r\nb" gives "a"
// and "b". A last line without a line break is kept.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa", at 0 and 2. `what` must
// not be empty, because the search moves on by its length and would otherwise stay in place for
// good.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Each test gets a fixture of its own, and so a fresh server and fresh folders. Runs started
// within one test share them.
class Selftest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can count on
  // a display and a ready server.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    ASSERT_TRUE(server_.wait_ready()) << server_.text();
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(dir_.path() / "tmp");
  }

  // Starts the program in a terminal with its home and temporary folders inside the test's own.
  // Errors go to a separate file, so they can be checked apart from the step lines.
  std::unique_ptr<PtyProcess> selftest(const std::string& stderr_name) {
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", (dir_.path() / "home").string()},
        {"TMPDIR", (dir_.path() / "tmp").string()},
        {"XDG_DATA_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"ZAVC_TEST_TONES", std::nullopt},
        {"ZAVC_NO_ACK", std::nullopt},
        {"ZAVC_FRAMES", std::nullopt},
        {"ZAVC_NO_RELAY", std::nullopt},
        // The local server's account service does not know the IDs its
        // rendezvous issues, so the account step cannot link a device there.
        {"ZAVC_SELFTEST_ACCOUNT", std::nullopt},
        {"CI", "1"},
        {"ZAVC_LOG", "warn"}};
    // The address, keys and certificate come from the server started by the fixture, so the run
    // talks to that one.
    for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) {
      env[name] = server_.value(name);
    }
    auto p = std::make_unique<PtyProcess>(std::vector<std::string>{ZAVLINK_BINARY, "--selftest"}, std::move(env),
                                          (dir_.path() / stderr_name).string());
    // An ASSERT cannot be used in a function that returns a value, so a failed start is recorded
    // here and the test goes on.
    EXPECT_TRUE(p->started());
    return p;
  }

  // Declared before the server, whose arguments use this path. Members are destroyed in reverse
  // order, so the folder also outlives the server object.
  zavc::test::TempDir dir_;
  zavc::test::ServerProcess server_{
      {"--key", (dir_.path() / "server.key").string(), "--ca-out", (dir_.path() / "ca.pem").string()},
      /*quiet=*/true};
};

// The step lines in the order a passing run prints them; the host's
// request lines and the viewer's code lines come in between as pairing happens.
const std::vector<std::string> k_order = {
    "[хост] ID ",
    "[клиент] ID ",
    "[1/4] через сервер: сопряжение ",
    "      сессия открыта за ",
    "[2/4] по IP: ",
    "      видео: H.264 через ",
    "      частота кадров: «Экономно» ",
    "      файлы 0.13: ",
    "      звук: звук компьютера (тон 440 Гц) у клиента",
    "      владелец за мышью: ",
    "      сеанс: мониторов ",
    "      клиент без H.264: кадров JPEG за 1,5 с — ",
    "      сеанс «только файлы»: права — только файлы",
    "      управление по просьбе 0.21: ",
    "      звонок 0.18: ",
    "      показ своего экрана в звонке 0.22.2: ",
    "[3/4] локальная сеть",
    "[4/4] код запасного режима",
    "      сообщения 0.19: «служебные» ник и имя запрещены",
    "      «в сети» 0.24: виден за ",
    "      секреты: ",
    "САМОПРОВЕРКА ПРОЙДЕНА за ",
};

// Taking out the lines that come at varying moments leaves the two ID lines at the front, where
// the test looks for them by position.
std::vector<std::string> steps_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.starts_with("[хост] запрос от ") || l.starts_with("[клиент] код ")) continue;
    out.push_back(l);
  }
  return out;
}

// Both rounds use the same home folder and the same server, so the IDs of the second run have to
// match those of the first.
TEST_F(Selftest, PassesTwiceWithTheSameIds) {
  std::string ids[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto started = std::chrono::steady_clock::now();
    auto p = selftest(fmt::format("stderr-{}.txt", round));
    const int code = p->wait_exit(k_run_limit);
    const std::string out = p->output();
    const std::string err = read_text(dir_.path() / fmt::format("stderr-{}.txt", round));
    ASSERT_EQ(code, 0) << out << "\n--- stderr ---\n" << err;
    RecordProperty(
        fmt::format("seconds_{}", round),
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()));
    // These are the words that sanitizer reports carry; a build without sanitizers passes here
    // trivially.
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;

    const auto steps = steps_of(lines_of(out));
    // The expected prefixes are looked for from the last match onwards. Extra lines in between are
    // passed over, but a step that comes too early is missed and reported. Once the loop is
    // through, at least as many lines as prefixes exist, so steps[0] and steps[1] can be read.
    std::size_t at = 0;
    for (const auto& want : k_order) {
      while (at < steps.size() && !steps[at].starts_with(want)) ++at;
      ASSERT_LT(at, steps.size()) << "missing or out of order: " << want << "\n" << out;
    }
    EXPECT_TRUE(std::regex_match(steps.front(), std::regex(R"(\[хост\] ID \d{3}-\d{3}-\d{3} \(\d+ мс\))")))
        << steps.front();
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[хост\] запрос от \d{3}-\d{3}-\d{3} \(Server\), код )"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[клиент\] код \d\d \d\d \d\d)"))) << out;
    // Cuts off the timing, which differs between runs: "[хост] ID 004-820-130 (12 мс)" becomes
    // "[хост] ID 004-820-130". With no " (" in the line, the whole line is kept.
    ids[round] = steps[0].substr(0, steps[0].find(" (")) + "|" + steps[1].substr(0, steps[1].find(" ("));
  }
  EXPECT_EQ(ids[0], ids[1]);
}

TEST_F(Selftest, ServerGoneAfterTheIdsEndsWithOneError) {
  auto p = selftest("stderr.txt");
  ASSERT_TRUE(p->wait_for_text("[клиент] ID ", 90s)) << p->output();
  // SIGKILL cannot be caught, so the server gets no chance to close its connections in an orderly
  // way.
  server_.stop(SIGKILL);
  const int code = p->wait_exit(k_run_limit);
  const std::string err = read_text(dir_.path() / "stderr.txt");
  EXPECT_EQ(code, 1) << p->output() << "\n--- stderr ---\n" << err;
  // The leading line break restricts the count to reports that start a line.
  EXPECT_EQ(count_of(err, "\nОшибка: "), 1u) << err;
  EXPECT_EQ(p->output().find("САМОПРОВЕРКА ПРОЙДЕНА"), std::string::npos) << p->output();
}

}  // namespace
}  // namespace zavc::selftest
