// "Позвонить" on a contact card of the windowed program, in-process, with
// the home page left on remote control: a console host that answers calls
// by itself is called, not controlled.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <regex>

#include "app/areas.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

TEST(ContactCallEndToEnd, CallOnAContactCardRingsTheHost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for the host (scripts/test-env.sh)";
  zavc::test::TempDir dir;
  zavc::test::ServerProcess server({"--key", (dir.path() / "server.key").string()}, /*quiet=*/true);
  ASSERT_TRUE(server.wait_ready()) << server.text();
  ui::test::ensure_gui();
  const fs::path host_home = dir.path() / "host";
  const fs::path caller_home = dir.path() / "caller";
  fs::create_directories(host_home);
  fs::create_directories(caller_home);

  auto host_env = console::testing::zavlink_env(host_home, "host");
  host_env["ZAVC_AUTO_ALLOW"] = "1";
  host_env["ZAVC_AUTO_CALL"] = "1";
  for (auto& [k, v] : server.client_vars()) host_env[k] = v;
  PtyProcess host({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, host_env);
  // Reached by its ID through the server: no fixed port to share with other tests.
  const auto host_id = host.wait_for(std::regex(R"(Ваш ID:  (\d{3}-\d{3}-\d{3}))"), 60s);
  ASSERT_TRUE(host_id) << host.output();

  window_test::use_program_home(caller_home, "caller", server);
  std::unique_ptr<GuiApp> app;
  ui::LoopScope loop;
  ASSERT_EQ(window_test::start_program(app, {1280, 900}), "");
  ui::MainWindow& w = app->window();
  ui::UiState& call = w.ui_state();
  ASSERT_EQ(w.connect_purpose(), ui::ConnectPurpose::Control);

  Q_EMIT w.new_contact_dialog()->add_contact(QString::fromStdString(host_id->first), QStringLiteral("Хост"));
  ASSERT_TRUE(pump_until([&] { return w.contacts()->contacts().size() == 1; }, 10s));
  w.select_page(ui::Page::Contacts);
  QQuickItem* cards = window_test::shown_item(w.window().contentItem(), QStringLiteral("contact_cards"), 10s);
  ASSERT_NE(cards, nullptr);
  QQuickItem* button = window_test::shown_item(cards, QStringLiteral("call_button"), 10s);
  ASSERT_NE(button, nullptr);
  // A click while the page still moves into place can miss; one that
  // lands turns the purpose to a call at once.
  ASSERT_TRUE(pump_until(
      [&] {
        if (w.connect_purpose() != ui::ConnectPurpose::Call) window_test::click_item(w.window(), button);
        return w.connect_purpose() == ui::ConnectPurpose::Call;
      },
      10s));
  EXPECT_EQ(w.current_page(), ui::Page::Home);
  EXPECT_TRUE(pump_until([&] { return call.call_phase() != ui::CallPhase::None; }, 10s)) << "no call was started";
  const bool connected = pump_until(
      [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s);
  EXPECT_TRUE(connected) << "phase " << static_cast<int>(call.call_phase()) << " " << call.link_status().toStdString()
                         << " " << w.connect_error_text().toStdString() << "\n"
                         << host.output();
  if (connected) {
    const std::size_t host_from = host.size();
    QQuickItem* hang_up = window_test::shown_item(w.window().contentItem(), "end_button", 30s, [](QQuickItem* i) {
      return i->property("label").toString() == QStringLiteral("Завершить");
    });
    ASSERT_NE(hang_up, nullptr);
    window_test::click_item(w.window(), hang_up);
    EXPECT_TRUE(host.wait_for_text("Сессия завершена", 30s, host_from)) << host.output().substr(host_from);
  }
  window_test::drop_program(app);
}

}  // namespace
}  // namespace zavc::gui
