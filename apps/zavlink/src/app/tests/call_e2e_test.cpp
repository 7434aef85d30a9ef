// A call from the windowed program, in-process, to a console host that
// answers calls by itself and plays its test tones: the call view rings,
// connects, carries a chat line typed with Enter to the host and
// "Завершить" idles it and ends the host's session. And a call with one
// more computer added to it: hanging up ends that computer's call too.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <csignal>

#include "app/call_glue.hpp"
#include "app/call_legs.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "app/areas.hpp"
#include "zavc/account/forms.hpp"
#include "ui/calls/call_ui.hpp"
#include "ui/calls/logic.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "ui/session_window/session_windows.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

// Console hosts that answer calls by themselves, and this process as the
// windowed caller.
class CallEndToEnd : public e2e::EndToEnd {
 protected:
  static e2e::ConsoleHost answering(const char* computer, std::vector<std::string> args = {"--no-lan"},
                                    const char* log_level = "info") {
    return {computer, {{"ZAVC_AUTO_CALL", "1"}, {"ZAVC_TEST_TONES", "1"}}, std::move(args), log_level};
  }
};

TEST_F(CallEndToEnd, RingsConnectsChatsAndHangsUp) {
  const fs::path viewer_home = home("viewer");
  // The host logs to its terminal at "info": when it ends a session at once,
  // the failure's output says why.
  ASSERT_FALSE(start_console_host(home("host"), answering("host", {"--ip", "--no-lan"})).empty());
  PtyProcess& host = *host_;
  // Called by address: the port its IP listener took, as its status line says.
  const auto ip_port = host.wait_for(std::regex(R"(Приём по IP: порт (\d+)\.)"), 10s);
  ASSERT_TRUE(ip_port) << host.output();
  const QString address = QString::fromStdString("127.0.0.1:" + ip_port->first);

  window_test::use_program_home(viewer_home, "viewer", *server_);

  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    main::LaunchOptions options;
    options.lan = false;
    // The switches of the environment, as a fresh process of the program reads them.
    options.hooks = zavc::core::TestHooks::from_env();
    // The session windows, held weakly: the run owns its areas and ends them.
    area::Controllers areas = app::window_areas();
    std::weak_ptr<ui::session_window::SessionWindows> session_list;
    for (const auto& a : areas) {
      if (auto s = std::dynamic_pointer_cast<ui::session_window::SessionWindows>(a)) session_list = s;
    }
    auto started = GuiApp::start(options, std::move(areas));
    ASSERT_TRUE(started) << started.error().full();
    app = std::move(*started);
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    w.window().resize(1280, 860);
    w.window().show();
    ASSERT_TRUE(pump_until([&] { return w.server_state() == ui::ServerState::Ready; }, 30s));

    w.set_connect_text(address);
    w.set_purpose_call(true);
    ASSERT_EQ(w.connect_purpose(), ui::ConnectPurpose::Call);
    w.start_connect();
    // The call view rings at once, under the typed address.
    EXPECT_EQ(call.call_phase(), ui::CallPhase::Calling);
    EXPECT_EQ(call.peer_name(), address);
    EXPECT_EQ(call.peer_initials(), QStringLiteral("IP"));
    EXPECT_TRUE(w.call_view_shown());
    QQuickItem* view = w.window().contentItem();
    // The header's button: "Отменить вызов" while it rings, "Завершить" once up.
    const auto end_button = [&](const char* label) {
      return window_test::shown_item(view, "end_button", 30s, [label](QQuickItem* i) {
        return i->property("label").toString() == QString::fromUtf8(label);
      });
    };
    EXPECT_NE(end_button("Отменить вызов"), nullptr);
    QQuickItem* timer = window_test::shown_item(view, "timer", 10s);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->property("text").toString().startsWith(QStringLiteral("вызов 00:00:0")))
        << timer->property("text").toString().toStdString();
    ui::test::save_shot(QStringLiteral("call-e2e-ringing"), w.window().grabWindow());

    const bool connected = pump_until(
        [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s);
    ASSERT_TRUE(connected) << "phase " << static_cast<int>(call.call_phase()) << " " << call.link_status().toStdString()
                           << " " << w.connect_error_text().toStdString() << "\n"
                           << host.output();
    EXPECT_TRUE(call.link_indicator());
    // The host is a participant of the viewer's call, and the header has the
    // route and a running clock though the call's session window is hidden.
    EXPECT_TRUE(pump_until([&] { return call.participants().size() > 0; }, 30s)) << host.output();
    EXPECT_TRUE(pump_until([&] { return call.route_text() != "соединение…" && call.call_seconds() >= 2; }, 30s))
        << call.route_text().toStdString() << " " << call.call_seconds();
    QQuickItem* hang_up = end_button("Завершить");
    ASSERT_NE(hang_up, nullptr);
    // The status pill turns green.
    QQuickItem* pill = window_test::shown_item(view, "pill", 10s);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("color").value<QColor>(), QColor(0x12, 0x24, 0x1A));
    // The host's test tone: the peer speaks and the pill's level bars move.
    EXPECT_TRUE(pump_until([&] { return call.peer_speaking(); }, 30s)) << host.output();
    EXPECT_GE(window_test::bar_shapes_seen(w.window().contentItem(), 20s), 4U) << "the level bars stood still";
    ui::test::save_shot(QStringLiteral("call-e2e-connected"), w.window().grabWindow());

    // The call's own session window, shown by itself: the
    // call card with the host in it, and the sound pop-up of its toolbar.
    auto sessions = session_list.lock();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->keys().size(), 1u);
    const std::uint64_t key = sessions->keys().front();
    ui::SessionWindowFacade& sw = *sessions->facade(key);
    EXPECT_TRUE(sw.call_panel_shown());
    EXPECT_EQ(sw.call_state(), ui::CallStatus::Running);
    EXPECT_TRUE(pump_until([&] { return sw.call_participants().size() > 0; }, 30s));
    // From the tray's list the call comes back in the main window; its own
    // window stays hidden until it is shown itself.
    sessions->reopen_session_window(key);
    EXPECT_FALSE(sessions->window(key)->window().isVisible());
    EXPECT_EQ(w.current_page(), ui::Page::Home);
    sessions->find(key)->show_again();
    QQuickWindow& qw = sessions->window(key)->window();
    ASSERT_TRUE(pump_until([&] { return qw.isExposed(); }, 30s));
    QQuickItem* card = window_test::shown_item(qw.contentItem(), QStringLiteral("call_card"), 30s);
    ASSERT_NE(card, nullptr);
    QQuickItem* sound = window_test::shown_item(qw.contentItem(), QStringLiteral("sound_settings_button"), 30s);
    ASSERT_NE(sound, nullptr);
    window_test::click_item(qw, sound);
    QObject* panel = nullptr;
    EXPECT_TRUE(pump_until(
        [&] {
          panel = qw.contentItem()->findChild<QObject*>(QStringLiteral("sound_panel"));
          return panel && panel->property("opened").toBool();
        },
        30s));
    ui::test::save_shot(QStringLiteral("call-e2e-session-card"), qw.grabWindow());
    sessions.reset();

    // A line typed in the chat and sent with Enter prints on the host; the
    // main window takes the keys back from the session window.
    w.window().raise();
    w.window().requestActivate();
    QQuickItem* composer = window_test::shown_item(view, "composer", 10s);
    ASSERT_NE(composer, nullptr);
    QQuickItem* input = window_test::shown_item(composer, "input", 10s);
    ASSERT_NE(input, nullptr);
    window_test::click_item(w.window(), input);
    ASSERT_TRUE(pump_until([&] { return input->hasActiveFocus(); }, 10s));
    for (const QChar c : QStringLiteral("  привет с вызова  ")) {
      QTest::sendKeyEvent(QTest::Click, &w.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(&w.window(), Qt::Key_Return);
    EXPECT_TRUE(host.wait_for(std::regex("✉.*привет с вызова"), 30s)) << host.output();
    bool own_line = false;
    for (const auto& r : call.call_messages().rows())
      own_line = own_line || (r.outgoing && r.text == "привет с вызова");
    EXPECT_TRUE(own_line);

    // "Завершить": the call view goes and the connect card is idle again;
    // the host's session ends.
    const std::size_t host_from = host.size();
    window_test::click_item(w.window(), hang_up);
    EXPECT_TRUE(pump_until(
        [&] { return call.call_phase() == ui::CallPhase::None && w.connect_phase() == ui::ConnectPhase::Idle; }, 30s))
        << static_cast<int>(call.call_phase()) << " " << static_cast<int>(w.connect_phase());
    EXPECT_FALSE(w.call_view_shown());
    EXPECT_TRUE(host.wait_for_text("Сессия завершена", 30s, host_from)) << host.output().substr(host_from);
    window_test::drop_program(app);
  }
}

