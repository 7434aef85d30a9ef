// The host's panel and showing one's screen back, end to end: the real
// windowed program as the host on a private X server with two monitors (the
// main one on the right, 1920 wide, the other 1280 on its left), this
// process as the windowed viewer it trusts. The panel comes up centred at
// the top of the main monitor; the viewer's session window shows this
// computer's screen back by the picker, and the host opens a window on it.
// Clicks on the host's panel collapse it (kept after a restart) and end the
// session.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>

#include <filesystem>
#include <optional>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/host_screen.hpp"
#include "app/tests/window_items.hpp"
#include "app/areas.hpp"
#include "host/operations.hpp"
#include "model/call_registry.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "x_server.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"
// Last, and without Xlib's macros: they would clash with the names above.
#include "x11_fixture.hpp"
#undef None
#undef Status
#undef Bool
#undef Always
#undef Success

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;
using window_test::shown_facade;

using e2e::read_text;

// The shown window of this process whose facade is under `property`.
QQuickWindow* shown_window(const char* property) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (qw && qw->isVisible() && qw->property(property).value<QObject*>()) return qw;
  }
  return nullptr;
}

// A click on a named item of one of this process's windows, once it shows.
bool click_named(QQuickWindow& window, const char* name) {
  QQuickItem* item = window_test::shown_item(window.contentItem(), QString::fromLatin1(name), 30s);
  if (!item) return false;
  window_test::click_item(window, item);
  return true;
}

// "x,y" of a window on a display, as xdotool reads it.
std::string position_of(const std::string& display, unsigned long window) {
  const std::string out = zavc::test::xdotool(display, "getwindowgeometry " + std::to_string(window));
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(Position: (-?\d+),(-?\d+))")) ? m[1].str() + "," + m[2].str() : out;
}

// "W×H" of a window on a display, as xdotool reads it.
std::string size_of(const std::string& display, unsigned long window) {
  const std::string out = zavc::test::xdotool(display, "getwindowgeometry " + std::to_string(window));
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(Geometry: (\d+)x(\d+))")) ? m[1].str() + "x" + m[2].str() : out;
}

class ShowBackEndToEnd : public e2e::EndToEnd {
 protected:
  // This process's screen is its own: the windows a case makes on it and
  // the screen it shows are nobody else's.
  void start_gui() override {
    ASSERT_TRUE(zavc::test::use_private_display());
    ui::test::ensure_gui();
  }
  void SetUp() override {
    e2e::EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(host_x_.name().empty());
  }
  void TearDown() override {
    e2e::EndToEnd::TearDown();
    stop_host();
  }

  std::string host_log() { return read_text(host_home_ / ".local/share/Zavlink/zavlink.log"); }

