// One more computer added to this computer's calls, in-process, against a
// console host that answers calls by itself: the participant gets its line
// in the tray's menu, and choosing "— завершить звонок" there ends the
// host's call and session and takes the line away.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <filesystem>

#include "app/call_glue.hpp"
#include "app/call_legs.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using window_test::pump_until;

constexpr std::string_view k_end_line = " — завершить звонок";

// The menu's line that ends a leg, or empty.
std::string leg_line() {
  for (const auto& e : mac_tray::menu_entries()) {
    if (e.label.starts_with("☎ ") && e.label.ends_with(k_end_line)) return e.label;
  }
  return {};
}

// The tray's menu is a widget: this program runs a widgets application, as
// the real run does.
void ensure_widgets_app() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    static int argc = 1;
    static char name[] = "call_leg_e2e";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

class CallLegEndToEnd : public e2e::EndToEnd {
 protected:
  void start_gui() override { ensure_widgets_app(); }
};

TEST_F(CallLegEndToEnd, AnAddedParticipantIsEndedFromTheTray) {
  const fs::path viewer_home = home("viewer");
  const std::string host_id = start_console_host(
      home("host"), {.env = {{"ZAVC_AUTO_CALL", "1"}, {"ZAVC_TEST_TONES", "1"}}, .log_level = "info"});
  ASSERT_FALSE(host_id.empty());
  PtyProcess& host = *host_;
  // Typed with spaces: the leg is named by the grant's ID, hyphenated.
  std::string typed = host_id;
  std::ranges::replace(typed, '-', ' ');

  window_test::use_program_home(viewer_home, "viewer", *server_);
  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    ASSERT_EQ(window_test::start_program(app), "");
    std::vector<std::string> notices;
    const std::string added = app::start_outgoing_call(app->context(), app::call_legs(), typed,
                                                       [&notices](std::string line) { notices.push_back(line); });
    ASSERT_EQ(added, "");
    const auto noticed = [&notices](const std::string& tail) {
      return std::ranges::count_if(notices, [&tail](const std::string& n) { return n.ends_with(tail); });
    };
    // Answered by the host: the notice, and a line of its own in the menu,
    // put there by the rebuild the participant's task asks for.
    ASSERT_TRUE(pump_until([&] { return noticed(" в звонке") == 1 && !leg_line().empty(); }, 90s))
        << "notices: " << ::testing::PrintToString(notices) << "\n"
        << host.output();
    // Named by the ID the host's grant carries, not by the typed text,
    // written with spaces as every window writes an ID.
    const std::string line = leg_line();
    std::string spaced_id = host_id;
    std::ranges::replace(spaced_id, '-', ' ');
    EXPECT_EQ(line, "☎ " + spaced_id + " — завершить звонок");
    ASSERT_EQ(app::call_legs().size(), 1u);
    // A participant alone is one session with one call: no bulk lines.
    for (const auto& e : mac_tray::menu_entries()) EXPECT_NE(e.label, "Завершить все звонки");

    // The user picks the line in the tray's own menu.
    const std::size_t host_from = host.size();
    std::unique_ptr<QMenu> menu(mac_tray::build_menu(mac_tray::menu_entries()));
    QAction* end = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->text() == QString::fromStdString(line)) end = a;
    }
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(end->isEnabled());
    end->trigger();
    // The host ends the call it was told of and closes the call's session;
    // the task takes the leg out and the menu loses its line.
    EXPECT_TRUE(pump_until([] { return app::call_legs().size() == 0 && leg_line().empty(); }, 60s))
        << app::call_legs().size() << " legs, menu line: " << leg_line();
    EXPECT_TRUE(host.wait_for_text("Сессия завершена", 30s, host_from)) << host.output().substr(host_from);
    // The host's call ended with the session.
    EXPECT_NE(host.output().find("звонок завершён", host_from), std::string::npos) << host.output().substr(host_from);
    EXPECT_EQ(noticed(": не ответили"), 0);

    // A participant still in the call when the program ends goes with it.
    const std::size_t again_from = host.size();
    ASSERT_EQ(app::start_outgoing_call(app->context(), app::call_legs(), typed,
                                       [&notices](std::string line) { notices.push_back(line); }),
              "");
    ASSERT_TRUE(pump_until([&] { return noticed(" в звонке") == 2 && app::call_legs().size() == 1; }, 90s))
        << host.output().substr(again_from);
    window_test::drop_program(app);
    EXPECT_EQ(app::call_legs().size(), 0u);
    EXPECT_TRUE(host.wait_for_text("Сессия завершена", 30s, again_from)) << host.output().substr(again_from);
  }
}

}  // namespace
}  // namespace zavc::gui
