// The host's desktop as it really is, end to end: the windowed program as
// the host on a private X server, this process the windowed viewer it
// trusts. A window shared from the host's picker stays the only thing the
// viewer sees while another program's window and the host's own panel lie
// over it, and says so when it is minimised or closed; once closed, the
// showing resumed from the panel is its monitor's, controlled again; a
// window across two monitors is shown whole, one past the screen's edge by
// its part on the screen; monitors set and removed with xrandr mid-session
// reach the viewer's menu and picture, and the host's frame follows.
// Screenshots go to ui-screenshots/.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/host_screen.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "x_server.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"
// Last: Xlib's macros would clash with the names above (the fixture
// takes them back). A file that includes Xlib compiles alone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/tests/host_screen_fixture.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::read_text;
using window_test::pump_until;
using window_test::shown_facade;

constexpr unsigned long k_red = 0xE02020, k_blue = 0x2040E0, k_green = 0x20C040;
const char* const k_hidden_note = "Окно свёрнуто — покажется, когда его развернут";

// "x,y" of a window on a display, as xdotool reads it.
std::optional<std::pair<int, int>> position_of(const std::string& display, unsigned long window) {
  const std::string out = zavc::test::xdotool(display, "getwindowgeometry " + std::to_string(window));
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(Position: (-?\d+),(-?\d+))"))) return std::nullopt;
  return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
}

// How the pixels of a picture divide among red, blue, green and the rest.
struct Colours {
  int red = 0, blue = 0, green = 0, other = 0;
  int total() const { return red + blue + green + other; }
};
Colours colours_of(const QImage& image) {
  Colours c;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
      if (r > 150 && g < 100 && b < 100) {
        ++c.red;
      } else if (b > 150 && r < 100 && g < 120) {
        ++c.blue;
      } else if (g > 150 && r < 100 && b < 120) {
        ++c.green;
      } else {
        ++c.other;
      }
    }
  }
  return c;
}

class HostDesktopEndToEnd : public e2e::HostScreenEndToEnd {
 protected:
  HostDesktopEndToEnd() : HostDesktopEndToEnd(1920, 1080) {}
  HostDesktopEndToEnd(int width, int height) : HostScreenEndToEnd(width, height) {}
  void host_says(const std::string& line) {
    EXPECT_TRUE(pump_until([&] { return host_log().find(line) != std::string::npos; }, 30s))
        << "the host never logged «" << line << "»:\n"
        << host_log();
  }

  // The host's panel at its place, 34 below the top of its monitor: its
  // top-left corner.
  void panel_place(std::pair<int, int>& at) {
    const unsigned long panel = host_window("^Zavlink — идёт сеанс$");
    ASSERT_NE(panel, 0u) << host_log();
    std::optional<std::pair<int, int>> place;
    ASSERT_TRUE(pump_until([&] { return (place = position_of(host_x_.name(), panel)) && place->second == 34; }, 10s));
    at = *place;
  }

  // The panel's source chip opens the host's picker; its windows tab and a
  // double click on the first tile show the window. A window just mapped
  // on a busy machine may miss the first clicks: they are repeated.
  void share_first_window(const std::pair<int, int>& at) {
    bool picked = false;
    for (int attempt = 0; attempt < 4 && !picked; ++attempt) {
      click_host(at.first + 305, at.second + 81);
      const unsigned long picker = host_window("^Zavlink — сменить экран или окно$", 15s);
      if (picker == 0) continue;
      const auto p = position_of(host_x_.name(), picker);
      ASSERT_TRUE(p);
      click_host(p->first + 250, p->second + 121);
      click_host(p->first + 127, p->second + 240, 2);
      picked =
          pump_until([&] { return host_log().find("выбрано, что показывать src=окно") != std::string::npos; }, 15s);
    }
    ASSERT_TRUE(picked) << host_log();
    zavc::test::xdotool(host_x_.name(), "mousemove " + std::to_string(DisplayWidth(host_desk_->display(), 0) - 10) +
                                            " " + std::to_string(DisplayHeight(host_desk_->display(), 0) - 10));
  }

  // The viewer's picture has this shape (within a pixel or two of scaling)
  // and no note over it.
  bool picture_of_shape(int w, int h) const {
    const QImage p = picture();
    return !p.isNull() && session_->property("remote_picture_shown").toBool() &&
           text("remote_screen_detail").isEmpty() && std::abs(p.width() * h - p.height() * w) <= std::max(w, h) * 2;
  }

  // Where the host's pointer is.
  std::optional<std::pair<int, int>> host_pointer() const {
    const std::string out = zavc::test::xdotool(host_x_.name(), "getmouselocation");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(x:(\d+) y:(\d+))"))) return std::nullopt;
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
  }