  // Two monitors, the main one on the right; the host trusts this process's
  // device, so nobody has to answer.
  void prepare(bool control = false) {
    const std::string on_host = "DISPLAY=" + host_x_.name() + " ";
    ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor '*Right' 1920/508x1080/286+1280+0 screen").code,
              0);
    ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor Left 1280/338x1080/286+0+0 none").code, 0);
    ASSERT_NO_FATAL_FAILURE(trust_viewer(host_home_, viewer_home_, control));
  }

  // The windowed host on its own display, until it reaches the server;
  // `answer_calls`: it takes calls without asking.
  void start_host(bool answer_calls = false) {
    console::testing::ProcessEnv env;
    if (answer_calls) env["ZAVC_AUTO_CALL"] = "1";
    host_id_ = start_windowed_host(host_home_, host_x_.name(), env);
    ASSERT_FALSE(host_id_.empty());
  }

  // This process is the viewer.
  void start_viewer() { ASSERT_EQ(start_program(viewer_home_, "viewer"), ""); }
  void connect() {
    ui::MainWindow& w = app_->window();
    w.set_connect_text(QString::fromStdString(host_id_));
    w.start_connect();
    ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s))
        << w.connect_status_text().toStdString();
    ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString() << host_log();
  }
  // The host's panel window, once there is exactly one.
  unsigned long panel_window() {
    const unsigned long panel = host_window("^Zavlink — идёт сеанс$", 60s);
    EXPECT_NE(panel, 0u) << host_log();
    return panel;
  }
  // The host's one window whose title matches `title`, once there is
  // exactly one (this process's events run meanwhile); 0 after `limit`.
  unsigned long host_window(const std::string& title, std::chrono::milliseconds limit) {
    return e2e::one_window(host_x_.name(), title, host_->pid(), limit);
  }
  // The host's panel in its full layout at its default place, centred 34
  // below the top of the main monitor.
  void full_panel(unsigned long& panel) {
    panel = panel_window();
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(zavc::test::wait_until([&] { return size_of(host_x_.name(), panel) == "960x148"; }, 10s))
        << size_of(host_x_.name(), panel);
    ASSERT_TRUE(zavc::test::wait_until([&] { return position_of(host_x_.name(), panel) == "1760,34"; }, 10s))
        << position_of(host_x_.name(), panel);
  }
  bool panel_gone() {
    return zavc::test::wait_until(
        [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — идёт сеанс$", host_->pid()).empty(); }, 30s);
  }
  // A left click (or two) at a point of the host's screen.
  void click_host(int x, int y, int clicks = 1) { e2e::click_on(host_x_.name(), x, y, clicks); }

  // Clicks a button of the host's call view until `done`: this process's
  // main window takes the size of the host's, so the button named `name`
  // (the first `accept` takes) sits where the host has it; the host's main
  // window is raised over its window of this screen before each click.
  void click_in_hosts_call_view(const QString& name, const std::function<bool(QQuickItem*)>& accept,
                                const std::function<bool()>& done) {
    ui::MainWindow& w = app_->window();
    const unsigned long main = host_window("^Zavlink$", 30s);
    ASSERT_NE(main, 0u) << host_log();
    const std::string geometry = size_of(host_x_.name(), main);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(geometry, m, std::regex(R"((\d+)x(\d+))"))) << geometry;
    const int width = std::stoi(m[1]);
    w.window().resize(width, std::stoi(m[2]));
    QQuickItem* button = nullptr;
    ASSERT_TRUE(pump_until(
        [&] {
          button = window_test::shown_item(w.window().contentItem(), name, 1s, accept);
          return button && button->window() && button->window()->width() == width;
        },
        10s));
    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    const std::string where = std::to_string(static_cast<int>(at.x())) + " " + std::to_string(static_cast<int>(at.y()));
    ASSERT_TRUE(pump_until(
        [&] {
          zavc::test::xdotool(host_x_.name(), "windowraise " + std::to_string(main));
          zavc::test::xdotool(host_x_.name(),
                              "mousemove --sync --window " + std::to_string(main) + " " + where + " click 1");
          return done();
        },
        30s))
        << host_log();
  }

  // This process calls the host, which answers through its request window.
  void call_host() {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(start_host(/*answer_calls=*/true));
    ASSERT_NO_FATAL_FAILURE(start_viewer());
    ui::MainWindow& w = app_->window();
    ui::UiState& call = w.ui_state();
    PtyProcess& host = *host_;
    w.set_connect_text(QString::fromStdString(host_id_));
    w.set_purpose_call(true);
    w.start_connect();
    // The host's request window for the call, answered as its owner would.
    const unsigned long question = host_window("^Zavlink — звонок$", 60s);
    ASSERT_NE(question, 0u) << zavc::test::xdotool(host_x_.name(),
                                                   "search --onlyvisible --name Zavlink getwindowname %@")
                            << host_log();
    std::smatch qm;
    const std::string qsize = size_of(host_x_.name(), question);
    ASSERT_TRUE(std::regex_match(qsize, qm, std::regex(R"((\d+)x(\d+))"))) << qsize;
    const std::string answer =
        std::to_string(std::stoi(qm[1]) / 2) + " " + std::to_string(std::stoi(qm[2]) - 104);  // "Ответить"
    ASSERT_TRUE(pump_until(
        [&] {
          if (call.call_phase() == ui::CallPhase::Calling &&
              !zavc::test::find_windows(host_x_.name(), "^Zavlink — звонок$", host.pid()).empty()) {
            zavc::test::xdotool(host_x_.name(),
                                "mousemove --sync --window " + std::to_string(question) + " " + answer + " click 1");
          }
          return call.call_phase() == ui::CallPhase::InCall && call.can_share_screen();
        },
        90s))
        << w.connect_error_text().toStdString() << host_log();
  }
  // Then shows its first display in the call: "Экран" in the call view,
  // the picker's first tile and its start. The host opens a window on it.
  void call_and_show_screen() {
    ASSERT_NO_FATAL_FAILURE(call_host());
    ui::MainWindow& w = app_->window();
    ui::UiState& call = w.ui_state();

    // "Экран" in the call view, the picker's first display and its start.
    QQuickItem* share = window_test::shown_item(w.window().contentItem(), QStringLiteral("share_button"), 30s);
    ASSERT_NE(share, nullptr);
    window_test::click_item(w.window(), share);
    QQuickWindow* picker = nullptr;
    ASSERT_TRUE(pump_until([&] { return (picker = shown_window("picker")) != nullptr; }, 30s));
    ASSERT_TRUE(click_named(*picker, "tile_0"));
    ASSERT_TRUE(click_named(*picker, "primary_button"));
    const unsigned long back = host_window("^Zavlink — viewer", 60s);
    ASSERT_NE(back, 0u) << host_log();
    ASSERT_TRUE(pump_until([&] { return call.sharing_screen(); }, 30s));
  }

  zavc::test::Xvfb host_x_{3200, 1080};
  fs::path host_home_ = dir_.path() / "host";
  fs::path viewer_home_ = dir_.path() / "viewer";
  std::string host_id_;
};

