// The real zavlink --selftest against a local service server: the whole
// scenario passes with its lines in order, twice with the same IDs, also on
// two monitors, and a server that goes away mid-run ends it with one error.
// In this process, with stand-ins for the host's person: a server without
// messages, a host asked only once and a refused file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "selftest/checks.hpp"
#include "selftest/run.hpp"
#include "selftest/setup.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
// Last: Xlib's macros stay out of the headers above.
#include "x11_fixture.hpp"

namespace zavc::selftest {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using gui::e2e::read_text;
using namespace std::chrono_literals;

constexpr auto k_run_limit = 170s;

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The variables a run reads, as every run here sets them.
std::map<std::string, std::optional<std::string>> run_env(const std::filesystem::path& dir,
                                                          const zavc::test::ServerProcess& server) {
  std::map<std::string, std::optional<std::string>> env = {{"HOME", (dir / "home").string()},
                                                           {"TMPDIR", (dir / "tmp").string()},
                                                           {"XDG_DATA_HOME", std::nullopt},
                                                           {"XDG_CONFIG_HOME", std::nullopt},
                                                           {"ZAVC_TEST_TONES", std::nullopt},
                                                           {"ZAVC_NO_ACK", std::nullopt},
                                                           {"ZAVC_FRAMES", std::nullopt},
                                                           {"ZAVC_NO_RELAY", std::nullopt},
                                                           {"ZAVC_SELFTEST_ACCOUNT", "1"},
                                                           {"ZAVC_SELFTEST_PASSWORD", std::nullopt},
                                                           {"CI", "1"},
                                                           {"ZAVC_LOG", "warn"}};
  for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) {
    env[name] = server.value(name);
  }
  return env;
}

// Sets variables of this process for a run here; the old values come back.
class ProcessEnv {
 public:
  explicit ProcessEnv(const std::map<std::string, std::optional<std::string>>& env) {
    for (const auto& [name, value] : env) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ProcessEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  ProcessEnv(const ProcessEnv&) = delete;
  ProcessEnv& operator=(const ProcessEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class Selftest : public gui::e2e::EndToEnd {
 protected:
  // Each case starts the server, one with switches of its own; a run takes
  // the server's certificate for its account step.
  Selftest() : EndToEnd({.ca_out = true, .at_set_up = false}) {}

  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    home("home");
    home("tmp");
  }
  // The scenario runs as a process of the program or here without windows.
  void start_gui() override {}

  std::unique_ptr<PtyProcess> selftest(const std::string& stderr_name) {
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--selftest"},
        run_env(dir_.path(), *server_), (dir_.path() / stderr_name).string());
    EXPECT_TRUE(p->started());
    return p;
  }

  // A whole run of the program: its exit code, standard output and error.
  struct Finished {
    int code = -1;
    std::string out, err;
  };
  Finished run_binary(const std::string& stderr_name) {
    auto p = selftest(stderr_name);
    Finished f;
    f.code = p->wait_exit(k_run_limit);
    f.out = p->output();
    f.err = read_text(dir_.path() / stderr_name);
    return f;
  }

  // The scenario in this process with a test's stand-ins: its verdict and
  // the step lines it printed. The account step is left out here.
  struct HereResult {
    Result<void> verdict;
    std::string out;
  };
  HereResult run_here(selftest::Setup setup) {
    auto env = run_env(dir_.path(), *server_);
    env["ZAVC_SELFTEST_ACCOUNT"] = std::nullopt;
    ProcessEnv set(env);
    ::testing::internal::CaptureStdout();
    auto runtime = selftest::selftest_runtime();
    auto verdict = core::block_on(runtime->executor(), run(std::move(setup)));
    runtime->shutdown();
    return {std::move(verdict), ::testing::internal::GetCapturedStdout()};
  }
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
    "      клиент без H.264: кадров JPEG за 3 с — ",
    "      сеанс «только файлы»: права — только файлы",
    "      управление по просьбе 0.21: ",
    "      звонок 0.18: ",
    "      показ своего экрана в звонке 0.22.2: ",
    "[3/4] локальная сеть",
    "[4/4] код запасного режима",
    "      сообщения 0.19: «служебные» ник и имя запрещены",
    "      «в сети» 0.24: виден за ",
    "      аккаунт: регистрация, привязка устройства, книга (шифр, слияние), удаление — ",
    "      секреты: ",
    "САМОПРОВЕРКА ПРОЙДЕНА за ",
};

std::vector<std::string> steps_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.starts_with("[хост] запрос от ") || l.starts_with("[клиент] код ")) continue;
    out.push_back(l);
  }
  return out;
}

