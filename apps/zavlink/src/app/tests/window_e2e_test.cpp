// The windowed program in-process against a local service server and a
// console host with auto-allow: this computer's ID, connecting by ID and by
// address, the check code, the picture, "Отключиться", the recent cards and
// an unknown ID. Screenshots of each state go to ui-screenshots/.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "app/areas.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/testing/support.hpp"
#include "x_server.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/pip_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

// The shown session window, when there is one.
QQuickWindow* session_window() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (qw && qw->isVisible() && qw->title().startsWith(QStringLiteral("Zavlink — "))) return qw;
  }
  return nullptr;
}

// The session window's picture, when one has arrived.
QImage session_picture() {
  if (QQuickWindow* qw = session_window()) {
    if (auto* item = qw->findChild<QQuickItem*>("remote_picture")) return item->property("image").value<QImage>();
  }
  return {};
}

// The check code the session window shows in its bottom bar.
QString session_code() {
  QQuickWindow* qw = session_window();
  auto* facade = qw ? qw->property("win").value<QObject*>() : nullptr;
  return facade ? facade->property("verification_code").toString() : QString();
}

std::string print_id(const fs::path& home, const std::map<std::string, std::string>& vars) {
  std::string env;
  for (const auto& [k, v] : vars) env += k + "='" + v + "' ";
  const std::string command = "env -u XDG_DATA_HOME HOME='" + home.string() + "' " + env + "'" +
                              zavc::test::binary_path(ZAVLINK_BINARY).string() + "' --print-id 2>/dev/null </dev/null";
  return zavc::test::run_command(command).out;
}

class WindowEndToEnd : public e2e::EndToEnd {
 protected:
  void shot(const QString& name) {
    QCoreApplication::processEvents();
    ui::test::save_shot(name, app_->window().window().grabWindow());
  }
};