TEST_F(ShowBackEndToEnd, PanelOnTheMainMonitorAndTheScreenShownBack) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_NO_FATAL_FAILURE(start_viewer());
  ASSERT_NO_FATAL_FAILURE(connect());
  ui::MainWindow& w = app_->window();
  PtyProcess& host = *host_;

  // The host's panel: centred 34 below the top of the main monitor.
  const unsigned long panel = host_window("^Zavlink — идёт сеанс$", 60s);
  ASSERT_NE(panel, 0u) << host_log();
  EXPECT_TRUE(zavc::test::wait_until([&] { return position_of(host_x_.name(), panel) == "1760,34"; }, 10s))
      << position_of(host_x_.name(), panel);

  // The session window shows this computer's screen back by clicks: its
  // toolbar's button, the picker's first display and its start button; the
  // host opens a window on it.
  QObject* session = nullptr;
  ASSERT_TRUE(pump_until([&] { return (session = shown_facade("win")) != nullptr; }, 30s));
  ASSERT_TRUE(pump_until([&] { return session->property("screen_exchange_supported").toBool(); }, 30s));
  QQuickWindow* session_window = shown_window("win");
  ASSERT_NE(session_window, nullptr);
  ASSERT_TRUE(click_named(*session_window, "share_screen_button"));
  QQuickWindow* picker = nullptr;
  ASSERT_TRUE(pump_until([&] { return (picker = shown_window("picker")) != nullptr; }, 30s));
  ASSERT_TRUE(click_named(*picker, "tile_0"));
  ASSERT_TRUE(click_named(*picker, "primary_button"));
  ASSERT_TRUE(pump_until([&] { return host_log().find("экран собеседника: подключился") != std::string::npos; }, 60s))
      << host_log();
  EXPECT_NE(host_log().find("клиент хочет показать свой экран"), std::string::npos);
  const unsigned long back = host_window("^Zavlink — viewer", 30s);
  EXPECT_NE(back, 0u) << host_log();
  EXPECT_TRUE(pump_until([&] { return session->property("sharing_my_screen").toBool(); }, 30s));
  EXPECT_TRUE(session->property("my_share_status_text").toString().isEmpty())
      << session->property("my_share_status_text").toString().toStdString();

  // Stopping from the viewer's window ends the host's window over it.
  ASSERT_TRUE(click_named(*session_window, "share_screen_button"));
  EXPECT_TRUE(pump_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — viewer", host.pid()).empty(); }, 30s))
      << host_log();

  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  EXPECT_TRUE(panel_gone());
}

// The panel's collapse chip and its "Отключить", each by a click on the
// host's screen; the compact layout is kept across a restart of the host.
TEST_F(ShowBackEndToEnd, CollapseIsKeptAfterARestartAndDisconnectEndsTheSession) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_NO_FATAL_FAILURE(start_viewer());
  ASSERT_NO_FATAL_FAILURE(connect());
  ui::MainWindow& w = app_->window();

  unsigned long panel = 0;
  ASSERT_NO_FATAL_FAILURE(full_panel(panel));
  // The collapse chip sits left of "Главное окно" in the header.
  click_host(1760 + 634, 34 + 35);
  EXPECT_TRUE(zavc::test::wait_until([&] { return size_of(host_x_.name(), panel) == "840x64"; }, 10s))
      << size_of(host_x_.name(), panel) << host_log();
  EXPECT_TRUE(zavc::test::wait_until([&] { return position_of(host_x_.name(), panel) == "1820,34"; }, 10s))
      << position_of(host_x_.name(), panel);
  const fs::path settings = host_home_ / ".local/share/Zavlink/settings.txt";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_text(settings).find("compact=1") != std::string::npos; }, 10s))
      << read_text(settings);

  // "Отключить" ends the right end of the compact layout.
  click_host(1820 + 800, 34 + 32);
  EXPECT_TRUE(panel_gone()) << host_log();
  EXPECT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 30s));

  // A new run of the host opens the panel as it was left.
  stop_host();
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_NO_FATAL_FAILURE(connect());
  panel = panel_window();
  ASSERT_NE(panel, 0u);
  EXPECT_TRUE(zavc::test::wait_until([&] { return size_of(host_x_.name(), panel) == "840x64"; }, 10s))
      << size_of(host_x_.name(), panel);
  EXPECT_TRUE(zavc::test::wait_until([&] { return position_of(host_x_.name(), panel) == "1820,34"; }, 10s));
  w.disconnect_session();
  EXPECT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// A panel its owner hid comes back with the next session: the viewer