  QImage picture() const { return session_->property("remote_frame").value<QImage>(); }
  QString text(const char* property) const { return session_->property(property).toString(); }

  // The host frames what it shows: the four edge windows' bounds.
  QRect framed() { return e2e::frame_bounds(zavc::test::xdotool(host_x_.name(), e2e::k_frame_geometry)); }

  // The viewer's picture, and the host's screen, saved for review.
  void shot(const char* name) {
    const QImage p = picture();
    if (!p.isNull()) ui::test::save_shot(QString::fromLatin1(name), p);
  }
  void viewer_shot(const char* name) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      auto* qw = qobject_cast<QQuickWindow*>(w);
      if (qw && qw->isVisible() && qw->property("win").value<QObject*>() == session_) {
        ui::test::save_shot(QString::fromLatin1(name), qw->grabWindow());
        return;
      }
    }
  }
};

// The host shows one window from its panel's picker; another program's
// window is mapped over it, and the host's panel lies over its top. The
// viewer's picture holds the window's red and blue and nothing of the two
// over it. Unmapped, the window says so on the viewer; mapped again it is
// shown; closed, the showing pauses with the host's note.
TEST_F(HostDesktopEndToEnd, ASharedWindowShowsOnlyItselfUnderOtherWindowsAndThePanel) {
  // Under the panel, which comes centred at the top (480..1440, 34..182).
  const unsigned long shared = host_desk_->make_window(300, 60, 800, 500, k_red, "Узор");
  host_desk_->add_patch(shared, 400, 0, 400, 500, k_blue);
  ASSERT_NO_FATAL_FAILURE(connect());
  std::pair<int, int> at;
  ASSERT_NO_FATAL_FAILURE(panel_place(at));
  ASSERT_NO_FATAL_FAILURE(share_first_window(at));
  // Another program's window over the middle of it, raised over the panel too.
  host_desk_->make_window(600, 150, 300, 250, k_green, "Поверх");

  // Only red and blue reach the viewer, at the window's shape.
  Colours seen;
  const bool only_its_own = pump_until(
      [&] {
        const QImage p = picture();
        if (p.isNull() || std::abs(p.width() * 500 - p.height() * 800) > 800) return false;
        seen = colours_of(p);
        return seen.red > seen.total() / 4 && seen.blue > seen.total() / 4;
      },
      60s);
  ASSERT_TRUE(only_its_own) << picture().width() << "×" << picture().height() << host_log();
  shot("host_desktop_1_window_under_others");
  // Edges between red and blue blend when the picture is scaled and coded.
  EXPECT_EQ(seen.green, 0);
  EXPECT_LT(seen.other, seen.total() / 100) << "red " << seen.red << " blue " << seen.blue << " other " << seen.other;

  // Unmapped (minimised): the viewer reads the host's note instead.
  XUnmapWindow(host_desk_->display(), shared);
  host_desk_->sync();
  EXPECT_TRUE(pump_until([&] { return text("remote_screen_detail") == k_hidden_note; }, 30s))
      << text("remote_screen_detail").toStdString();
  EXPECT_TRUE(session_->property("remote_screen_status_shown").toBool());
  EXPECT_FALSE(session_->property("remote_picture_shown").toBool());
  pump_until([] { return false; }, 1s);  // the panel's note drawn
  host_shot("host_desktop_1b_host_window_minimised");
  viewer_shot("host_desktop_1b_viewer_window_minimised");
  XMapWindow(host_desk_->display(), shared);
  host_desk_->sync();
  EXPECT_TRUE(pump_until([&] { return session_->property("remote_picture_shown").toBool(); }, 30s));

  // Closed: the showing pauses, and both sides say why.
  XDestroyWindow(host_desk_->display(), shared);
  host_desk_->sync();
  EXPECT_TRUE(pump_until([&] { return text("remote_screen_detail") == "Окно закрыли — показ на паузе"; }, 30s))
      << text("remote_screen_detail").toStdString();
  EXPECT_TRUE(session_->property("remote_screen_status_shown").toBool());
  host_says("показываемое окно закрыли — показ на паузе");
  host_shot("host_desktop_1c_host_window_closed");
  viewer_shot("host_desktop_1c_viewer_window_closed");
  app_->window().disconnect_session();
  EXPECT_TRUE(pump_until([&] { return app_->window().connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// The host's one screen gets a second monitor mid-session: the viewer's
// menu lists it and its pick shows it, framed on the host. Removed, the
// host shows its main monitor again, the viewer's menu and picture follow,
// and the frame goes back round the main monitor.
TEST_F(HostDesktopEndToEnd, AMonitorAddedAndRemovedMidSessionIsFollowed) {
  struct Monitors {
    std::string display;
    ~Monitors() { zavc::test::run_command("DISPLAY=" + display + " xrandr --delmonitor Right"); }
  } monitors{host_x_.name()};
  // The screen's left half red, its right half blue.
  host_desk_->make_window(0, 0, 960, 1080, k_red);
  host_desk_->make_window(960, 0, 960, 1080, k_blue);
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(pump_until([&] { return session_->property("monitors").toStringList().size() == 1; }, 30s));
  ASSERT_TRUE(pump_until([&] { return framed() == QRect(0, 0, 1920, 1080); }, 30s)) << host_log();

  ASSERT_EQ(
      zavc::test::run_command("DISPLAY=" + host_x_.name() + " xrandr --setmonitor Right 960/254x1080/286+960+0 none")
          .code,
      0);
  ASSERT_TRUE(pump_until([&] { return session_->property("monitors").toStringList().size() == 2; }, 30s))
      << "the viewer's menu did not follow:\n"
      << host_log();
  shot("host_desktop_2_monitor_added");
  QMetaObject::invokeMethod(session_, "choose_monitor", Q_ARG(int, 1));
  // Its picture: the right half's blue at its shape (the host's own
  // windows may cover some of it), none of the left half's red.
  Colours seen;
  auto shape = [&](int w, int h) {
    const QImage p = picture();
    return !p.isNull() && std::abs(p.width() * h - p.height() * w) <= std::max(w, h) * 2;
  };
  EXPECT_TRUE(pump_until(
      [&] {
        seen = colours_of(picture());
        return shape(960, 1080) && seen.blue > seen.total() / 2 && seen.red < seen.total() / 50;
      },
      30s))
      << "the second monitor is not shown: " << picture().width() << "×" << picture().height() << " red " << seen.red
      << " blue " << seen.blue << " of " << seen.total() << "\n"
      << host_log();
  EXPECT_EQ(session_->property("selected_monitor").toInt(), 1);
  EXPECT_TRUE(pump_until([&] { return framed() == QRect(960, 0, 960, 1080); }, 30s));
  shot("host_desktop_3_second_monitor");

  ASSERT_EQ(zavc::test::run_command("DISPLAY=" + host_x_.name() + " xrandr --delmonitor Right").code, 0);
  EXPECT_TRUE(pump_until([&] { return session_->property("monitors").toStringList().size() == 1; }, 30s));
  EXPECT_TRUE(pump_until(
      [&] {
        seen = colours_of(picture());
        return shape(1920, 1080) && seen.red > seen.total() / 10 && seen.blue > seen.total() / 10;
      },
      30s))
      << "the main monitor is not shown again: " << picture().width() << "×" << picture().height() << " red "
      << seen.red << " blue " << seen.blue << " of " << seen.total() << "\n"
      << host_log();
  EXPECT_EQ(session_->property("selected_monitor").toInt(), 0);
  EXPECT_TRUE(pump_until([&] { return framed() == QRect(0, 0, 1920, 1080); }, 30s));
  host_says("показанный монитор отключили — показан основной");
  host_shot("host_desktop_4b_host_monitor_removed");
  viewer_shot("host_desktop_4b_viewer_monitor_removed");
  shot("host_desktop_4_monitor_removed");
  app_->window().disconnect_session();
  EXPECT_TRUE(pump_until([&] { return app_->window().connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// A shared window closed under the share pauses it; "Продолжить показ" on
// the host's panel shows its monitor again: the viewer's note goes and the
// monitor's picture comes. The viewer, which cannot control one window,
// controls the monitor again without asking.
TEST_F(HostDesktopEndToEnd, AClosedSharedWindowGivesWayToItsMonitorControlledAgain) {
  const unsigned long shared = host_desk_->make_window(300, 300, 800, 500, k_red, "Узор");
  ASSERT_NO_FATAL_FAILURE(connect());
  const auto controls = [&] { return session_->property("control_granted").toBool(); };
  ASSERT_TRUE(pump_until(controls, 30s)) << "the viewer's right to control is not in force";
  std::pair<int, int> at;
  ASSERT_NO_FATAL_FAILURE(panel_place(at));
  ASSERT_NO_FATAL_FAILURE(share_first_window(at));
  ASSERT_TRUE(pump_until([&] { return picture_of_shape(800, 500); }, 60s)) << host_log();
  EXPECT_TRUE(pump_until([&] { return !controls(); }, 30s)) << "one window shown, yet the viewer controls";

  XDestroyWindow(host_desk_->display(), shared);
  host_desk_->sync();
  ASSERT_TRUE(pump_until([&] { return text("remote_screen_detail") == "Окно закрыли — показ на паузе"; }, 30s))
      << text("remote_screen_detail").toStdString();
  pump_until([] { return false; }, 1s);  // the panel's note drawn
  host_shot("host_desktop_5a_host_window_closed");

  // "Продолжить показ", the chip left of the source chip; clicked again
  // only while the host has not taken the click (still the note, no picture).
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    if (attempt > 0 && text("remote_screen_detail") != "Окно закрыли — показ на паузе") break;
    click_host(at.first + 236, at.second + 81);
    shown = pump_until([&] { return picture_of_shape(1920, 1080); }, 15s);
  }
  EXPECT_TRUE(shown) << "the monitor is not shown: «" << text("remote_screen_detail").toStdString() << "» "
                     << picture().width() << "×" << picture().height() << "\n"
                     << host_log();
  pump_until([] { return false; }, 1s);
  host_shot("host_desktop_5b_host_monitor_shown_again");
  viewer_shot("host_desktop_5b_viewer_monitor_shown_again");

  // The pointer over the picture moves the host's: a quarter across, three
  // quarters down.
  EXPECT_TRUE(pump_until(controls, 30s)) << "the viewer does not control the monitor shown again";
  std::optional<std::pair<int, int>> pointer;
  int moves = 0;
  EXPECT_TRUE(pump_until(
      [&] {
        // A point the viewer has sent is not sent again: a hair apart each time.
        const double x = ++moves % 2 == 0 ? 0.25 : 0.2501;
        QMetaObject::invokeMethod(session_, "pointer_moved", Q_ARG(double, x), Q_ARG(double, 0.75));
        pointer = host_pointer();
        return pointer && std::abs(pointer->first - 480) <= 2 && std::abs(pointer->second - 810) <= 2;
      },
      30s))
      << (pointer ? std::to_string(pointer->first) + "," + std::to_string(pointer->second) : "?");
  app_->window().disconnect_session();
  EXPECT_TRUE(pump_until([&] { return app_->window().connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// Two monitors side by side, the main one on the right (its pixel desktop
// comes first, so the left one lies right of it there).
class TwoMonitorHostDesktop : public HostDesktopEndToEnd {
 protected:
  TwoMonitorHostDesktop() : HostDesktopEndToEnd(3200, 1080) {}
  void SetUp() override {
    HostDesktopEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string on_host = "DISPLAY=" + host_x_.name() + " ";
    ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor '*Right' 1920/508x1080/286+1280+0 screen").code,
              0);
    ASSERT_EQ(zavc::test::run_command(on_host + "xrandr --setmonitor Left 1280/338x1080/286+0+0 none").code, 0);
  }
};

// A shared window goes all of it to the viewer when it lies across the two
// monitors, and the part on the screen when it hangs past the screen's
// edge, its centre beyond it.
TEST_F(TwoMonitorHostDesktop, ASharedWindowIsShownWholeAcrossMonitorsAndByItsPartOnTheScreen) {
  // Red on the left monitor, blue on the main one.
  const unsigned long shared = host_desk_->make_window(880, 400, 800, 300, k_red, "Узор");
  host_desk_->add_patch(shared, 400, 0, 400, 300, k_blue);
  ASSERT_NO_FATAL_FAILURE(connect());
  std::pair<int, int> at;
  ASSERT_NO_FATAL_FAILURE(panel_place(at));
  ASSERT_NO_FATAL_FAILURE(share_first_window(at));
  Colours seen;
  EXPECT_TRUE(pump_until(
      [&] {
        seen = colours_of(picture());
        return picture_of_shape(800, 300) && seen.red > seen.total() / 3 && seen.blue > seen.total() / 3;
      },
      60s))
      << picture().width() << "×" << picture().height() << " red " << seen.red << " blue " << seen.blue << " of "
      << seen.total() << "\n"
      << host_log();
  shot("host_desktop_6a_window_across_monitors");
  EXPECT_TRUE(pump_until([&] { return framed() == QRect(880, 400, 800, 300); }, 30s))
      << "framed " << framed().x() << "," << framed().y() << " " << framed().width() << "×" << framed().height();

  // 320 pixels of it on the screen, all red.
  XMoveWindow(host_desk_->display(), shared, 3200 - 320, 400);
  host_desk_->sync();
  EXPECT_TRUE(pump_until(
      [&] {
        seen = colours_of(picture());
        return picture_of_shape(320, 300) && seen.red > seen.total() * 9 / 10;
      },
      30s))
      << "«" << text("remote_screen_detail").toStdString() << "» " << picture().width() << "×" << picture().height()
      << " red " << seen.red << " blue " << seen.blue << " of " << seen.total() << "\n"
      << host_log();
  shot("host_desktop_6b_window_past_the_edge");
  host_shot("host_desktop_6b_host_window_past_the_edge");
  app_->window().disconnect_session();
  EXPECT_TRUE(pump_until([&] { return app_->window().connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

}  // namespace
}  // namespace zavc::gui
