// The call view's arithmetic as tables: timers, widths, the fitted and zoomed
// picture, the zoom step and the animation formulas at given clock times.
#include "zavc/ui/call_geometry.hpp"

#include <gtest/gtest.h>

#include "zavc/ui/session_geometry.hpp"

using namespace zavc::ui;
using namespace zavc::ui::call;

// The header form keeps two-digit hours from the start, while the card form leaves the hours out
// below 3600 s and does not pad them: 3725 s is 1 h 2 min 5 s, so "01:02:05" against "1:02:05".
// Past 99 hours both grow a digit instead of wrapping.
TEST(CallGeometry, TimerTexts) {
  struct Case {
    std::int64_t seconds;
    bool calling;
    const char* header;
    const char* card;
  };
  for (const Case& c : {Case{0, true, "вызов 00:00:00", "00:00"}, Case{7, true, "вызов 00:00:07", "00:07"},
                        Case{59, false, "00:00:59", "00:59"}, Case{3599, false, "00:59:59", "59:59"},
                        Case{3600, false, "01:00:00", "1:00:00"}, Case{3725, false, "01:02:05", "1:02:05"},
                        Case{36000, false, "10:00:00", "10:00:00"}, Case{359999, false, "99:59:59", "99:59:59"},
                        Case{360000, false, "100:00:00", "100:00:00"}}) {
    EXPECT_EQ(timer_text(c.seconds, c.calling), c.header) << c.seconds;
    EXPECT_EQ(card_time_text(c.seconds), c.card) << c.seconds;
  }
}