// connects, the host hides the panel, the viewer disconnects and connects
// again.
TEST_F(ShowBackEndToEnd, AHiddenPanelComesBackForTheNextSession) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  // A panel is hidden only where the tray's icon can bring it back.
  PtyProcess tray({"/usr/bin/trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel", "--width", "64",
                   "--heighttype", "pixel", "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"},
                  {{"DISPLAY", host_x_.name()}});
  ASSERT_TRUE(tray.started());
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_NO_FATAL_FAILURE(start_viewer());
  ASSERT_NO_FATAL_FAILURE(connect());
  ui::MainWindow& w = app_->window();

  unsigned long panel = 0;
  ASSERT_NO_FATAL_FAILURE(full_panel(panel));
  // The hide chip sits left of the collapse chip while nobody controls; a
  // window just mapped on a busy machine may miss the first clicks.
  bool hidden = false;
  for (int attempt = 0; attempt < 4 && !hidden; ++attempt) {
    click_host(1760 + 589, 34 + 35);
    hidden =
        zavc::test::wait_until([&] { return host_log().find("панель сеанса спрятана") != std::string::npos; }, 10s);
  }
  ASSERT_TRUE(hidden) << host_log();
  EXPECT_TRUE(panel_gone()) << host_log();
  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 30s));
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return host_log().find("спрятанная панель сеанса закрыта") != std::string::npos; }, 30s))
      << host_log();

  ASSERT_NO_FATAL_FAILURE(connect());
  EXPECT_NE(panel_window(), 0u) << "the panel stayed hidden for the next session: " << host_log();
  w.disconnect_session();
  EXPECT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// The host changes what it shows from its panel: the source chip opens the
