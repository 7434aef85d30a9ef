#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>

#include "x11_fixture.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/platform/displays.hpp"

using namespace zavc::macos;

namespace {

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
  }
  zavc::test::TestClient client_;
};

TEST_F(Desktop, MonitorsMadeWithXrandrAreListedMainFirst) {
  // The main display on the right, a second one on its left.
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "*Right", "960/254x1080/286+960+0", "screen"}), 0);
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "Left", "960/254x1080/286+0+0", "none"}), 0);
  auto list = list_displays();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].is_main);
  EXPECT_EQ(list[0].x, 960);
  EXPECT_EQ(list[0].x_offset, 0);
  EXPECT_EQ(list[1].x, 0);
  EXPECT_EQ(list[1].x_offset, 960);
  EXPECT_EQ(list[1].pixel_width, 960u);
  EXPECT_EQ(list[1].scale, 1.0);
  auto choices = monitor_choices();
  ASSERT_TRUE(choices);
  ASSERT_EQ(choices->size(), 2u);
  EXPECT_EQ((*choices)[0].name, "Монитор 1");
  EXPECT_TRUE((*choices)[0].primary);
  EXPECT_EQ((*choices)[1].name, "Монитор 2");
  EXPECT_EQ((*choices)[1].x, 960);
  EXPECT_EQ((*choices)[1].id, list[1].id);
  // The cache keeps the last enumeration.
  EXPECT_EQ(displays().size(), 2u);

  // A window on the left monitor lands right of the main one on the pixel desktop.
  Window w = client_.make_window(100, 200, 300, 100, 0xFFFFFF, "окно");
  auto state = window_state(w);
  ASSERT_TRUE(std::holds_alternative<WindowVisible>(state));
  EXPECT_EQ(std::get<WindowVisible>(state), (WindowVisible{1060, 200, 300, 100, WindowPart{0, 0, 300, 100}}));
  // Across the split, its centre on the main one: placed by it, and all of
  // it is on the screen, though the part on the left lands left of the
  // pixel desktop. Half past the screen's right edge: the half on it.
  Window across = client_.make_window(800, 300, 400, 100, 0xFFFFFF, "поперёк");
  EXPECT_EQ(window_state(across), WindowState(WindowVisible{-160, 300, 400, 100, WindowPart{0, 0, 400, 100}}));
  Window past = client_.make_window(1720, 500, 400, 100, 0xFFFFFF, "за краем");
  EXPECT_EQ(window_state(past), WindowState(WindowVisible{760, 500, 400, 100, WindowPart{0, 0, 200, 100}}));

  zavc::test::run_program({"xrandr", "--delmonitor", "Left"});
  zavc::test::run_program({"xrandr", "--delmonitor", "Right"});
  EXPECT_EQ(list_displays().size(), 1u);
}

// Monitors set and removed with xrandr while the program runs: the count
// grows with each change, and the display cache already has the new list.
TEST_F(Desktop, MonitorChangesAreFollowed) {
  ASSERT_TRUE(zavc::test::wait_until([] { return display_changes() > 0; }));  // listening
  std::uint64_t before = display_changes();
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "Side", "640/169x1080/286+1280+0", "none"}), 0);
  EXPECT_TRUE(zavc::test::wait_until([&] { return display_changes() > before && displays().size() == 2; }));
  before = display_changes();
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--delmonitor", "Side"}), 0);
  EXPECT_TRUE(zavc::test::wait_until([&] { return display_changes() > before && displays().size() == 1; }));
}

TEST_F(Desktop, WindowStatesFollowMapUnmapAndDestroy) {
  Window w = client_.make_window(10, 20, 300, 200, 0xFFFFFF, "рабочее окно", 4242);
  auto state = window_state(w);
  EXPECT_EQ(state, WindowState(WindowVisible{10, 20, 300, 200, WindowPart{0, 0, 300, 200}}));
  auto all = list_windows(k_on_screen_only | k_exclude_desktop, 0);
  auto it = std::find_if(all.begin(), all.end(), [&](const WindowInfo& i) { return i.number == w; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->title, "рабочее окно");
  EXPECT_EQ(it->owner_pid, 4242);
  EXPECT_TRUE(it->on_screen);

  XUnmapWindow(client_.display(), w);
  client_.sync();
  EXPECT_EQ(window_state(w), WindowState(WindowHidden{}));
  all = list_windows(k_on_screen_only, 0);
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](const WindowInfo& i) { return i.number == w; }));

  // A minimised window of a window manager is still mapped but marked hidden.
  XMapWindow(client_.display(), w);
  Atom hidden = XInternAtom(client_.display(), "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(client_.display(), w, XInternAtom(client_.display(), "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&hidden), 1);
  client_.sync();
  EXPECT_EQ(window_state(w), WindowState(WindowHidden{}));

  XDestroyWindow(client_.display(), w);
  client_.sync();
  EXPECT_EQ(window_state(w), WindowState(WindowClosed{}));
  EXPECT_EQ(window_state(0), WindowState(WindowClosed{}));
  EXPECT_EQ(window_state(std::uint64_t{1} << 32), WindowState(WindowClosed{}));
}

TEST_F(Desktop, ManagerStackingListGivesFrontToBackOrder) {
  Window a = client_.make_window(0, 0, 50, 50, 0xFFFFFF, "a");
  Window b = client_.make_window(60, 0, 50, 50, 0xFFFFFF, "b");
  // A window manager publishes its clients bottom to top.
  unsigned long stacking[] = {b, a};
  XChangeProperty(client_.display(), DefaultRootWindow(client_.display()),
                  XInternAtom(client_.display(), "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(stacking), 2);
  client_.sync();
  auto all = list_windows(k_on_screen_only, 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].number, a);
  EXPECT_EQ(all[1].number, b);
  XDeleteProperty(client_.display(), DefaultRootWindow(client_.display()),
                  XInternAtom(client_.display(), "_NET_CLIENT_LIST_STACKING", False));
  client_.sync();
}

TEST_F(Desktop, OwnPromptWindowsAreFoundByTitleAndProcess) {
  long own = getpid();
  Window other = client_.make_window(0, 0, 100, 100, 0xFFFFFF, "Zavlink — запрос на подключение", 1);
  EXPECT_FALSE(prompt_window_in_front());
  EXPECT_FALSE(point_in_prompt_window(50, 50));
  Window mine = client_.make_window(200, 200, 100, 100, 0xFFFFFF, "Zavlink — запрос на подключение", own);
  EXPECT_TRUE(prompt_window_in_front());
  EXPECT_TRUE(point_in_prompt_window(200, 299));
  EXPECT_FALSE(point_in_prompt_window(300, 250));
  XRaiseWindow(client_.display(), other);
  client_.sync();
  EXPECT_FALSE(prompt_window_in_front());
  (void)mine;
}

}  // namespace