// A call answered by B, one more host C added to it from the call; this side
// hangs up in the call view: C's call ends with it rather than going on with
// microphones open on both ends.
TEST_F(CallEndToEnd, HangingUpEndsTheCallOfSomeoneAddedToIt) {
  // Both start at once, and wait for their IDs together.
  auto b = console_host(home("boris"), answering("boris"));
  auto c = console_host(home("clara"), answering("clara"));
  const std::string b_id = wait_for_id(*b);
  ASSERT_FALSE(b_id.empty());
  const std::string c_id = wait_for_id(*c);
  ASSERT_FALSE(c_id.empty());

  window_test::use_program_home(dir_.path() / "anna", "anna", *server_);
  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    ASSERT_EQ(window_test::start_program(app, QSize(1280, 860)), "");
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    w.set_connect_text(QString::fromStdString(b_id));
    w.set_purpose_call(true);
    w.start_connect();
    ASSERT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::InCall; }, 90s))
        << w.connect_error_text().toStdString() << "\n"
        << b->output();

    std::vector<std::string> notices;
    ASSERT_EQ(app::start_outgoing_call(app->context(), app::call_legs(), c_id,
                                       [&notices](std::string n) { notices.push_back(n); }),
              "");
    ASSERT_TRUE(pump_until(
        [&] {
          return app::call_legs().size() == 1 &&
                 std::ranges::any_of(notices, [](const std::string& n) { return n.ends_with(" в звонке"); });
        },
        90s))
        << ::testing::PrintToString(notices) << "\n"
        << c->output();

    const std::size_t b_from = b->size();
    const std::size_t c_from = c->size();
    QQuickItem* hang_up = window_test::shown_item(w.window().contentItem(), "end_button", 30s, [](QQuickItem* i) {
      return i->property("label").toString() == QStringLiteral("Завершить");
    });
    ASSERT_NE(hang_up, nullptr);
    window_test::click_item(w.window(), hang_up);
    EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 30s));
    EXPECT_TRUE(b->wait_for_text("Сессия завершена", 30s, b_from)) << b->output().substr(b_from);
    // C is told: its call and session end, and the added leg is gone here.
    EXPECT_TRUE(pump_until([] { return app::call_legs().size() == 0; }, 30s)) << app::call_legs().size() << " legs";
    EXPECT_TRUE(c->wait_for_text("Сессия завершена", 30s, c_from)) << c->output().substr(c_from);
    EXPECT_NE(c->output().find("звонок завершён", c_from), std::string::npos) << c->output().substr(c_from);
    window_test::drop_program(app);
  }
}