// The lines of a passing run, in order; "" when they all are there.
std::string order_problem(const std::vector<std::string>& steps) {
  std::size_t at = 0;
  for (const auto& want : k_order) {
    while (at < steps.size() && !steps[at].starts_with(want)) ++at;
    if (at == steps.size()) return "missing or out of order: " + want;
  }
  return "";
}

std::string line_starting(const std::vector<std::string>& lines, std::string_view start) {
  for (const auto& l : lines) {
    if (l.starts_with(start)) return l;
  }
  return "";
}

void expect_no_sanitizer_report(const std::string& err) {
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
}

TEST_F(Selftest, PassesTwiceWithTheSameIds) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  std::string ids[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto started = std::chrono::steady_clock::now();
    auto run = run_binary(fmt::format("stderr-{}.txt", round));
    ASSERT_EQ(run.code, 0) << run.out << "\n--- stderr ---\n" << run.err;
    RecordProperty(
        fmt::format("seconds_{}", round),
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()));
    expect_no_sanitizer_report(run.err);

    const auto steps = steps_of(lines_of(run.out));
    ASSERT_EQ(order_problem(steps), "") << run.out;
    EXPECT_TRUE(std::regex_match(steps.front(), std::regex(R"(\[хост\] ID \d{3}-\d{3}-\d{3} \(\d+ мс\))")))
        << steps.front();
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\[хост\] запрос от \d{3}-\d{3}-\d{3} \(Server\), код )")))
        << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\[клиент\] код \d\d \d\d \d\d)"))) << run.out;
    // One monitor: no switch.
    EXPECT_TRUE(
        line_starting(steps, "      сеанс: мониторов 1, права «управление», «буфер обмена», «файлы»; чат").size() > 0)
        << run.out;
    ids[round] = steps[0].substr(0, steps[0].find(" (")) + "|" + steps[1].substr(0, steps[1].find(" ("));
  }
  EXPECT_EQ(ids[0], ids[1]);
}

// On a display of its own with two monitors the session check switches the
// monitor and the quality. Both are 16:9, as the call check's fitted
// picture expects of the monitor it shows.
TEST_F(Selftest, TwoMonitorsAreSwitched) {
  ASSERT_TRUE(zavc::test::use_private_display());
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "*Left", "960/254x540/143+0+0", "screen"}), 0);
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "Right", "960/254x540/143+960+0", "none"}), 0);
  ASSERT_NO_FATAL_FAILURE(start_server());
  auto run = run_binary("stderr.txt");
  ASSERT_EQ(run.code, 0) << run.out << "\n--- stderr ---\n" << run.err;
  expect_no_sanitizer_report(run.err);
  const auto steps = steps_of(lines_of(run.out));
  EXPECT_EQ(order_problem(steps), "") << run.out;
  const std::string session = line_starting(steps, "      сеанс: мониторов ");
  EXPECT_TRUE(
      session.starts_with("      сеанс: мониторов 2, права «управление», «буфер обмена», «файлы», "
                          "переключение монитора и качества — работает; "))
      << run.out;
}

TEST_F(Selftest, ServerGoneAfterTheIdsEndsWithOneError) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  auto p = selftest("stderr.txt");
  ASSERT_TRUE(p->wait_for_text("[клиент] ID ", 90s)) << p->output();
  server_->stop(SIGKILL);
  const int code = p->wait_exit(k_run_limit);
  const std::string err = read_text(dir_.path() / "stderr.txt");
  EXPECT_EQ(code, 1) << p->output() << "\n--- stderr ---\n" << err;
  EXPECT_EQ(count_of(err, "\nОшибка: "), 1u) << err;
  EXPECT_EQ(p->output().find("САМОПРОВЕРКА ПРОЙДЕНА"), std::string::npos) << p->output();
}

