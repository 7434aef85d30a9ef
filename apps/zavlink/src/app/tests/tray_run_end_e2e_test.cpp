// The real windowed program under the test's X server: with settings.txt
// saying tray=0 the title bar's close ends the run, and SIGTERM ends it as
// "Выйти" does; both leave through the ordered shutdown with exit code 0.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "settings/settings.hpp"
#include "x_server.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

class RunEndEndToEnd : public EndToEnd {
 protected:
  // The program runs as processes only: this one needs no windows of its own.
  void start_gui() override {}

  // The program started with `settings` in its data folder, once its window is up.
  std::unique_ptr<PtyProcess> start(const std::string& name, const zavc::settings::Settings& settings) {
    home_ = dir_.path() / name;
    auto env = program_env(home_, name);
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
  // What the run read stays as written: closing saves nothing.
  EXPECT_FALSE(zavc::settings::load_settings(data_dir()).tray);

  auto stopped = start("stopped", zavc::settings::Settings{});
  ASSERT_FALSE(windows_.empty());
  stopped->signal(SIGTERM);
  EXPECT_EQ(stopped->wait_exit(120s), 0) << stopped->output() << log();
  EXPECT_NE(log().find("сигнал завершения"), std::string::npos) << log();
}

}  // namespace
}  // namespace zavc::gui::e2e