// A call answered by a console host that then quits: the call view goes and
// the main window says why, instead of vanishing without a word.
TEST_F(CallEndToEnd, APeerThatQuitsMidCallIsSaidToHaveLeft) {
  const std::string host_id = start_console_host(home("boris"), answering("boris"));
  ASSERT_FALSE(host_id.empty());
  PtyProcess& host = *host_;

  window_test::use_program_home(dir_.path() / "anna", "anna", *server_);
  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    ASSERT_EQ(window_test::start_program(app, QSize(1280, 860)), "");
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    // Every text the main window's status line showed, however briefly.
    std::vector<QString> flashes;
    QObject::connect(&w, &ui::MainWindow::flash_text_changed, &w, [&] { flashes.push_back(w.flash_text()); });
    w.set_connect_text(QString::fromStdString(host_id));
    w.set_purpose_call(true);
    w.start_connect();
    ASSERT_TRUE(pump_until(
        [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s))
        << w.connect_error_text().toStdString() << "\n"
        << host.output();

    const std::string who = call.peer_name().toStdString();
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait_exit(30s), 0) << host.output();
    EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 60s))
        << static_cast<int>(call.call_phase());
    const QString left = QString::fromStdString(ui::calls_ui::call_over_text(who));
    EXPECT_TRUE(pump_until([&] { return std::ranges::count(flashes, left) == 1; }, 10s))
        << ::testing::PrintToString(flashes);
    EXPECT_FALSE(w.call_view_shown());
    window_test::drop_program(app);
  }
}