// A server without messages: their skip line, and the run goes on to the
// steps after it; a host whose person was asked about one request only
// ends the run with that in place of the final line.
TEST_F(Selftest, MessagesLeftOutAreSkippedAndOneQuestionFails) {
  ASSERT_NO_FATAL_FAILURE(start_server({"--without", "mail/1"}));
  selftest::Setup setup;
  auto requests = std::make_shared<std::atomic<int>>(0);
  setup.host_asks = [requests] { return requests->fetch_add(1) == 0; };
  auto run = run_here(std::move(setup));
  ASSERT_FALSE(run.verdict.has_value()) << run.out;
  EXPECT_EQ(run.verdict.error().full(), "хост не спрашивал человека") << run.out;
  EXPECT_GT(requests->load(), 1);
  const auto lines = lines_of(run.out);
  EXPECT_EQ(count_of(run.out, "[хост] запрос от "), 1u) << run.out;
  std::size_t at = 0;
  for (const char* want : {"[4/4] код запасного режима", "      сообщения 0.19: сервер их пока не умеет — пропущено",
                           "      «в сети» 0.24: виден за ", "      секреты: "}) {
    while (at < lines.size() && !lines[at].starts_with(want)) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("САМОПРОВЕРКА ПРОЙДЕНА"), std::string::npos) << run.out;
}

// The host's person refuses files: the 700 KB file of the session check
// ends the run with the refusal.
TEST_F(Selftest, RefusedFileEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  selftest::Setup setup;
  setup.host_files = [](host::FilesQuestion q) { q.reply.send(host::FilesAnswer{false, false}); };
  auto run = run_here(std::move(setup));
  ASSERT_FALSE(run.verdict.has_value()) << run.out;
  const std::string text = run.verdict.error().full();
  EXPECT_TRUE(text.starts_with("файл не принят: ") && text.size() > std::string("файл не принят: ").size()) << text;
  EXPECT_EQ(run.out.find("      сеанс: мониторов"), std::string::npos) << run.out;
}

// The presence check wants a host that hides to read «был(а) недавно»: it
// passes against the server as it answers, and fails against one that
// reads every hidden device as seen long ago.
TEST_F(Selftest, ThePresenceCheckWantsAHiddenHostSeenRecently) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  core::Runtime rt{2};
  std::vector<std::shared_ptr<net::NetNode>> nodes;
  const auto start_node = [&] {
    auto config = zavc::test::loopback_node(zavc::test::server_config(*server_));
    config.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    auto node = core::block_on(rt.executor(), net::client::start(config));
    ASSERT_TRUE(node) << node.error().full();
    nodes.push_back(std::make_shared<net::NetNode>(std::move(*node)));
    ASSERT_TRUE(zavc::test::wait_until([&] { return nodes.back()->my_id().has_value(); }, 30s));
  };
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(start_node());
  Context cx;
  cx.ex = rt.executor();
  cx.host_node = nodes[0];
  cx.viewer_node = nodes[1];
  cx.host_id = nodes[0]->my_id()->value();
  cx.viewer_id = nodes[1]->my_id()->value();
  ::testing::internal::CaptureStdout();
  auto passed = core::block_on(rt.executor(), check_presence(cx));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(passed) << passed.error().full();
  EXPECT_NE(out.find("«Никто» → «недавно»"), std::string::npos) << out;

  // The service takes new rules with its next connection.
  ASSERT_TRUE(server_->command("fault rdv:hidden-long-ago"));
  ASSERT_NO_FATAL_FAILURE(start_node());
  ::testing::internal::CaptureStdout();
  auto failed = core::block_on(rt.executor(), check_presence(cx));
  const std::string none = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed) << none;
  EXPECT_EQ(failed.error().full(), "не дождались: «был(а) недавно» у скрытого");
  EXPECT_EQ(none.find("«Никто» → «недавно»"), std::string::npos) << none;
  // The host hid itself for the check: visible again for the next case.
  net::presence::spawn_sync(nodes[0]->client, 0, {});
  for (auto& n : nodes) core::block_on(rt.executor(), net::client::close(*n));
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::selftest
