/*
 * Checks how raw display and window data become what the program works with. Displays are arranged
 * into one list with pixel offsets and scales, and that list then names the monitors and turns
 * window bounds into pixel rectangles. Windows come from loosely typed dictionaries, where wrong
 * or missing values fall back to defaults. Nearly all of it runs on made-up values, so no real
 * screen is needed; the time zone check alone changes the process environment and puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "zavc/core/local_time.hpp"
#include "zavc/platform/dict.hpp"
#include "zavc/platform/displays.hpp"

using namespace zavc::macos;

namespace {

// Position and size are in desktop units, pw and ph in pixels. Their ratio is the scale: 2560
// pixels over a width of 1280 gives 2.
DisplayInfo disp(double x, double y, double w, double h, std::uint64_t pw, std::uint64_t ph, bool main = false,
                 bool builtin = false, std::uint32_t id = 0) {
  DisplayInfo d;
  d.x = x, d.y = y, d.width = w, d.height = h, d.pixel_width = pw, d.pixel_height = ph;
  d.is_main = main, d.is_builtin = builtin, d.id = id;
  return d;
}

TEST(Displays, MainComesFirstThenLeftToRightThenTopToBottom) {
  auto list = arrange_displays(
      {disp(1920, 0, 1920, 1080, 1920, 1080, false, false, 3), disp(-1280, 0, 1280, 720, 2560, 1440, false, false, 2),
       disp(0, 0, 1920, 1080, 1920, 1080, true, false, 1), disp(1920, -900, 1600, 900, 1600, 900, false, false, 4)});
  ASSERT_EQ(list.size(), 4u);
  // The list order differs from both the input order and the ids, so the ids tell which display
  // ended up where.
  EXPECT_EQ(list[0].id, 1u);
  EXPECT_EQ(list[1].id, 2u);  // left of the main display, still after it
  EXPECT_EQ(list[2].id, 4u);  // same x: the upper one first
  EXPECT_EQ(list[3].id, 3u);
  EXPECT_EQ(list[0].x_offset, 0);
  EXPECT_EQ(list[1].x_offset, 1920);
  // Offsets add up the pixel widths of the displays before this one in the list, whatever their
  // desktop x: 0, then 1920, then 1920 + 2560 = 4480.
  EXPECT_EQ(list[2].x_offset, 1920 + 2560);
  EXPECT_EQ(list[1].scale, 2.0);
}

TEST(Displays, OffsetsSaturateAndZeroWidthBoundsGiveScaleOne) {
  auto list = arrange_displays({disp(0, 0, 0, 0, 100, 100, true), disp(1, 0, 10, 10, std::uint64_t{1} << 40, 10),
                                disp(2, 0, 10, 10, 2'000'000'000, 10), disp(3, 0, 10, 10, 10, 10)});
  EXPECT_EQ(list[0].scale, 1.0);
  EXPECT_EQ(list[1].x_offset, 100);
  // The width of 2^40 pixels does not fit 32 bits and counts as 536870911. Adding the next
  // 2,000,000,000 would pass 2147483647, so the last offset stops at that limit instead of
  // wrapping to a negative one.
  EXPECT_EQ(list[2].x_offset, 100 + 536870911);
  EXPECT_EQ(list[3].x_offset, std::numeric_limits<std::int32_t>::max());
}

TEST(Displays, MonitorNames) {
  auto names = [](std::vector<DisplayInfo> d) {
    std::vector<std::string> out;
    for (auto& c : monitor_choices_of(arrange_displays(std::move(d)))) out.push_back(c.name);
    return out;
  };
  EXPECT_EQ(names({disp(0, 0, 10, 10, 10, 10, true), disp(10, 0, 10, 10, 10, 10, false, true)}),
            (std::vector<std::string>{"Монитор", "Встроенный экран"}));
  EXPECT_EQ(names({disp(0, 0, 10, 10, 10, 10, true), disp(10, 0, 10, 10, 10, 10)}),
            (std::vector<std::string>{"Монитор 1", "Монитор 2"}));
  // A number is the display's place in the whole list, so the built-in one uses up 2 without
  // showing it. Numbers appear only when more than one display is not built in.
  EXPECT_EQ(
      names({disp(0, 0, 10, 10, 10, 10, true), disp(10, 0, 10, 10, 10, 10, false, true), disp(20, 0, 10, 10, 10, 10)}),
      (std::vector<std::string>{"Монитор 1", "Встроенный экран", "Монитор 3"}));
  auto c = monitor_choices_of(arrange_displays({disp(0, 0, 10, 10, std::uint64_t{1} << 33, 20, true, false, 9)}));
  // 2^33 does not fit the 32-bit width and comes out as 0; the height is kept.
  EXPECT_EQ(c[0].width, 0u);
  EXPECT_EQ(c[0].height, 20u);
  EXPECT_EQ(c[0].y, 0);
  EXPECT_TRUE(c[0].primary);
  EXPECT_EQ(c[0].id, 9u);
}

TEST(Displays, RefreshRateRounding) {
  EXPECT_EQ(refresh_hz_of(0.0), 0u);
  // Below 1 Hz counts as no rate at all, although plain rounding would give 1. From there on it
  // rounds to the nearest, stops at the 32-bit limit, and turns NaN into 0.
  EXPECT_EQ(refresh_hz_of(0.99), 0u);
  EXPECT_EQ(refresh_hz_of(59.94), 60u);
  EXPECT_EQ(refresh_hz_of(143.5), 144u);
  EXPECT_EQ(refresh_hz_of(1e12), 4294967295u);
  EXPECT_EQ(refresh_hz_of(std::nan("")), 0u);
}

TEST(WindowDict, DefaultsForMissingOrMistypedValues) {
  EXPECT_FALSE(window_info_from_dict(Dict{{"kCGWindowName", "x"}}));
  // The window number is the one required value and must be a number: the text "7" does not count.
  EXPECT_FALSE(window_info_from_dict(Dict{{"kCGWindowNumber", "7"}}));
  auto w = window_info_from_dict(Dict{{"kCGWindowNumber", 7.0}, {"kCGWindowName", 5.0}, {"kCGWindowLayer", "3"}});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->number, 7u);
  EXPECT_EQ(w->title, "");
  EXPECT_EQ(w->layer, 0);
  // With no owner given the pid is -1, which cannot be mistaken for a real process.
  EXPECT_EQ(w->owner_pid, -1);
  EXPECT_FALSE(w->on_screen);
  EXPECT_EQ(w->width, 0);
  auto full = window_info_from_dict(Dict{{"kCGWindowNumber", 1e11},
                                         {"kCGWindowBounds", Dict{{"X", 5.0}, {"Y", -3.0}, {"Width", 100.0}}},
                                         {"kCGWindowOwnerPID", 1e30},
                                         {"kCGWindowOwnerName", "Files"},
                                         {"kCGWindowName", "Документы"},
                                         {"kCGWindowLayer", 25.0},
                                         {"kCGWindowIsOnscreen", 1.0}});
  ASSERT_TRUE(full);
  // Numbers too large for their field stop at its maximum: 1e11 here, and 1e30 for the pid below.
  // The missing "Height" gives 0 without spoiling the rest of the bounds.
  EXPECT_EQ(full->number, 4294967295u);
  EXPECT_EQ(full->x, 5);
  EXPECT_EQ(full->y, -3);
  EXPECT_EQ(full->width, 100);
  EXPECT_EQ(full->height, 0);
  EXPECT_EQ(full->owner_pid, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(full->owner_name, "Files");
  EXPECT_EQ(full->title, "Документы");
  EXPECT_EQ(full->layer, 25);
  EXPECT_TRUE(full->on_screen);
}

TEST(WindowDict, ReadersAndLocalOffset) {
  Dict d{{"n", 2.5}, {"s", "текст"}, {"d", Dict{{"n", 1.0}}}};
  EXPECT_EQ(dict_number(d, "n"), 2.5);
  EXPECT_FALSE(dict_number(d, "s"));
  EXPECT_FALSE(dict_number(d, "missing"));
  EXPECT_EQ(dict_string(d, "s"), "текст");
  EXPECT_EQ(dict_string(d, "n"), "");
  ASSERT_NE(dict_dict(d, "d"), nullptr);
  // A pointer into the dictionary, null when the value is of another type.
  EXPECT_EQ(dict_dict(d, "s"), nullptr);

  const char* old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  // POSIX writes the offset with the sign turned round: "MSK-3" is three hours east of UTC, 3 ×
  // 3600 = 10800 seconds. The C library is sure to notice the change only after tzset, hence the
  // call after each one.
  setenv("TZ", "MSK-3", 1);
  tzset();
  EXPECT_EQ(zavc::core::local_utc_offset(), 10800);
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(zavc::core::local_utc_offset(), 0);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

WindowInfo window(double x, double y, double w, double h, bool on_screen = true) {
  WindowInfo i;
  i.x = x, i.y = y, i.width = w, i.height = h, i.on_screen = on_screen;
  return i;
}

// The display under the window's centre gives scale and origin for the whole rectangle. WindowPart
// is the piece on the screen, in pixels from the window's own corner: a window from -900 to -700
// on a display starting at -800 has its first 100 pixels cut off, so the part starts at 100. A
// window from 900 to 1300 shows 100 of its 400 units, which is 200 of 800 pixels at scale 2.
TEST(WindowState, ConvertedByTheDisplayHoldingTheCentre) {
  // Main display 1000 wide at scale 2 on the right, a second one on its left.
  auto list = arrange_displays({disp(0, 0, 1000, 500, 2000, 1000, true), disp(-800, 0, 800, 600, 800, 600)});
  // Both of these are settled before any geometry: no window info means closed, info without the
  // on-screen flag means hidden.
  EXPECT_EQ(window_state_of(std::nullopt, list), WindowState(WindowClosed{}));
  EXPECT_EQ(window_state_of(window(0, 0, 10, 10, false), list), WindowState(WindowHidden{}));
  // Mostly on the main display: its scale applies to the whole rectangle,
  // and all of it is on the screen, across the two.
  EXPECT_EQ(window_state_of(window(-100, 10, 400, 100), list),
            WindowState(WindowVisible{-200, 20, 800, 200, WindowPart{0, 0, 800, 200}}));
  // Centre on the left display: pixel desktop x = offset 2000 + (x + 800).
  EXPECT_EQ(window_state_of(window(-500, 20, 300, 50), list),
            WindowState(WindowVisible{2300, 20, 300, 50, WindowPart{0, 0, 300, 50}}));
  // Over the left display's left edge: the part on it.
  EXPECT_EQ(window_state_of(window(-900, 0, 200, 100), list),
            WindowState(WindowVisible{1900, 0, 200, 100, WindowPart{100, 0, 100, 100}}));
  // Its centre past the screen's right edge: placed by the display with
  // most of it, the quarter on the screen.
  EXPECT_EQ(window_state_of(window(900, 100, 400, 100), list),
            WindowState(WindowVisible{1800, 200, 800, 200, WindowPart{0, 0, 200, 200}}));
  // Wholly off the screen: nothing of it on the screen.
  EXPECT_EQ(window_state_of(window(3000, 100, 400, 100), list),
            WindowState(WindowVisible{6000, 200, 800, 200, WindowPart{}}));
  // A zero-size window still gets a 1 × 1 rectangle.
  EXPECT_EQ(window_state_of(window(10, 10, 0, 0), list), WindowState(WindowVisible{20, 20, 1, 1, WindowPart{}}));
  // No display at all: the bounds as they are.
  EXPECT_EQ(window_state_of(window(1.5, 2.5, 3, 4), {}), WindowState(WindowVisible{2, 3, 3, 4}));
}

// The list runs from front to back. Another program's window above layer 0 is passed over, and the
// first one left decides: it must belong to this process and carry the prompt's title, so neither
// a foreign window with that title nor another window of our own will do.
TEST(PromptWindows, FrontWindowDecidesAfterOtherProgramsPanels) {
  const std::int64_t me = 100;
  auto w = [](std::int64_t pid, std::int64_t layer, std::string title, double x = 0) {
    WindowInfo i;
    i.owner_pid = pid, i.layer = layer, i.title = std::move(title), i.x = x, i.width = 10, i.height = 10;
    return i;
  };
  const std::string prompt = "Zavlink — звонок";
  EXPECT_TRUE(prompt_in_front_of({w(7, 20, "Панель"), w(me, 0, prompt)}, me));
  EXPECT_FALSE(prompt_in_front_of({w(7, 0, "Редактор"), w(me, 0, prompt)}, me));
  EXPECT_FALSE(prompt_in_front_of({w(me, 3, "Zavlink"), w(me, 0, prompt)}, me));
  EXPECT_FALSE(prompt_in_front_of({w(7, 0, prompt)}, me));
  EXPECT_FALSE(prompt_in_front_of({}, me));
  // Here the prompt need not be in front; the search skips the foreign window of the same title.
  // The prompt covers x from 100 up to but not including 110, so 109.9 hits and 110 misses.
  EXPECT_TRUE(point_in_prompt_of({w(7, 0, prompt), w(me, 0, prompt, 100)}, me, 109.9, 0));
  EXPECT_FALSE(point_in_prompt_of({w(7, 0, prompt), w(me, 0, prompt, 100)}, me, 5, 5));
  EXPECT_FALSE(point_in_prompt_of({w(me, 0, prompt, 100)}, me, 110, 5));
}

}  // namespace