// Links that go mid-call are not leavings. A calls B and adds C: C's
// program is killed, and the call's status line says its link was lost
// while the call goes on with B; then B's program freezes, and A's main
// window says the link to the computer was lost once the call is over.
TEST_F(CallEndToEnd, ALostLinkEndsTheCallOrTheParticipantAsLost) {
  auto b = console_host(home("boris"), answering("boris"));
  auto c = console_host(home("clara"), answering("clara"));
  const std::string b_id = wait_for_id(*b);
  ASSERT_FALSE(b_id.empty());
  const std::string c_id = wait_for_id(*c);
  ASSERT_FALSE(c_id.empty());

  window_test::use_program_home(dir_.path() / "anna", "anna", *server_);
  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    ASSERT_EQ(window_test::start_program(app, QSize(1280, 860)), "");
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    // Every text the status line and the main window showed, however briefly.
    std::vector<std::string> statuses;
    std::vector<std::string> flashes;
    QObject::connect(&call, &ui::UiState::info_text_changed, &call,
                     [&] { statuses.push_back(call.info_text().toStdString()); });
    QObject::connect(&w, &ui::MainWindow::flash_text_changed, &w,
                     [&] { flashes.push_back(w.flash_text().toStdString()); });
    w.set_connect_text(QString::fromStdString(b_id));
    w.set_purpose_call(true);
    w.start_connect();
    ASSERT_TRUE(pump_until(
        [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s))
        << w.connect_error_text().toStdString() << "\n"
        << b->output();
    std::vector<std::string> notices;
    ASSERT_EQ(app::start_outgoing_call(app->context(), app::call_legs(), c_id,
                                       [&notices](std::string n) { notices.push_back(n); }),
              "");
    ASSERT_TRUE(pump_until(
        [&] { return std::ranges::any_of(notices, [](const std::string& n) { return n.ends_with(" в звонке"); }); },
        90s))
        << ::testing::PrintToString(notices) << "\n"
        << c->output();

    c->signal(SIGKILL);
    EXPECT_TRUE(pump_until([] { return app::call_legs().size() == 0; }, 60s)) << app::call_legs().size() << " legs";
    const std::string c_name = zavc::account::forms::ids_with_spaces(c_id);
    EXPECT_TRUE(
        pump_until([&] { return std::ranges::count(statuses, ui::calls_ui::lost_call_text(c_name)) == 1; }, 10s))
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::ranges::count(statuses, ui::calls_ui::left_call_text(c_name)), 0);
    EXPECT_EQ(call.call_phase(), ui::CallPhase::InCall) << "the call goes on with B";

    const std::string who = call.peer_name().toStdString();
    b->signal(SIGSTOP);
    EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 60s))
        << static_cast<int>(call.call_phase());
    EXPECT_TRUE(pump_until([&] { return std::ranges::count(flashes, "Связь с компьютером потеряна.") == 1; }, 10s))
        << ::testing::PrintToString(flashes);
    EXPECT_EQ(std::ranges::count(flashes, ui::calls_ui::call_over_text(who)), 0);
    b->signal(SIGCONT);
    window_test::drop_program(app);
  }
}

}  // namespace
}  // namespace zavc::gui