// picker, and a double click on a window's tile shows that window, so the
// viewer's picture takes the window's size and title.
TEST_F(ShowBackEndToEnd, TheHostsPickerShowsAWindowByADoubleClick) {
  ASSERT_NO_FATAL_FAILURE(prepare(/*control=*/true));
  ASSERT_NO_FATAL_FAILURE(start_host());
  // A window of another program on the host's left monitor.
  PtyProcess shown({"/usr/bin/xmessage", "-geometry", "640x480+100+300", "-title", "Report window", "report"},
                   {{"DISPLAY", host_x_.name()}});
  ASSERT_TRUE(shown.started());
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^Report window$").size() == 1; }, 30s));
  ASSERT_NO_FATAL_FAILURE(start_viewer());
  ASSERT_NO_FATAL_FAILURE(connect());
  QObject* session = nullptr;
  ASSERT_TRUE(pump_until([&] { return (session = shown_facade("win")) != nullptr; }, 30s));

  unsigned long panel = 0;
  ASSERT_NO_FATAL_FAILURE(full_panel(panel));
  // The source chip follows the control switch, its label and the pause chip.
  click_host(1760 + 305, 34 + 81);
  const unsigned long picker = host_window("^Zavlink — сменить экран или окно$", 30s);
  ASSERT_NE(picker, 0u) << host_log();
  // Both monitors and the window are listed, and every tile has its
  // picture within 3 s of the picker opening.
  std::string log;  // the matches point into it
  std::smatch listed, previews;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        log = host_log();
        return std::regex_search(log, listed,
                                 std::regex(R"(окно «Демонстрация экрана».* screens=(\d+) windows=(\d+))")) &&
               std::regex_search(log, previews,
                                 std::regex(R"(превью в окне выбора готовы ms=(\d+) pictures=(\d+) tiles=(\d+))"));
      },
      30s))
      << host_log();
  EXPECT_EQ(listed[1].str(), "2");
  EXPECT_GE(std::stoi(listed[2].str()), 1);
  EXPECT_LE(std::stoi(previews[1].str()), 3000) << previews[0].str();
  EXPECT_EQ(previews[2].str(), previews[3].str()) << previews[0].str();
  const std::string at = position_of(host_x_.name(), picker);
  const auto comma = at.find(',');
  ASSERT_NE(comma, std::string::npos) << at;
  const int px = std::stoi(at.substr(0, comma)), py = std::stoi(at.substr(comma + 1));
  // The windows' tab, then its first tile. A window just mapped on a busy
  // machine may miss the first clicks: they are repeated until it goes.
  bool picked = false;
  for (int attempt = 0; attempt < 4 && !picked; ++attempt) {
    click_host(px + 250, py + 121);
    click_host(px + 127, py + 240, 2);
    picked = zavc::test::wait_until(
        [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — сменить экран или окно$").empty(); }, 15s);
  }
  ASSERT_TRUE(picked) << host_log();
  EXPECT_NE(host_log().find("выбрано, что показывать src=окно"), std::string::npos) << host_log();
  // The picture is the window's: its shape, at most its size (the host fits
  // it to the viewer's window).
  const unsigned long report = zavc::test::find_windows(host_x_.name(), "^Report window$").at(0);
  auto fits = [&] {
    const std::string size = size_of(host_x_.name(), report);
    const auto x = size.find('x');
    if (x == std::string::npos) return false;
    const long ww = std::stol(size.substr(0, x)), wh = std::stol(size.substr(x + 1));
    const long fw = session->property("frame_width").toInt(), fh = session->property("frame_height").toInt();
    return fw > 0 && fw <= ww && fh <= wh && std::labs(fw * wh - fh * ww) <= std::max(ww, wh);
  };
  EXPECT_TRUE(pump_until(fits, 90s)) << session->property("frame_width").toInt() << "x"
                                     << session->property("frame_height").toInt() << " "
                                     << size_of(host_x_.name(), report) << host_log();
  // The window's title, then its program's name.
  EXPECT_TRUE(
      pump_until([&] { return session->property("shared_window_title").toString().startsWith("Report window"); }, 30s))
      << session->property("shared_window_title").toString().toStdString();

  app_->window().disconnect_session();
  EXPECT_TRUE(panel_gone());
}

// A call from this process to the host, in which this process shows its
// screen to the host; the host hangs up in its call view: what was shown in
// the call ends with it, on both computers.
TEST_F(ShowBackEndToEnd, AScreenShownInACallEndsWhenTheHostHangsUp) {
  ASSERT_NO_FATAL_FAILURE(call_and_show_screen());
  ui::MainWindow& w = app_->window();
  ui::UiState& call = w.ui_state();
  PtyProcess& host = *host_;

  // The host's "Завершить" in its call view: the same header, the same call.
  ASSERT_NO_FATAL_FAILURE(click_in_hosts_call_view(
      QStringLiteral("end_button"), [](QQuickItem* i) { return i->property("label").toString() == "Завершить"; },
      [&] {
        return zavc::test::wait_until(
            [&] { return host_log().find("входящий звонок завершён в главном окне") != std::string::npos; }, 2s);
      }));

  // The host's window over this screen goes, and this side stops showing it.
  EXPECT_TRUE(pump_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^Zavlink — viewer", host.pid()).empty(); }, 30s))
      << host_log();
  EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 30s));
  EXPECT_TRUE(pump_until([&] { return host::session_infos(*app_->context().sessions).empty(); }, 30s))
      << "this computer still shows its screen to the host";
}

