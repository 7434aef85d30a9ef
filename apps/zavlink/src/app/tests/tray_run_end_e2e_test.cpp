// The real windowed program under the test's X server: with settings.txt
// saying tray=0 the title bar's close ends the run, and SIGTERM ends it as
// "Выйти" does; both leave through the ordered shutdown with exit code 0,
// and nothing the run still had for its windows is thrown away on the way
// out, also when it ends in the middle of a call.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "settings/settings.hpp"
#include "x_server.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

// What the UI's post logs for a task it drops: an ordered end drops none.
constexpr const char* k_dropped = "цикл событий интерфейса не запущен";

class RunEndEndToEnd : public EndToEnd {
 protected:
  // The program runs as processes only: this one needs no windows of its own.
  void start_gui() override {}

  // The program started with `settings` in its data folder, once its window
  // is up; `extra` adds to its variables.
  std::unique_ptr<PtyProcess> start(const std::string& name, const zavc::settings::Settings& settings,
                                    const console::testing::ProcessEnv& extra = {}) {
    home_ = dir_.path() / name;
    auto env = program_env(home_, name);
    for (const auto& [k, v] : extra) env[k] = v;
    EXPECT_TRUE(zavc::settings::save_settings(settings, data_dir()));
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
    EXPECT_TRUE(zavc::test::wait_until(
        [&] {
          windows_ = zavc::test::find_windows("", "^Zavlink$", p->pid());
          return !windows_.empty();
        },
        60s))
        << p->output();
    return p;
  }
  fs::path data_dir() const { return data_of(home_); }
  std::string log() const { return read_text(data_dir() / "zavlink.log"); }

  fs::path home_;
  std::vector<unsigned long> windows_;
};

TEST_F(RunEndEndToEnd, ClosingWithoutTrayAndStopSignalEndTheRun) {
  zavc::settings::Settings no_tray;
  no_tray.tray = false;
  auto closing = start("closing", no_tray);
  ASSERT_FALSE(windows_.empty());
  zavc::test::close_by_title_bar("", windows_.front());
  EXPECT_EQ(closing->wait_exit(120s), 0) << closing->output() << log();
  EXPECT_NE(log().find("выход"), std::string::npos) << log();
  EXPECT_EQ(log().find(k_dropped), std::string::npos) << log();
  // What the run read stays as written: closing saves nothing.
  EXPECT_FALSE(zavc::settings::load_settings(data_dir()).tray);

  auto stopped = start("stopped", zavc::settings::Settings{});
  ASSERT_FALSE(windows_.empty());
  stopped->signal(SIGTERM);
  EXPECT_EQ(stopped->wait_exit(120s), 0) << stopped->output() << log();
  EXPECT_NE(log().find("сигнал завершения"), std::string::npos) << log();
  EXPECT_EQ(log().find(k_dropped), std::string::npos) << log();
}

// SIGTERM in the middle of a call to a console host: the call, its session
// and the network stop while the window's loop still runs, so none of what
// they tell the windows on their way out is dropped, and the host is told.
TEST_F(RunEndEndToEnd, AStopSignalMidCallDropsNothingForTheWindows) {
  auto host = console_host(
      dir_.path() / "host",
      {.computer = "host", .env = {{"ZAVC_AUTO_CALL", "1"}, {"ZAVC_TEST_TONES", "1"}}, .log_level = "info"});
  const std::string host_id = wait_for_id(*host);
  ASSERT_FALSE(host_id.empty());

  auto caller = start("caller", zavc::settings::Settings{}, {{"ZAVC_TEST_CALL", host_id}, {"ZAVC_TEST_TONES", "1"}});
  ASSERT_FALSE(windows_.empty());
  // The call is up with its sound on both ends.
  const std::regex in_call("звонок в главном окне.*new=.?звонок в окне сеанса");
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        const std::string text = log();
        return std::regex_search(text, in_call) && text.find("в звонке legs=1") != std::string::npos;
      },
      150s))
      << log() << host->output();
  ASSERT_TRUE(host->wait_for_text("звонок начался", 30s)) << host->output();
  const std::size_t host_from = host->size();

  caller->signal(SIGTERM);
  EXPECT_EQ(caller->wait_exit(120s), 0) << caller->output() << log();
  const std::string text = log();
  EXPECT_NE(text.find("сигнал завершения"), std::string::npos) << text;
  EXPECT_EQ(text.find(k_dropped), std::string::npos) << text;
  EXPECT_TRUE(host->wait_for_text("Сессия завершена", 30s, host_from)) << host->output().substr(host_from);
  host->signal(SIGINT);
  host->wait_exit(20s);
}

}  // namespace
}  // namespace zavc::gui::e2e