TEST_F(WindowEndToEnd, ConnectByIdAndAddressDisconnectAndRecentCards) {
  const fs::path viewer_home = home("viewer");
  const std::string host_id = start_console_host(home("host"), {.args = {"--ip", "--no-lan"}});
  ASSERT_FALSE(host_id.empty());
  PtyProcess& host = *host_;
  // The port its IP listener took, as its status line says.
  const auto ip_port = host.wait_for(std::regex(R"(Приём по IP: порт (\d+)\.)"), 10s);
  ASSERT_TRUE(ip_port) << host.output();

  // This process is the viewer: its own home and the server's address.
  window_test::use_program_home(viewer_home, "viewer", *server_);
  const std::string printed = print_id(viewer_home, server_->client_vars());
  ASSERT_TRUE(printed.starts_with("ID ")) << printed;
  std::string expected_id = printed.substr(3, 11);
  std::replace(expected_id.begin(), expected_id.end(), '-', ' ');

  ui::LoopScope loop;
  main::LaunchOptions options;
  options.lan = false;
  // The switches of the environment, as a fresh process of the program reads them.
  options.hooks = zavc::core::TestHooks::from_env();
  auto started = GuiApp::start(options, app::window_areas());
  ASSERT_TRUE(started) << started.error().full();
  app_ = std::move(*started);
  ui::MainWindow& w = app_->window();
  w.window().resize(980 + 240, 900);  // a page column of 980 − 96 beside the full sidebar
  w.window().show();

  QStringList codes;
  // Collects while the case runs, not in the fixture's teardown.
  QObject collecting;
  QObject::connect(&w, &ui::MainWindow::verification_code_changed, &collecting, [&] {
    if (!w.verification_code().isEmpty()) codes << w.verification_code();
  });

  ASSERT_TRUE(
      pump_until([&] { return w.server_state() == ui::ServerState::Ready && !w.device_id_text().isEmpty(); }, 30s))
      << static_cast<int>(w.server_state()) << " " << w.server_offline_reason().toStdString();
  EXPECT_EQ(w.device_id_text().toStdString(), expected_id);
  EXPECT_FALSE(w.fallback_code().isEmpty());
  EXPECT_EQ(w.card_badge_text(), QStringLiteral("viewer"));
  shot(QStringLiteral("home-ready-empty-recent"));

  // By the host's ID: connecting, the check code, connected, a picture.
  w.set_connect_text(QString::fromStdString(host_id));
  EXPECT_EQ(w.connect_target_check().value("label").toString(), QStringLiteral("Это ID"));
  shot(QStringLiteral("home-idle-id-typed"));
  w.start_connect();
  EXPECT_EQ(w.connect_phase(), ui::ConnectPhase::Connecting);
  shot(QStringLiteral("home-connecting"));
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s))
      << w.connect_status_text().toStdString();
  ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString();
  ASSERT_EQ(codes.size(), 1);
  EXPECT_TRUE(std::regex_match(codes[0].toStdString(), std::regex(R"(\d\d \d\d \d\d)"))) << codes[0].toStdString();
  // The card writes the ID with spaces, as every window does.
  std::string spaced_id = host_id;
  std::ranges::replace(spaced_id, '-', ' ');
  EXPECT_TRUE(w.session_peer_label().startsWith(QString::fromStdString(spaced_id)))
      << w.session_peer_label().toStdString();
  shot(QStringLiteral("home-connected"));
  ASSERT_TRUE(pump_until([] { return !session_picture().isNull(); }, 60s)) << [&] {
    std::string windows;
    if (QQuickWindow* qw = session_window()) {
      if (auto* f = qw->property("win").value<QObject*>()) {
        windows += "frame_width=" + f->property("frame_width").toString().toStdString() +
                   " fps=" + f->property("fps_text").toString().toStdString() +
                   " bitrate=" + f->property("bitrate_text").toString().toStdString() + "; ";
      }
    }
    for (QWindow* win : QGuiApplication::topLevelWindows()) {
      windows += win->title().toStdString() + (win->isVisible() ? " (shown); " : "; ");
    }
    return windows + "\n" + host.output();
  }();
  // The window shows the same check code the card showed while connecting.
  EXPECT_EQ(session_code(), codes[0]);
  if (QQuickWindow* qw = session_window()) ui::test::save_shot(QStringLiteral("session-window"), qw->grabWindow());

  // The picture out into its own small window and back, as the window's
  // picture-in-picture button asks.
  {
    QQuickWindow* sw = session_window();
    ASSERT_NE(sw, nullptr);
    QObject* facade = sw->property("win").value<QObject*>();
    ASSERT_NE(facade, nullptr);
    const QSize frame(facade->property("frame_width").toInt(), facade->property("frame_height").toInt());
    QMetaObject::invokeMethod(facade, "toggle_screen_window");
    QPointer<QQuickWindow> pip;
    ASSERT_TRUE(pump_until(
        [&] {
          for (QWindow* win : QGuiApplication::topLevelWindows()) {
            auto* qw = qobject_cast<QQuickWindow*>(win);
            if (qw && qw != sw && qw->isVisible() && (qw->flags() & Qt::FramelessWindowHint) &&
                qw->title().startsWith(QStringLiteral("Zavlink — "))) {
              pip = qw;
            }
          }
          return pip != nullptr && !sw->isVisible();
        },
        10s));
    EXPECT_EQ(pip->size(), ui::pip_window_size(frame.width(), frame.height()));
    EXPECT_EQ(pip->width(), 480);
    EXPECT_TRUE(facade->property("screen_detached").toBool());
    // Bottom right: its right edge in the right half of its screen, its bottom in the lower half.
    const QRect screen = pip->screen()->geometry();
    EXPECT_GT(pip->x() + pip->width(), screen.center().x()) << pip->x();
    EXPECT_GT(pip->y() + pip->height(), screen.center().y()) << pip->y();
    ui::test::save_shot(QStringLiteral("session-pip"), pip->grabWindow());
    QMetaObject::invokeMethod(facade, "toggle_screen_window");
    EXPECT_TRUE(pump_until([&] { return sw->isVisible() && (!pip || !pip->isVisible()); }, 10s));
    EXPECT_FALSE(facade->property("screen_detached").toBool());
  }

  // The session window's "Главное окно", clicked: the main window, hidden or
  // minimized, is shown again and not minimized.
  for (const bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimized" : "hidden");
    if (minimize) {
      w.window().showMinimized();
    } else {
      w.window().hide();
    }
    ASSERT_TRUE(pump_until(
        [&] { return minimize ? (w.window().windowStates() & Qt::WindowMinimized) != 0 : !w.window().isVisible(); },
        10s));
    QQuickWindow* sw = session_window();
    ASSERT_NE(sw, nullptr);
    QQuickItem* button = window_test::shown_item(sw->contentItem(), QStringLiteral("main_window_button"), 10s);
    ASSERT_NE(button, nullptr);
    window_test::click_item(*sw, button);
    EXPECT_TRUE(pump_until(
        [&] { return w.window().isVisible() && (w.window().windowStates() & Qt::WindowMinimized) == 0; }, 10s));
  }
  shot(QStringLiteral("home-back-from-session-window"));

  // "Отключиться": idle again, one recent card, an outgoing history line.
  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  EXPECT_TRUE(pump_until([&] { return session_picture().isNull(); }, 5s));
  ASSERT_NE(w.recent_connections(), nullptr);
  EXPECT_EQ(w.recent_connections()->rowCount(), 1);
  // The history line is written off the UI thread, a moment after the end.
  std::vector<messenger::lists::HistoryEntry> history;
  EXPECT_TRUE(pump_until(
      [&] { return (history = messenger::lists::load_history(viewer_home / ".local/share/Zavlink")).size() == 1; },
      10s));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].incoming);
  shot(QStringLiteral("home-after-disconnect-recent"));

  // By address: the host's direct-IP listener.
  w.set_connect_text(QString::fromStdString("127.0.0.1:" + ip_port->first));
  EXPECT_EQ(w.connect_target_check().value("label").toString(), QStringLiteral("Это IP-адрес"));
  w.start_connect();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s));
  ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString();
  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  EXPECT_EQ(w.recent_connections()->rowCount(), 2);
  shot(QStringLiteral("home-recent-two"));

  // An ID nobody has: the error box, idle.
  std::uint32_t unknown = 12345678;
  unknown = unknown * 10 + sign::device_id::damm_digit(unknown);
  w.set_connect_text(QString::number(unknown));
  w.start_connect();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 60s));
  EXPECT_FALSE(w.connect_error_text().isEmpty());
  shot(QStringLiteral("home-unknown-id-error"));

  window_test::drop_program(app_);
  host.end_input();
  EXPECT_TRUE(host.wait_interrupt_handled(10s)) << host.output();
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(15s), 0);
}

