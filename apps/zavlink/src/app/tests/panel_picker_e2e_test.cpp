// The host's session panel and share picker on a real desktop, end to end:
// the windowed program as the host on a private X server, this process the
// windowed viewer it trusts. The picker opens clear of the always-on-top
// panel and inside the screen, the amber frame of a shared window is drawn
// around both, and when the screen's mode changes to 1280×720 (its monitor
// set with xrandr: Xvfb keeps its first size) the panel and the open picker
// go back on it, still clear of each other. After the shared window was
// closed the picker offers Monitor 1 and shows it. A call started in the
// session leaves the panel where it is. Screenshots go to ui-screenshots/.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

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

constexpr unsigned long k_red = 0xE02020, k_blue = 0x2040E0;
const char* const k_closed_note = "Окно закрыли — показ на паузе";

// The places of windows as xdotool's getwindowgeometry lists them.
std::vector<QRect> rects_in(const std::string& out) {
  const std::regex place(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))");
  std::vector<QRect> rects;
  for (std::sregex_iterator it(out.begin(), out.end(), place), end; it != end; ++it) {
    rects.emplace_back(std::stoi((*it)[1].str()), std::stoi((*it)[2].str()), std::stoi((*it)[3].str()),
                       std::stoi((*it)[4].str()));
  }
  return rects;
}

std::string text_of(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "×" +
         std::to_string(r.height());
}

class PanelPickerEndToEnd : public e2e::HostScreenEndToEnd {
 protected:
  PanelPickerEndToEnd() : HostScreenEndToEnd(1920, 1080) {}

  void disconnect() {
    app_->window().disconnect_session();
    EXPECT_TRUE(pump_until([&] { return app_->window().connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  }

  // Where a host window is, as the X server has it; empty once it is gone.
  QRect place_of(unsigned long window) {
    const auto rects = rects_in(zavc::test::xdotool(host_x_.name(), "getwindowgeometry " + std::to_string(window)));
    return rects.size() == 1 ? rects.front() : QRect();
  }
  // The pieces of the amber frame on the host's screen.
  std::vector<QRect> frame_pieces() { return rects_in(zavc::test::xdotool(host_x_.name(), e2e::k_frame_geometry)); }
  // Some piece of the frame lies across `r`.
  bool frame_across(const QRect& r) {
    const auto pieces = frame_pieces();
    return std::any_of(pieces.begin(), pieces.end(), [&](const QRect& p) { return p.intersects(r); });
  }
  std::string frame_text() {
    std::string out;
    for (const auto& p : frame_pieces()) out += text_of(p) + "; ";
    return out;
  }

  // The panel, once it has shown at its default place 34 below the top.
  QRect panel_rect() {
    panel_ = host_window("^Zavlink — идёт сеанс$");
    EXPECT_NE(panel_, 0u) << host_log();
    QRect at;
    EXPECT_TRUE(pump_until([&] { return (at = place_of(panel_)).y() == 34; }, 10s)) << text_of(at);
    return at;
  }

  // The panel's chips in its row of them, left to right, found on the
  // screen by their borders (their places move with their texts): the
  // first row from the top that crosses three runs of 40 pixels or more
  // that differ from the panel's body.
  std::vector<QRect> panel_chips(const QRect& panel) {
    Display* d = host_desk_->display();
    XImage* img =
        XGetImage(d, DefaultRootWindow(d), panel.x(), panel.y(), panel.width(), panel.height(), AllPlanes, ZPixmap);
    if (img == nullptr) return {};
    const unsigned long body = XGetPixel(img, panel.width() / 2, panel.height() - 6);
    const auto differs = [&](int x, int y) {
      const unsigned long p = XGetPixel(img, x, y);
      int diff = 0;
      for (int shift : {0, 8, 16})
        diff += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((body >> shift) & 0xFF));
      return diff > 24;
    };
    std::vector<QRect> chips;
    for (int y = 55; y < 100 && chips.size() < 3; ++y) {
      chips.clear();
      for (int x = 100; x < panel.width() - 10; ++x) {
        int end = x;
        while (end < panel.width() - 10 && differs(end, y)) ++end;
        if (end - x >= 40) chips.emplace_back(panel.x() + x, panel.y() + y, end - x, 2 * (81 - y));
        x = end;
      }
    }
    XDestroyImage(img);
    return chips.size() >= 3 ? chips : std::vector<QRect>{};
  }

  // The panel's source chip (the second of its chips) opens the change
  // picker: its window.
  unsigned long open_change_picker(const QRect& panel) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const auto chips = panel_chips(panel);
      if (chips.size() < 2) {
        pump_until([] { return false; }, 500ms);
        continue;
      }
      click_host(chips[1].center().x(), panel.y() + 81);
      if (const unsigned long picker = host_window("^Zavlink — сменить экран или окно$", 15s)) return picker;
    }
    ADD_FAILURE() << "the picker did not open\n" << host_log();
    return 0;
  }

