// The host's panel and showing one's screen back, end to end: the real
// windowed program as the host on a private X server with two monitors (the
// main one on the right, 1920 wide, the other 1280 on its left), this
// process as the windowed viewer it trusts. The panel comes up centred at
// the top of the main monitor; the viewer's session window shows this
// computer's screen back by the picker, and the host opens a window on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/tests/window_items.hpp"
#include "app/areas.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "x_server.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The facade a shown window of this process holds under `property`.
QObject* shown_facade(const char* property) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (!qw || !qw->isVisible()) continue;
    if (auto* f = qw->property(property).value<QObject*>()) return f;
  }
  return nullptr;
}

// "x,y" of a window on a display, as xdotool reads it.
std::string position_of(const std::string& display, unsigned long window) {
  const std::string out = zavc::test::xdotool(display, "getwindowgeometry " + std::to_string(window));
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(Position: (-?\d+),(-?\d+))")) ? m[1].str() + "," + m[2].str() : out;
}

class ShowBackEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test's X environment (scripts/test-env.sh)";
    ASSERT_TRUE(server_.wait_ready()) << server_.text();
    ASSERT_FALSE(host_x_.name().empty());
    ui::test::ensure_gui();
  }

  std::string host_log() { return read_text(host_home_ / ".local/share/Zavlink/zavlink.log"); }

  zavc::test::TempDir dir_;
  zavc::test::ServerProcess server_{{"--key", (dir_.path() / "server.key").string()}, /*quiet=*/true};
  zavc::test::Xvfb host_x_{3200, 1080};
  fs::path host_home_ = dir_.path() / "host";
  fs::path viewer_home_ = dir_.path() / "viewer";
  std::unique_ptr<GuiApp> app_;
};

TEST_F(ShowBackEndToEnd, PanelOnTheMainMonitorAndTheScreenShownBack) {
  // Two monitors, the main one on the right.
  const std::string on_host = "DISPLAY=" + host_x_.name() + " ";
  ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor '*Right' 1920/508x1080/286+1280+0 screen").code, 0);
  ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor Left 1280/338x1080/286+0+0 none").code, 0);

  // The host trusts this process's device, so nobody has to answer.
  const fs::path host_data = host_home_ / ".local/share/Zavlink";
  const fs::path viewer_data = viewer_home_ / ".local/share/Zavlink";
  fs::create_directories(host_data);
  fs::create_directories(viewer_data);
  auto host_key = net::identity::load_or_create(host_data / "device.key");
  auto viewer_key = net::identity::load_or_create(viewer_data / "device.key");
  ASSERT_TRUE(host_key && viewer_key);
  zavc::account::trust::TrustedDevice trusted;
  trusted.name = "viewer";
  trusted.key = viewer_key->public_key();
  ASSERT_TRUE(zavc::account::trust::save_trusted_devices(host_data / "trusted.txt", {trusted}, *host_key));

  auto env = console::testing::zavlink_env(host_home_, "host", "info");
  env["DISPLAY"] = host_x_.name();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["QT_QUICK_BACKEND"] = "software";
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
  for (auto& [k, v] : server_.client_vars()) env[k] = v;
  PtyProcess host({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
  ASSERT_TRUE(host.started());
  std::string host_id;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        std::smatch m;
        const std::string log = host_log();
        if (!std::regex_search(log, m, std::regex(R"(связь с сервером есть id=(\d{3}-\d{3}-\d{3}))"))) return false;
        host_id = m[1];
        return true;
      },
      60s))
      << host.output() << host_log();

  // This process is the viewer.
  window_test::use_program_home(viewer_home_, "viewer", server_);
  ui::LoopScope loop;
  main::LaunchOptions options;
  options.lan = false;
  auto started = GuiApp::start(options, app::window_areas());
  ASSERT_TRUE(started) << started.error().full();
  app_ = std::move(*started);
  ui::MainWindow& w = app_->window();
  w.window().show();
  ASSERT_TRUE(pump_until([&] { return w.server_state() == ui::ServerState::Ready; }, 60s));
  w.set_connect_text(QString::fromStdString(host_id));
  w.start_connect();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s))
      << w.connect_status_text().toStdString();
  ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString() << host_log();

  // The host's panel: centred 34 below the top of the main monitor.
  std::vector<unsigned long> panel;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        panel = zavc::test::find_windows(host_x_.name(), "^Zavlink — идёт сеанс$", host.pid());
        return panel.size() == 1;
      },
      60s))
      << host_log();
  EXPECT_TRUE(zavc::test::wait_until([&] { return position_of(host_x_.name(), panel[0]) == "1760,34"; }, 10s))
      << position_of(host_x_.name(), panel[0]);

  // The session window shows this computer's screen back: the picker, its
  // first display, and the host opens a window on it.
  QObject* session = nullptr;
  ASSERT_TRUE(pump_until([&] { return (session = shown_facade("win")) != nullptr; }, 30s));
  ASSERT_TRUE(pump_until([&] { return session->property("screen_exchange_supported").toBool(); }, 30s));
  QMetaObject::invokeMethod(session, "screen_share_clicked");
  QObject* picker = nullptr;
  ASSERT_TRUE(pump_until([&] { return (picker = shown_facade("picker")) != nullptr; }, 30s));
  QMetaObject::invokeMethod(picker, "confirm", Q_ARG(int, 0), Q_ARG(int, 0));
  ASSERT_TRUE(pump_until([&] { return host_log().find("экран собеседника: подключился") != std::string::npos; }, 60s))
      << host_log();
  EXPECT_NE(host_log().find("клиент хочет показать свой экран"), std::string::npos);
  std::vector<unsigned long> back;
  EXPECT_TRUE(pump_until(
      [&] {
        back = zavc::test::find_windows(host_x_.name(), "^Zavlink — viewer", host.pid());
        return back.size() == 1;
      },
      30s))
      << host_log();
  EXPECT_TRUE(pump_until([&] { return session->property("sharing_my_screen").toBool(); }, 30s));
  EXPECT_TRUE(session->property("my_share_status_text").toString().isEmpty())
      << session->property("my_share_status_text").toString().toStdString();

  // Stopping from the viewer's window ends the host's window over it.
  QMetaObject::invokeMethod(session, "screen_share_clicked");
  EXPECT_TRUE(pump_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — viewer", host.pid()).empty(); }, 30s))
      << host_log();

  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — идёт сеанс$", host.pid()).empty(); }, 30s));

  window_test::drop_program(app_);
  host.signal(SIGTERM);
  host.wait_exit(20s);
}

}  // namespace
}  // namespace zavc::gui
