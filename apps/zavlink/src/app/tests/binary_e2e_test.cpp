// The real executable: exit codes and texts of the one-shot paths.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <string>

#include "app/tests/e2e_fixture.hpp"
#include "main/options.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::gui::e2e {
namespace {

using Run = zavc::test::CommandResult;

Run run_zavlink(const std::string& args, const std::string& home, const std::string& env = "") {
  const std::string command = "env -u ZAVC_TEST_TONES CI=1 HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' " +
                              env + " '" + zavc::test::binary_path(ZAVLINK_BINARY).string() + "' " + args +
                              " 2>&1 </dev/null";
  return zavc::test::run_command(command);
}

// One-shot runs of the program, each its own process; the second case
// starts the server.
class ZavlinkBinary : public ProcessEndToEnd {
 protected:
  ZavlinkBinary() : ProcessEndToEnd({.at_set_up = false}) {}
};

TEST_F(ZavlinkBinary, OneShotPathsAndUsageErrors) {
  const std::string h = dir_.path().string();

  auto help = run_zavlink("--dht --help", h);
  EXPECT_EQ(help.code, 2);
  EXPECT_EQ(help.out,
            std::string(zavc::main::k_dht_note) + "\nПараметры запуска\n\n" + zavc::main::usage_text() + "\n");

  auto unknown = run_zavlink("--Tray", h);
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(unknown.out.starts_with("неизвестный параметр --Tray\n\nzavlink [--console]")) << unknown.out;

  auto bench = run_zavlink("--bench out.txt", h);
  EXPECT_EQ(bench.code, 1);
  EXPECT_NE(bench.out.find("\nОшибка: замеры захвата и аппаратных кодеров — только на Windows\n"), std::string::npos)
      << bench.out;

  // No display: said in Russian, not a crash inside Qt.
  auto window = run_zavlink("", h, "DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=");
  EXPECT_EQ(window.code, 1) << window.out;
  EXPECT_NE(window.out.find("нет графического дисплея — запустите с --console или в сеансе X11\n"), std::string::npos)
      << window.out;

  auto uninstall = run_zavlink("--uninstall --cleanup " + h + "/old", h);
  EXPECT_EQ(uninstall.code, 0);
  EXPECT_FALSE(uninstall.out.empty());
}

TEST_F(ZavlinkBinary, PrintIdAgainstTheLocalServer) {
  const std::string h = dir_.path().string();
  ASSERT_NO_FATAL_FAILURE(start_server());
  // The local server straight over UDP, as the programs of the other tests reach it.
  std::string env = "ZAVC_NO_RELAY=1 ";
  for (const auto& [name, value] : server_->client_vars()) env += name + "=" + value + " ";

  const auto first_asked = std::chrono::steady_clock::now();
  auto first = run_zavlink("--print-id", h, env);
  const auto one_run = std::chrono::steady_clock::now() - first_asked;
  EXPECT_EQ(first.code, 0) << first.out;
  EXPECT_TRUE(std::regex_match(first.out, std::regex("ID [0-9]{3}-[0-9]{3}-[0-9]{3}\n"))) << first.out;
  // The key file made by the first run gives the same ID again.
  auto second = run_zavlink("--print-id", h, env);
  EXPECT_EQ(second.out, first.out);

  // A well-formed key of another server: said at once, not "сервер не ответил" after 20 s.
  std::string other_env = "ZAVC_NO_RELAY=1 ";
  for (const auto& [name, value] : server_->client_vars()) {
    if (name != "ZAVC_SERVER_KEY") other_env += name + "=" + value + " ";
  }
  // The built-in service's key: a valid key, not the local server's.
  other_env += "ZAVC_SERVER_KEY=dfbb4bc08777a590bd7021f031a37f351c6428685a5afe2226d148f0d278dc68";
  const auto asked = std::chrono::steady_clock::now();
  auto other = run_zavlink("--print-id", h, other_env);
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out,
            "ERR ключ сервера не совпадает — по этому адресу другой сервер или задан неверный ZAVC_SERVER_KEY\n");
  // At once: about as long as the answered run above (the program's start
  // under the sanitizers is most of it, seconds on a loaded machine), not
  // the 20 s of waiting for an answer.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, one_run + std::chrono::seconds(10));

  auto bad_key = run_zavlink("--print-id", h, "ZAVC_SERVER_KEY=abc");
  EXPECT_EQ(bad_key.code, 1);
  EXPECT_EQ(bad_key.out,
            "ERR ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры: нечётное число цифр\n");
}

}  // namespace
}  // namespace zavc::gui::e2e
