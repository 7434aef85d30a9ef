// The session window's derived geometry, zoom and clock, as tables.
#include <gtest/gtest.h>

#include "zavc/ui/session_geometry.hpp"

namespace zavc::ui {
namespace {

TEST(SessionGeometry, RegionsFitAndPan) {
  struct Case {
    SessionGeometryInput in;
    double fit_w, fit_h, scale, pic_w, pic_h, pic_x, pic_y, pan_x, pan_y;
  };
  const Case cases[] = {
      // Minimum size, normal view: remote area 620 x 440, fit box 580 x 400.
      {{900, 540, 1920, 1080}, 580, 400, 580.0 / 1920, 580, 326.25, 20, 20 + 64 + (400 - 326.25) / 2, 0, 0},
      // A small frame is enlarged to fill the box (scale 2).
      {{1280 + 280 + 40, 720 + 100 + 40, 640, 360}, 1280, 720, 2, 1280, 720, 20, 84, 0, 0},
      // Full screen: the whole window, no margin.
      {{1920, 1080, 1920, 1080, true}, 1920, 1080, 1, 1920, 1080, 0, 0, 0, 0},
      // Compact: no side panel nor bottom bar, margin 8.
      {{1000, 700, 1000, 700, false, true},
       984,
       620,
       620.0 / 700,
       620.0 / 700 * 1000,
       620,
       8 + (984 - 620.0 / 700 * 1000) / 2,
       72,
       0,
       0},
      // No frame: no picture, no scale.
      {{1280, 800, 0, 1080}, 960, 660, 0, 0, 0, 500, 64 + 20 + 330, 0, 0},
      // Zoom 2 at the centre: twice the frame, shifted by half of it.
      {{1280 + 280 + 40, 720 + 100 + 40, 1280, 720, false, false, 2.0, 0.5, 0.5},
       1280,
       720,
       1,
       1280,
       720,
       20,
       84,
       -640,
       -360},
  };
  for (const auto& c : cases) {
    const SessionGeometry g = session_geometry(c.in);
    SCOPED_TRACE(testing::Message() << c.in.window_width << "x" << c.in.window_height);
    EXPECT_DOUBLE_EQ(g.fit_width, c.fit_w);
    EXPECT_DOUBLE_EQ(g.fit_height, c.fit_h);
    EXPECT_DOUBLE_EQ(g.fit_scale, c.scale);
    EXPECT_DOUBLE_EQ(g.picture_width, c.pic_w);
    EXPECT_DOUBLE_EQ(g.picture_height, c.pic_h);
    EXPECT_DOUBLE_EQ(g.picture_x, c.pic_x);
    EXPECT_DOUBLE_EQ(g.picture_y, c.pic_y);
    EXPECT_DOUBLE_EQ(g.pan_x, c.pan_x);
    EXPECT_DOUBLE_EQ(g.pan_y, c.pan_y);
  }
}

// A notice above the picture gets 36 px there: what the margin does not
// give is taken from the fit box's top, in every view.
TEST(SessionGeometry, ANoticeAboveThePictureTakesWhatTheMarginLeaves) {
  struct Case {
    SessionGeometryInput in;
    double fit_y, fit_h;
  };
  const Case cases[] = {
      {{1280, 800, 1920, 1080}, 36, 660 - 16},
      {{1000, 700, 1000, 700, false, true}, 36, 620 - 28},
      {{1920, 1080, 1920, 1080, true}, 36, 1080 - 36},
  };
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.window_width << "x" << c.in.window_height);
    const SessionGeometry plain = session_geometry(c.in);
    EXPECT_DOUBLE_EQ(plain.fit_y, plain.screen_margin);
    c.in.notice_above = true;
    const SessionGeometry g = session_geometry(c.in);
    EXPECT_DOUBLE_EQ(g.fit_y, c.fit_y);
    EXPECT_DOUBLE_EQ(g.fit_height, c.fit_h);
    EXPECT_DOUBLE_EQ(g.fit_width, plain.fit_width);
    EXPECT_DOUBLE_EQ(g.picture_y, g.header_height + g.fit_y + (g.fit_height - g.picture_height) / 2);
  }
}

TEST(SessionGeometry, ZoomStepsSnapAndStop) {
  EXPECT_DOUBLE_EQ(zoom_step(1.0, -120), 1.0);  // down at 1 stays 1
  EXPECT_DOUBLE_EQ(zoom_step(1.0, 1), 1.0);     // 1.0037 < 1.03 snaps back
  EXPECT_DOUBLE_EQ(zoom_step(1.0, 60), 1.25);
  EXPECT_DOUBLE_EQ(zoom_step(1.0, 600), 1.25);  // one step per event at most
  EXPECT_DOUBLE_EQ(zoom_step(1.25, -60), 1.0);
  double z = 1.0;
  for (int i = 0; i < 20; ++i) z = zoom_step(z, 120);
  EXPECT_DOUBLE_EQ(z, 6.0);
}

TEST(SessionClock, TwoDigitFieldsAndDetail) {
  EXPECT_EQ(clock_text(0), "00:00:00");
  EXPECT_EQ(clock_text(3725), "01:02:05");
  EXPECT_EQ(clock_text(3725, "987 654 321"), "01:02:05 · 987 654 321");
  EXPECT_EQ(clock_text(100 * 3600 + 59), "100:00:59");
  EXPECT_EQ(clock_text(2147483647), "596523:14:07");
}

}  // namespace
}  // namespace zavc::ui