  // The windows tab and a double click on its first tile show the window.
  // A window just mapped on a busy machine may miss the first clicks.
  void share_first_window(const QRect& panel) {
    bool picked = false;
    for (int attempt = 0; attempt < 4 && !picked; ++attempt) {
      const unsigned long picker = open_change_picker(panel);
      ASSERT_NE(picker, 0u);
      const QRect p = place_of(picker);
      click_host(p.x() + 250, p.y() + 121);
      click_host(p.x() + 127, p.y() + 240, 2);
      picked =
          pump_until([&] { return host_log().find("выбрано, что показывать src=окно") != std::string::npos; }, 15s);
    }
    ASSERT_TRUE(picked) << host_log();
    park_pointer();
  }
  void park_pointer() {
    zavc::test::xdotool(host_x_.name(), "mousemove " + std::to_string(DisplayWidth(host_desk_->display(), 0) - 10) +
                                            " " + std::to_string(DisplayHeight(host_desk_->display(), 0) - 10));
  }

  QImage picture() const { return session_->property("remote_frame").value<QImage>(); }
  QString text(const char* property) const { return session_->property(property).toString(); }
  // The viewer's picture has this shape (within a pixel or two) and no note over it.
  bool picture_of_shape(int w, int h) const {
    const QImage p = picture();
    return !p.isNull() && session_->property("remote_picture_shown").toBool() &&
           text("remote_screen_detail").isEmpty() && std::abs(p.width() * h - p.height() * w) <= std::max(w, h) * 2;
  }

  unsigned long panel_ = 0;
};

// A window under the panel is shown; the frame round it leaves the panel
// out. The picker opened again from the panel lies clear of it, on the
// screen, with no frame across it. The screen's mode becomes 1280×720: the
// panel comes back on it, "Отключить" at its right end in sight, and the
// open picker with it, clear of the panel and of the frame.
TEST_F(PanelPickerEndToEnd, ThePickerAndThePanelStayOnTheScreenClearOfEachOtherAndOfTheFrame) {
  host_desk_->make_window(300, 60, 800, 500, k_red, "Узор");
  ASSERT_NO_FATAL_FAILURE(connect());
  QRect panel = panel_rect();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(panel, QRect(480, 34, 960, 148));
  ASSERT_NO_FATAL_FAILURE(share_first_window(panel));
  ASSERT_TRUE(pump_until([&] { return picture_of_shape(800, 500); }, 60s)) << host_log();

  // The frame goes round the window; the panel over its top is left out.
  EXPECT_TRUE(pump_until([&] { return !frame_pieces().empty() && !frame_across(panel); }, 30s)) << frame_text();

  const unsigned long picker = open_change_picker(panel);
  ASSERT_NE(picker, 0u);
  QRect placed;
  EXPECT_TRUE(pump_until(
      [&] {
        placed = place_of(picker);
        return placed.isValid() && QRect(0, 0, 1920, 1080).contains(placed) && !placed.intersects(panel);
      },
      10s))
      << "the picker at " << text_of(placed) << ", the panel at " << text_of(panel);
  EXPECT_TRUE(pump_until([&] { return !frame_pieces().empty() && !frame_across(placed); }, 10s))
      << "the frame across the picker at " << text_of(placed) << ": " << frame_text();
  park_pointer();
  pump_until([] { return false; }, 1s);  // both drawn
  host_shot("panel_picker_1_picker_clear_of_the_panel_and_the_frame");

  // The screen's mode becomes 1280×720.
  struct Monitor {
    std::string display;
    ~Monitor() { zavc::test::run_command("DISPLAY=" + display + " xrandr --delmonitor Small"); }
  } small{host_x_.name()};
  ASSERT_EQ(
      zavc::test::run_command("DISPLAY=" + host_x_.name() + " xrandr --setmonitor '*Small' 1280/338x720/190+0+0 screen")
          .code,
      0);
  const QRect screen(0, 0, 1280, 720);
  EXPECT_TRUE(pump_until([&] { return (panel = place_of(panel_)) == QRect(160, 34, 960, 148); }, 30s))
      << "the panel stayed at " << text_of(panel) << "\n"
      << host_log();
  EXPECT_TRUE(pump_until(
      [&] {
        placed = place_of(picker);
        return placed.isValid() && screen.contains(placed) && !placed.intersects(panel);
      },
      30s))
      << "the picker at " << text_of(placed) << ", the panel at " << text_of(panel);
  EXPECT_TRUE(pump_until([&] { return !frame_across(placed) && !frame_across(panel); }, 10s)) << frame_text();
  pump_until([] { return false; }, 1s);
  host_shot("panel_picker_2_after_the_mode_change_to_1280x720", screen.size());

  // The session ends: the picker goes with it.
  disconnect();
  EXPECT_TRUE(pump_until(
      [&] { return host_log().find("выбор экрана закрыт: показывать больше некому") != std::string::npos; }, 20s));
}