TEST(CallGeometry, BadgeTexts) {
  // Zero and negative counts give an empty text. The cap starts at 100, so 99 is the last count
  // shown as itself.
  for (auto [count, text] : {std::pair{-3, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {1000, "99+"}}) {
    EXPECT_EQ(badge_text(count), text) << count;
  }
}

TEST(CallGeometry, SidePartsRoomAndButtonWidths) {
  struct Case {
    double width;
    bool fullscreen, chat_open;
    double room;
  };
  // An open chat takes 360 px from a width of 1100 up and 300 px below it, so 1100 leaves 740 and
  // 1099 leaves 799. A closed chat still costs 64 px, and full screen ignores the chat. The result
  // is not held at zero: 200 − 300 gives −100.
  for (const Case& c : {Case{1100, false, true, 740}, Case{1099, false, true, 799}, Case{1099, false, false, 1035},
                        Case{1100, true, true, 1100}, Case{200, false, true, -100}}) {
    EXPECT_DOUBLE_EQ(stage_room_width(c.width, c.fullscreen, c.chat_open), c.room) << c.width;
  }
  EXPECT_EQ(chat_panel_width(1100), 360);
  EXPECT_EQ(chat_panel_width(1099), 300);
  // (W − 111) / 6 within 56 … 76.
  for (auto [room, width] : {std::pair{300.0, 56.0}, {450.0, 56.5}, {567.0, 76.0}, {2000.0, 76.0}}) {
    // At 450 the formula gives 339 / 6 = 56.5, inside the range. At 300 it would give 31.5, so the
    // lower limit answers, and 567 is the first room that reaches 76.
    EXPECT_DOUBLE_EQ(bar_label_width(room), width) << room;
  }
  const Size compact = control_bar_size(false, 76, 15);
  EXPECT_EQ(compact.width, 287);
  EXPECT_EQ(compact.height, 56);
  // The labelled width is six label widths plus 57: 6 × 76 + 57 = 513 and 6 × 56 + 57 = 393. The
  // third argument, 15, goes into the labelled height, which comes to 93.
  EXPECT_EQ(control_bar_size(true, 76, 15).width, 513);
  EXPECT_EQ(control_bar_size(true, 56, 15).width, 393);
  EXPECT_EQ(control_bar_size(true, 76, 15).height, 52 + 6 + 15 + 20);
}

TEST(CallGeometry, FittedPicture) {
  struct Case {
    double aw, ah;
    int fw, fh;
    bool one_to_one;
    Fit fit;
  };
  for (const Case& c : {
           // Fitted with 16 px round it: the narrower side decides.
           Case{1000, 572, 1920, 1080, false, {0.5, 960, 540, 20, 16}},
           // A small picture grows.
           Case{352, 232, 160, 100, false, {2, 320, 200, 16, 16}},
           // One to one: a picture larger than the area overflows, centred.
           Case{800, 600, 1920, 1080, true, {1, 1920, 1080, -560, -240}},
           // No picture yet: nothing, in the centre.
           Case{800, 600, 0, 0, false, {0, 0, 0, 400, 300}},
           // The preview while it is prepared: an empty 16 : 10 frame.
           Case{432, 282, 16, 10, false, {25, 400, 250, 16, 16}},
       }) {
    // The fitted scale is the smaller of (area − 32) / picture over the two axes. For 1000 × 572
    // and a 1920 × 1080 picture that is min(0.504, 0.5) = 0.5, and half of the space left over is
    // the offset: (1000 − 960) / 2 = 20. One to one fixes the scale at 1, which makes the offset
    // negative: (800 − 1920) / 2 = −560.
    const Fit f = fit_picture(c.aw, c.ah, c.fw, c.fh, c.one_to_one);
    EXPECT_DOUBLE_EQ(f.scale, c.fit.scale) << c.fw;
    EXPECT_DOUBLE_EQ(f.width, c.fit.width) << c.fw;
    EXPECT_DOUBLE_EQ(f.height, c.fit.height) << c.fw;
    EXPECT_DOUBLE_EQ(f.x, c.fit.x) << c.fw;
    EXPECT_DOUBLE_EQ(f.y, c.fit.y) << c.fw;
  }
}

TEST(CallGeometry, ZoomedPictureKeepsTheAnchorPointUnderThePointer) {
  // At zoom 1 the anchor must have no effect, so an anchor away from the centre still gives an
  // offset of exactly zero.
  const Rect none = zoomed_picture(400, 300, 1.0, 0.25, 0.75);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
  EXPECT_EQ(none.width, 400);
  // The offset is anchor × size × (1 − zoom): 0.25 × 400 × −1 = −100 across and 0.75 × 300 × −1 =
  // −225 down.
  const Rect z = zoomed_picture(400, 300, 2.0, 0.25, 0.75);
  EXPECT_DOUBLE_EQ(z.x, -100);
  EXPECT_DOUBLE_EQ(z.y, -225);
  EXPECT_DOUBLE_EQ(z.width, 800);
  EXPECT_DOUBLE_EQ(z.height, 600);
  // The picture point at the anchor fractions stays at the same place.
  EXPECT_DOUBLE_EQ(z.x + 0.25 * z.width, 0.25 * 400);
  EXPECT_DOUBLE_EQ(z.y + 0.75 * z.height, 0.75 * 300);

  // Positions outside the length are held to 0 … 1, and a zero length gives 0 instead of a
  // division by zero.
  for (auto [pos, len, f] :
       {std::tuple{-20.0, 200.0, 0.0}, {50.0, 200.0, 0.25}, {260.0, 200.0, 1.0}, {5.0, 0.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(pointer_fraction(pos, len), f) << pos;
  }
}

TEST(CallGeometry, ZoomStepRunsInAndOut) {
  // Each step multiplies by 1.25. The ninth would reach about 7.45, so the limit of 6 answers, and
  // a further step stays there.
  const double in[] = {1.25,           1.5625,           1.953125,           2.44140625, 3.0517578125,
                       3.814697265625, 4.76837158203125, 5.9604644775390625, 6.0,        6.0};
  double z = 1.0;
  for (double expected : in) {
    z = zoom_step(z, 60);
    EXPECT_DOUBLE_EQ(z, expected);
  }
  // The way out starts from the 6.0 the first loop left in z and divides by 1.25. The eighth step
  // would give 1.2582912 / 1.25 ≈ 1.0066, which is close enough to 1 to become exactly 1. The
  // repeated division is why a tolerance is used here.
  const double out[] = {4.8, 3.84, 3.072, 2.4576, 1.96608, 1.572864, 1.2582912, 1.0, 1.0};
  for (double expected : out) {
    z = zoom_step(z, -60);
    EXPECT_NEAR(z, expected, 1e-12);
  }
  EXPECT_DOUBLE_EQ(zoom_step(1.0, 600), 1.25) << "one step per event at most";
  EXPECT_DOUBLE_EQ(zoom_step(1.0, 7.9), 1.0) << "a small step from 1 snaps back";
  EXPECT_EQ(zoom_chip_text(1.5625), "156 % · Ctrl + колёсико");
  EXPECT_EQ(zoom_chip_text(6.0), "600 % · Ctrl + колёсико");
}

TEST(CallGeometry, AnimationsAtClockTimes) {
  // The live dot: still pattern, then the wave.
  for (auto [i, f] : {std::pair{0, 0.5}, {1, 0.8}, {2, 0.8}, {3, 0.5}}) {
    // The still pattern does not depend on the clock, so an arbitrary time is passed.
    EXPECT_DOUBLE_EQ(live_bar_factor(1234, i, false), f);
  }
  // Bar 0 is at its lowest, 0.35, at the start of the period and full a quarter of it later, at
  // 225 ms. Bar 1 is shifted in phase, so at clock 0 it already stands higher.
  EXPECT_NEAR(live_bar_factor(0, 0, true), 0.35, 1e-12);
  EXPECT_NEAR(live_bar_factor(225, 0, true), 1.0, 1e-12);  // phase 0.25
  EXPECT_GT(live_bar_factor(0, 1, true), 0.35);
  EXPECT_NEAR(live_bar_factor(900 + 225, 0, true), 1.0, 1e-12) << "900 ms period";

  // The calling dots.
  struct Dot {
    double clock;
    int index;
    double opacity;
  };
  // The values fit a 1200 ms cycle: a dot climbs from 0.25 to 1 by phase 0.4, is back at 0.25 by
  // phase 0.8, and each next dot lags by 0.166. Dot 1 at 480 ms is at phase 0.234, so 0.25 + 0.75
  // × 0.234 / 0.4 = 0.68875.
  for (const Dot& d : {Dot{480, 0, 1.0}, Dot{480, 1, 0.68875}, Dot{480, 2, 0.3775}, Dot{0, 0, 0.25}, Dot{0, 1, 0.25},
                       Dot{0, 2, 0.4975}, Dot{1200 + 480, 0, 1.0}}) {
    EXPECT_NEAR(calling_dot_opacity(d.clock, d.index), d.opacity, 1e-9) << d.clock << " " << d.index;
  }

  // The pulse rings at 2100 ms into a calling cycle.
  const Ring hidden = pulse_ring(2100, 0, true);
  EXPECT_EQ(hidden.opacity, 0) << "t = 0.875";
  // Ring 1 has just begun its own cycle, at about 0.021. A calling ring fades to nothing at 0.7 of
  // its cycle, which is why ring 0 at 0.875 is already invisible.
  const Ring fresh = pulse_ring(2100, 1, true);
  EXPECT_NEAR(fresh.diameter, 132 * (1 + 0.021 * 1.1), 0.01);
  EXPECT_NEAR(fresh.opacity, 0.6 * (1 - 0.021 / 0.7), 1e-3);
  const Ring outline = pulse_ring(0, 0, false);
  EXPECT_DOUBLE_EQ(outline.diameter, 132);
  EXPECT_DOUBLE_EQ(outline.opacity, 0.55);
  EXPECT_DOUBLE_EQ(pulse_ring(0, 1, false).diameter, 132 * 1.45) << "half a cycle apart";

  // The call icon's swing.
  EXPECT_NEAR(wiggle_angle(0.025 * 2400, true), 14, 1e-9);
  EXPECT_NEAR(wiggle_angle(0.075 * 2400, true), -14, 1e-9);
  EXPECT_EQ(wiggle_angle(0.4 * 2400, true), 0);
  EXPECT_EQ(wiggle_angle(60, false), 0) << "still outside calling";
}

TEST(CallGeometry, PopupPlaces) {
  struct Case {
    Point got, expected;
  };
  // Three rules show here. The scale pop-up's x is the room less 284, even when negative, and its
  // y is 58 plus 64 outside full screen. The other two are centred, with x held to at least 8:
  // (300 − 340) / 2 = −20 becomes 8. The sound pop-up stands 37 px higher when its flag is set, as
  // much as the labelled bar (93) is taller than the compact one (56).
  for (const Case& c : {
           Case{view_scale_popup_place(740, false), {456, 122}},
           Case{view_scale_popup_place(200, true), {-84, 58}},
           Case{add_to_call_popup_place(1000, 800), {310, 380}},
           Case{add_to_call_popup_place(300, 400), {8, 72}},
           Case{sound_popup_place(1000, 700, true), {330, 295}},
           Case{sound_popup_place(1000, 700, false), {330, 332}},
           Case{sound_popup_place(300, 300, false), {8, -68}},
       }) {
    EXPECT_DOUBLE_EQ(c.got.x, c.expected.x);
    EXPECT_DOUBLE_EQ(c.got.y, c.expected.y);
  }
}

TEST(CallGeometry, VolumeSliderAndPercent) {
  // A 340 px mixer's slider is 316 px: the knob's centre runs from 8 to 308.
  for (auto [x, v] : {std::pair{8.0, 0.0},
                      {-5.0, 0.0},
                      {308.0, 2.0},
                      {400.0, 2.0},
                      {158.0, 1.0},
                      {163.0, 1.0},
                      {153.0, 1.0},
                      {170.0, 1.08},
                      {83.0, 0.5}}) {
    // The volume is 2 × (x − 8) / 300, held to 0 … 2. Values near 1 snap to it: x = 163 would be
    // 1.033 and becomes 1, while 170 stays 1.08. The assertion comes first because the next line
    // dereferences the optional.
    ASSERT_TRUE(slider_volume(x, 316).has_value()) << x;
    EXPECT_NEAR(*slider_volume(x, 316), v, 1e-12) << x;
  }
  EXPECT_NEAR(*slider_volume(164, 316), 1.04, 1e-12) << "the snap ends short of 104 %";
  EXPECT_FALSE(slider_volume(8, 16).has_value()) << "no travel";
  EXPECT_FALSE(slider_volume(8, 4).has_value());

  // Halves round up, so 12.5 becomes 13. The floats 1.005f and 0.015f lie just below their decimal
  // values and must round down; multiplying by 100 in float would lift them to 100.5 and 1.5 and
  // show 101 and 2.
  for (auto [volume, text] : {std::pair{1.0f, "100 %"},
                              {0.125f, "13 %"},
                              {0.004f, "0 %"},
                              {1.005f, "100 %"},
                              {0.73f, "73 %"},
                              {2.0f, "200 %"},
                              {0.0f, "0 %"},
                              {0.015f, "1 %"}}) {
    EXPECT_EQ(volume_percent_text(volume), text) << volume;
  }
}

TEST(CallGeometry, PulsingDotFlipsEvery700ms) {
  struct Case {
    double clock, since;
    bool lit_at_start, lit;
  };
  // The state flips once per full 700 ms since the start: 699 ms is no flip, 700 one, 1400 two. A
  // clock earlier than the start keeps the starting state. The case at 3.6e9 needs double, since a
  // float that large moves in steps of 256 ms.
  for (const Case& c :
       {Case{0, 0, false, false}, Case{699, 0, false, false}, Case{700, 0, false, true}, Case{1399, 0, false, true},
        Case{1400, 0, false, false}, Case{2100, 0, false, true}, Case{5000 + 700, 5000, false, true},
        Case{5000 + 700, 5000, true, false}, Case{4000, 5000, true, true}, Case{3.6e9 + 700, 3.6e9, false, true}}) {
    EXPECT_EQ(pulse_lit(c.clock, c.since, c.lit_at_start), c.lit) << c.clock << " since " << c.since;
  }
}