// "Сменить источник" while this computer shows its screen in a call opens
// the picker in its switch mode, and the pick is what the host is shown.
TEST_F(ShowBackEndToEnd, ChangingTheSourceInACallChangesWhatThePeerSees) {
  // Another program's window on this screen, to switch to.
  const std::string display = std::getenv("DISPLAY");
  PtyProcess other({"/usr/bin/xmessage", "-geometry", "640x400+300+200", "-title", "Таблица расходов", "таблица"},
                   {{"DISPLAY", display}});
  ASSERT_TRUE(other.started());
  std::vector<unsigned long> table;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return (table = zavc::test::find_windows(display, "^Таблица расходов$")).size() == 1; }, 30s));
  ASSERT_NO_FATAL_FAILURE(call_and_show_screen());
  ui::MainWindow& w = app_->window();
  const auto shown = [&] {
    std::optional<host::HostSessionInfo> out;
    for (auto& s : host::session_infos(*app_->context().sessions)) {
      if (s.share_status != host::ShareStatus::NoShare) out = s;
    }
    return out;
  };
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->window_id, 0u) << "the display is shown first";

  QQuickItem* pill = window_test::shown_item(w.window().contentItem(), QStringLiteral("source_pill"), 30s);
  ASSERT_NE(pill, nullptr);
  window_test::click_item(w.window(), pill);
  QQuickWindow* picker = nullptr;
  ASSERT_TRUE(pump_until([&] { return (picker = shown_window("picker")) != nullptr; }, 30s))
      << "«Сменить источник» opened no picker";
  EXPECT_TRUE(shown_facade("picker")->property("change_mode").toBool());
  ASSERT_TRUE(click_named(*picker, "windows_tab"));
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        for (int i = 0; i < 16 && !tile; ++i) {
          tile =
              window_test::shown_item(picker->contentItem(), QStringLiteral("tile_%1").arg(i), 0s, [](QQuickItem* t) {
                return t->property("tile_title").toString().contains(QStringLiteral("Таблица расходов"));
              });
        }
        return tile != nullptr;
      },
      30s))
      << [&] {
           std::string titles;
           for (int i = 0; i < 16; ++i) {
             if (QQuickItem* t = window_test::shown_item(picker->contentItem(), QStringLiteral("tile_%1").arg(i), 0s))
               titles += t->property("tile_title").toString().toStdString() + "; ";
           }
           return titles;
         }();
  window_test::click_item(*picker, tile);
  ASSERT_TRUE(click_named(*picker, "primary_button"));
  EXPECT_TRUE(pump_until(
      [&] {
        const auto s = shown();
        return s && s->window_id == table[0];
      },
      30s))
      << "showing " << (shown() ? shown()->window_id : 0) << " «" << (shown() ? shown()->window_title : "")
      << "», the window is " << table[0];
  // The host still shows this computer's picture, now of the window.
  EXPECT_EQ(zavc::test::find_windows(host_x_.name(), "^Zavlink — viewer", host_->pid()).size(), 1u) << host_log();
}

// The host shows its screen in the call; while this computer's main window
// is minimised no picture comes (the host is told nobody looks), and once
// it is back the pictures come again.
TEST_F(ShowBackEndToEnd, AMinimisedCallViewPausesThePeersPicture) {
  ASSERT_NO_FATAL_FAILURE(call_host());
  ui::MainWindow& w = app_->window();
  ui::UiState& call = w.ui_state();
  int pictures = 0;
  // Counts while the case runs: the program's end, in the fixture's
  // teardown, still presents pictures.
  QObject counting;
  QObject::connect(app_->context().calls.get(), &model::CallRegistry::picture, &counting,
                   [&](quint64, const QImage&) { ++pictures; });

  // The host's "Экран" in its call view.
  ASSERT_NO_FATAL_FAILURE(click_in_hosts_call_view(
      QStringLiteral("share_button"), [](QQuickItem*) { return true; },
      [&] { return pump_until([&] { return call.call_phase() == ui::CallPhase::PeerSharing && pictures > 3; }, 3s); }))
      << "the host's screen never came";

  w.window().showMinimized();
  // The host answers that its showing waits for this viewer to look.
  ASSERT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::InCall; }, 10s))
      << "the host was not told: " << static_cast<int>(call.call_phase());
  // The phase is read by a periodic pass, so a picture already on its way
  // or in the decoder may still come after it: counted from the first
  // half second without one.
  auto last_count = pictures;
  auto last_at = std::chrono::steady_clock::now();
  pump_until(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (pictures != last_count) {
          last_count = pictures;
          last_at = now;
        }
        return now - last_at >= 500ms;
      },
      5s);
  const int before = pictures;
  // No picture for 2 s (a span of time is what is tested here).
  pump_until([] { return false; }, 2s);
  EXPECT_EQ(pictures, before) << "pictures came while the call view was minimised";

  w.window().showNormal();
  // On busy CPUs under the sanitizers the host's pictures have taken over
  // 10 s to come again.
  EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::PeerSharing && pictures > before + 2; }, 90s))
      << "the pictures did not come back: phase " << static_cast<int>(call.call_phase()) << ", " << pictures - before
      << " pictures\n"
      << host_log();
}

}  // namespace
}  // namespace zavc::gui