// The real program without --console under the test's X server: it shows
// a window titled "Zavlink" and logs the same ID that --print-id prints.
TEST_F(WindowEndToEnd, TheProgramShowsItsWindowAndItsId) {
  const fs::path home = dir_.path() / "window";
  fs::create_directories(home);
  const std::string printed = print_id(home, server_->client_vars());
  ASSERT_TRUE(printed.starts_with("ID ")) << printed;

  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt},  {"QT_QPA_PLATFORM", "xcb"}, {"CI", "1"},
      {"ZAVC_LOG", "info"},    {"ZAVC_TEST_TONES", std::nullopt}};
  for (auto& [k, v] : server_->client_vars()) env[k] = v;
  PtyProcess app({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
  ASSERT_TRUE(app.started());
  const fs::path log = home / ".local/share/Zavlink/zavlink.log";
  const std::string want = "связь с сервером есть id=" + printed.substr(3, 11);
  const bool logged = zavc::test::wait_until(
      [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(want) != std::string::npos;
      },
      60s);
  EXPECT_TRUE(logged) << app.output();
  std::vector<unsigned long> windows;
  zavc::test::wait_until(
      [&] {
        windows = zavc::test::find_windows("", "^Zavlink$", app.pid());
        return !windows.empty();
      },
      30s);
  EXPECT_FALSE(windows.empty()) << "no X window titled Zavlink";
  app.signal(SIGTERM);
  app.wait_exit(10s);
}

}  // namespace
}  // namespace zavc::gui