// The shared window is closed: the show pauses with its note. The picker
// opened from the panel then marks no monitor as shown, so a double click
// on Monitor 1 shows it.
TEST_F(PanelPickerEndToEnd, AfterTheSharedWindowClosedMonitor1IsPickedInThePicker) {
  const unsigned long shared = host_desk_->make_window(300, 300, 800, 500, k_blue, "Узор");
  ASSERT_NO_FATAL_FAILURE(connect());
  const QRect panel = panel_rect();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(share_first_window(panel));
  ASSERT_TRUE(pump_until([&] { return picture_of_shape(800, 500); }, 60s)) << host_log();

  XDestroyWindow(host_desk_->display(), shared);
  host_desk_->sync();
  ASSERT_TRUE(pump_until([&] { return text("remote_screen_detail") == k_closed_note; }, 30s))
      << text("remote_screen_detail").toStdString();

  // The screens tab is on view, the main monitor first: a double click on it.
  bool picked = false;
  for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
    const unsigned long picker = open_change_picker(panel);
    ASSERT_NE(picker, 0u);
    const QRect p = place_of(picker);
    if (attempt == 0) {
      park_pointer();
      pump_until([] { return false; }, 1s);
      host_shot("panel_picker_3_picker_after_the_window_closed");
    }
    click_host(p.x() + 127, p.y() + 240, 2);
    picked =
        pump_until([&] { return host_log().find("выбрано, что показывать src=экран 0") != std::string::npos; }, 10s);
  }
  EXPECT_TRUE(picked) << "Monitor 1 was not taken:\n" << host_log();
  EXPECT_TRUE(pump_until([&] { return picture_of_shape(1920, 1080); }, 30s))
      << "«" << text("remote_screen_detail").toStdString() << "» " << picture().width() << "×" << picture().height();
  disconnect();
}

// A call starts in the session: the host's owner answers it, and its main
// window's call view comes up under the panel. The panel stays where it
// is: also when the screens change with it still on them, and when it
// collapses (its top centre stays).
TEST_F(PanelPickerEndToEnd, ThePanelKeepsItsPlaceWhenACallStartsInTheSession) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const QRect panel = panel_rect();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(panel, QRect(480, 34, 960, 148));

  ASSERT_TRUE(QMetaObject::invokeMethod(session_, "call_button_clicked"));
  const unsigned long question = host_window("^Zavlink — звонок$", 60s);
  ASSERT_NE(question, 0u) << host_log();
  const QRect asked = place_of(question);
  // "Ответить" (the right one of the two buttons at its bottom), as the owner clicks it.
  const std::string answer = "mousemove --sync --window " + std::to_string(question) + " " +
                             std::to_string(asked.width() * 3 / 4) + " " + std::to_string(asked.height() - 46) +
                             " click 1";
  ASSERT_TRUE(pump_until(
      [&] {
        if (!zavc::test::find_windows(host_x_.name(), "^Zavlink — звонок$", host_->pid()).empty())
          zavc::test::xdotool(host_x_.name(), answer);
        return host_log().find("звонок начался") != std::string::npos;
      },
      60s))
      << host_log();
  const unsigned long main = host_window("^Zavlink$", 30s);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(pump_until([&] { return place_of(main).intersects(panel); }, 10s))
      << "the call view is not under the panel: " << text_of(place_of(main));
  pump_until([] { return false; }, 2s);
  EXPECT_EQ(place_of(panel_), panel) << text_of(place_of(panel_));

  // The screens change, the panel still on them.
  struct Monitor {
    std::string display;
    ~Monitor() { zavc::test::run_command("DISPLAY=" + display + " xrandr --delmonitor Whole"); }
  } whole{host_x_.name()};
  ASSERT_EQ(zavc::test::run_command("DISPLAY=" + host_x_.name() +
                                    " xrandr --setmonitor '*Whole' 1920/508x1080/286+0+0 screen")
                .code,
            0);
  pump_until([] { return false; }, 3s);  // the panel looks at the screens twice a second
  EXPECT_EQ(place_of(panel_), panel) << text_of(place_of(panel_));

  // Collapsed, it keeps its top centre. (Without a window manager to keep
  // it on top, the call view came up over it: it is raised first.)
  host_shot("panel_picker_4_in_a_call");
  zavc::test::xdotool(host_x_.name(), "windowraise " + std::to_string(panel_));
  click_host(panel.x() + 634, panel.y() + 35);
  EXPECT_TRUE(pump_until([&] { return place_of(panel_) == QRect(540, 34, 840, 64); }, 10s))
      << text_of(place_of(panel_)) << "\n"
      << host_log();
  park_pointer();
  pump_until([] { return false; }, 1s);
  host_shot("panel_picker_5_collapsed_in_a_call");
  disconnect();
}

}  // namespace
}  // namespace zavc::gui
