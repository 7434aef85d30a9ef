#include <gtest/gtest.h>

#include <cstdlib>

#include "host/capture_plan.hpp"

using namespace zavc::host;
using namespace std::chrono_literals;

namespace {

TEST(CaptureRate, TableOfChoicesCodecsAndMonitors) {
  struct Case {
    std::uint8_t choice, quality;
    bool h264;
    std::uint32_t refresh;
    bool encoder_started;
    std::uint32_t want;
  };
  const Case cases[] = {
      {200, 1, true, 60, false, 60},   // the monitor caps the choice
      {200, 1, true, 0, false, 144},   // no refresh rate: the codec's cap
      {200, 1, true, 0, true, 60},     // after the first encoder
      {200, 1, true, 23, false, 144},  // below 24 Hz does not limit
      {200, 1, false, 0, false, 60},   // JPEG cap
      {3, 1, true, 60, false, 5},     {6, 1, false, 60, false, 6}, {0, 0, true, 0, false, 30},
      {0, 0, false, 0, false, 20},    {0, 1, true, 0, false, 60},  {0, 1, false, 0, false, 30},
      {0, 2, true, 0, false, 120},    {0, 2, true, 75, false, 75}, {0, 2, false, 0, false, 50},
      {0, 9, false, 0, false, 50},  // an unknown preset reads as 2
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_frame_rate(c.choice, c.quality, c.h264, c.refresh, c.encoder_started), c.want)
        << int(c.choice) << " q" << int(c.quality) << (c.h264 ? " h264 " : " jpeg ") << c.refresh << "Hz";
  }
}

TEST(CaptureSize, LargestPictureAndOutputSize) {
  struct Case {
    std::uint32_t display_w, display_h;
    std::uint8_t quality;
    std::uint32_t view_area;
    bool h264, started;
    PixelSize want;
  };
  const Case cases[] = {
      {2560, 1600, 0, 0, false, false, {1600, 1000}},
      {1920, 1080, 0, 0, false, false, {1600, 900}},
      {1920, 1080, 1, 0, false, false, {1920, 1080}},
      {1920, 1080, 1, 0, true, false, {1920, 1080}},
      // A viewer area below 64 in either direction is ignored.
      {1920, 1080, 1, (63u << 16) | 500, false, false, {1920, 1080}},
      {1920, 1080, 1, (500u << 16) | 63, false, false, {1920, 1080}},
      {1920, 1080, 1, (960u << 16) | 540, false, false, {960, 540}},
      // Preset 2 on a large display: never above what the encoder takes...
      {5120, 2880, 2, 0, true, false, {3840, 2160}},
      // ...and 1920×1080 once an encoder exists.
      {5120, 2880, 2, 0, true, true, {1920, 1080}},
      {5120, 2880, 2, 0, false, false, {1920, 1080}},
      {3840, 2400, 2, 0, false, false, {1920, 1200}},
      // Small and odd displays: even sides, never enlarged, at least 16.
      {801, 601, 1, 0, false, false, {800, 600}},
      {10, 10, 1, 0, false, false, {16, 16}},
  };
  for (const auto& c : cases) {
    auto largest = largest_picture(c.quality, c.view_area, c.h264, c.started);
    EXPECT_EQ(output_size(c.display_w, c.display_h, largest), c.want)
        << c.display_w << "×" << c.display_h << " q" << int(c.quality) << (c.h264 ? " h264" : " jpeg");
  }
  // A scaled width of 64 or more is a multiple of 8, the height follows it.
  auto s = output_size(1366, 768, {1000, 1000});
  EXPECT_EQ(s.width % 8, 0u);
  EXPECT_EQ(s, (PixelSize{1000, 562}));
}

TEST(CaptureWindow, WhereASharedWindowIsShown) {
  std::vector<Monitor> monitors(2);
  monitors[0].x = 0, monitors[0].width = 1920, monitors[0].height = 1080;
  monitors[1].x = 1920, monitors[1].width = 1280, monitors[1].height = 1024;

  using zavc::macos::WindowPart;
  using zavc::macos::WindowVisible;
  struct Case {
    const char* what;
    WindowVisible window;
    std::size_t monitor;
    PixelRect in_window;  // 0 × 0: "Окно за краем экрана"
  };
  const Case cases[] = {
      // A narrow window half off the left edge: 31 visible pixels are too few, 32 are shown.
      {"31 on the left edge", {-9, 100, 40, 400}, 0, {}},
      {"32 on the left edge", {-8, 100, 40, 400}, 0, {8, 0, 32, 400}},
      {"on the second", {2000, 100, 300, 400}, 1, {0, 0, 300, 400}},
      // Across the edge of the two: all of it, on the monitor of its centre.
      {"across two", {1800, 100, 400, 400}, 1, {0, 0, 400, 400}},
      {"across two, centre on the first", {1000, 100, 1000, 400}, 0, {0, 0, 1000, 400}},
      // Its centre past the screen's edge: what is on the screen, on the monitor with most of it.
      {"320 on the screen", {2880, 100, 800, 400}, 1, {0, 0, 320, 400}},
      {"off the bottom", {100, 1000, 400, 400}, 0, {0, 0, 400, 80}},
      {"30 over the bottom", {100, 1050, 400, 100}, 0, {}},
      {"beyond every monitor", {4000, 100, 300, 400}, 0, {}},
      // The desktop says what is on the screen: its monitors are where they
      // are, not side by side as listed here.
      {"the desktop's part", {-160, 100, 400, 400, WindowPart{0, 0, 400, 400}}, 0, {0, 0, 400, 400}},
      {"the desktop's 31", {100, 100, 400, 400, WindowPart{369, 0, 31, 400}}, 0, {}},
      {"the desktop's nothing", {100, 100, 400, 400, WindowPart{}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlace p = place_window(c.window, monitors);
    if (c.in_window.width == 0) {
      ASSERT_TRUE(std::holds_alternative<WindowCaption>(p));
      EXPECT_EQ(std::get<WindowCaption>(p).text, "Окно за краем экрана");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<WindowOnMonitor>(p));
    const auto& on = std::get<WindowOnMonitor>(p);
    EXPECT_EQ(on.monitor, c.monitor);
    EXPECT_EQ(on.in_window, c.in_window);
    EXPECT_EQ(on.window,
              (PixelSize{static_cast<std::uint32_t>(c.window.width), static_cast<std::uint32_t>(c.window.height)}));
    // The same part on the desktop: the frame goes round it.
    EXPECT_EQ(on.area.x, c.window.x + c.in_window.x);
    EXPECT_EQ(on.area.y, c.window.y + c.in_window.y);
    EXPECT_EQ(on.area.width, c.in_window.width);
    EXPECT_EQ(on.area.height, c.in_window.height);
    EXPECT_EQ(on.area.name, "");
    EXPECT_FALSE(on.area.primary);
  }

  auto hidden = place_window(zavc::macos::WindowHidden{}, monitors);
  ASSERT_TRUE(std::holds_alternative<WindowCaption>(hidden));
  EXPECT_EQ(std::get<WindowCaption>(hidden).text, "Окно свёрнуто — покажется, когда его развернут");
  EXPECT_TRUE(std::holds_alternative<WindowClosedNow>(place_window(zavc::macos::WindowClosed{}, monitors)));

  // The crop is clipped to the display; nothing left means the whole display.
  EXPECT_EQ(crop_within(PixelRect{1800, 1000, 300, 300}, 1920, 1080), (PixelRect{1800, 1000, 120, 80}));
  EXPECT_EQ(crop_within(PixelRect{2000, 0, 300, 300}, 1920, 1080), (PixelRect{0, 0, 1920, 1080}));
  EXPECT_EQ(crop_within(std::nullopt, 1920, 1080), (PixelRect{0, 0, 1920, 1080}));
}

// A monitor share when the monitors change: the monitor it shows, known by
// its id, wherever it went in the list; the main one once it is gone.
TEST(CaptureMonitors, AShownMonitorIsFollowedOrReplacedByTheMainOne) {
  auto list = [](std::initializer_list<std::pair<std::uint32_t, bool>> ids) {
    std::vector<Monitor> out;
    for (auto [id, primary] : ids) {
      Monitor m;
      m.id = id, m.primary = primary, m.width = 1000, m.height = 800;
      out.push_back(m);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Monitor> before;
    std::uint8_t selected;
    std::vector<Monitor> after;
    MonitorMove expected;
  };
  const Case cases[] = {
      {"one added before it", list({{1, true}, {2, false}}), 1, list({{3, false}, {1, true}, {2, false}}), {2, false}},
      {"one after it removed", list({{1, true}, {2, false}}), 0, list({{1, true}}), {0, false}},
      {"it removed, main first", list({{1, true}, {2, false}}), 1, list({{1, true}}), {0, true}},
      {"it removed, main later",
       list({{1, false}, {2, false}, {3, true}}),
       0,
       list({{2, false}, {3, true}}),
       {1, true}},
      {"no main left", list({{1, true}, {2, false}}), 0, list({{2, false}, {4, false}}), {0, true}},
      {"an index past the list", list({{1, true}}), 5, list({{1, true}, {2, false}}), {0, true}},
  };
  for (const auto& c : cases) {
    const MonitorMove got = follow_monitor(c.before, c.selected, c.after);
    EXPECT_EQ(got.monitor, c.expected.monitor) << c.what;
    EXPECT_EQ(got.gone, c.expected.gone) << c.what;
  }
}

TEST(CaptureEncode, BitRateHashAndPoints) {
  const auto& p1 = quality_preset(1);
  EXPECT_EQ(h264_bitrate(1920, 1080, 30, p1), 6'220'800u);
  EXPECT_EQ(h264_bitrate(160, 90, 30, p1), 1'500'000u);  // the floor
  EXPECT_EQ(h264_bitrate(3840, 2160, 144, p1), 25'000'000u);

  std::vector<std::uint8_t> a(19, 0), b(19, 0);
  b[18] = 1;  // trailing bytes are not hashed
  EXPECT_EQ(picture_hash(a), picture_hash(b));
  b[3] = 1;
  EXPECT_NE(picture_hash(a), picture_hash(b));
  EXPECT_EQ(picture_hash({}), 0xcbf29ce484222325ull);

  std::vector<zavc::macos::DisplayInfo> displays(2);
  displays[0].width = 960, displays[0].height = 540, displays[0].pixel_width = 1920, displays[0].scale = 2.0;
  displays[1].x = 960, displays[1].width = 1280, displays[1].height = 1024, displays[1].pixel_width = 1280;
  displays[1].x_offset = 1920, displays[1].scale = 1.0;
  EXPECT_EQ(pixel_to_point(1919, 1079, displays), (ScreenPoint{959, 539}));  // 959.5 limited to 959
  EXPECT_EQ(pixel_to_point(1920, -5, displays), (ScreenPoint{960, 0}));
  EXPECT_EQ(pixel_to_point(-10, 0, displays), (ScreenPoint{-5, 0}));           // left of all: the first display
  EXPECT_EQ(pixel_to_point(9000, 5000, displays), (ScreenPoint{2239, 1023}));  // right of all: the last
  EXPECT_EQ(pixel_to_point(7, 8, {}), (ScreenPoint{7, 8}));
}

class Pacing : public ::testing::Test {
 protected:
  zavc::core::SteadyTime t0 = zavc::core::SteadyTime{} + 1000s;
  AckPacer pacer{t0};
  zavc::core::SteadyTime now = t0;

  // Sends n pictures 1 ms apart; they are acknowledged `delay` later.
  void round_trip(int n, zavc::core::Duration delay) {
    std::uint32_t first = pacer.frame_number() + 1;
    auto start = now;
    for (int i = 0; i < n; ++i) {
      pacer.sent(now);
      now += 1ms;
    }
    for (int i = 0; i < n; ++i) {
      now = std::max(now, start + i * 1ms + delay);
      pacer.admit(true, first + static_cast<std::uint32_t>(i), now, true);
    }
  }
};

TEST_F(Pacing, WindowGrowsWithTimelyAcknowledgementsUpTo12) {
  EXPECT_DOUBLE_EQ(pacer.window(), 3.0);
  round_trip(1, 20ms);
  EXPECT_NEAR(pacer.window(), 3.0 + 1.0 / 3.0, 1e-9);
  for (int i = 0; i < 200; ++i) round_trip(1, 20ms);
  EXPECT_DOUBLE_EQ(pacer.window(), 12.0);
  EXPECT_EQ(pacer.in_flight(), 0u);
  EXPECT_EQ(pacer.delays().count, 201u);
}

TEST_F(Pacing, LateAcknowledgementsShrinkTheWindowAtMostOncePerBase) {
  for (int i = 0; i < 5; ++i) round_trip(1, 20ms);  // base 20 ms, threshold 70 ms
  double before = pacer.window();
  now += 200ms;
  round_trip(3, 300ms);  // three late ones in quick succession: one decrease
  EXPECT_NEAR(pacer.window(), std::max(before * 0.67, 1.0), 1e-9);
  now += 150ms;
  round_trip(1, 300ms);
  EXPECT_NEAR(pacer.window(), std::max(before * 0.67 * 0.67, 1.0), 1e-9);
  for (int i = 0; i < 20; ++i) {
    now += 150ms;
    round_trip(1, 300ms);
  }
  EXPECT_DOUBLE_EQ(pacer.window(), 1.0);
}

TEST_F(Pacing, GateHoldsAtTheWindowAndOpensAfter3s) {
  // floor(3) pictures may be out; the third waits for room.
  EXPECT_TRUE(pacer.admit(true, 0, now, true));
  pacer.sent(now);
  pacer.sent(now);
  EXPECT_TRUE(pacer.admit(true, 0, now, true));
  pacer.sent(now);
  EXPECT_FALSE(pacer.admit(true, 0, now, true));
  // Without pacing (ZAVC_NO_PACING) the gate never holds...
  EXPECT_TRUE(pacer.admit(true, 0, now, false));
  // ...and without the viewer's capabilities neither acknowledgements nor the gate count.
  EXPECT_TRUE(pacer.admit(false, 3, now, true));
  EXPECT_EQ(pacer.in_flight(), 3u);
  // The oldest waits more than 3 s: pictures pass whatever the window.
  EXPECT_FALSE(pacer.admit(true, 0, now + 3s, true));
  EXPECT_TRUE(pacer.admit(true, 0, now + 3001ms, true));
  // One acknowledgement makes room again.
  EXPECT_TRUE(pacer.admit(true, 1, now + 100ms, true));
  EXPECT_EQ(pacer.in_flight(), 2u);
}

TEST_F(Pacing, AcknowledgementsCompareAsSignedDifferences) {
  // A count just below 2^32 lies before frame 1, as it would before a wrap.
  for (int i = 0; i < 3; ++i) pacer.sent(now);
  EXPECT_FALSE(pacer.admit(true, 0xFFFFFFF0u, now, true));  // "before" every entry: nothing taken
  EXPECT_EQ(pacer.in_flight(), 3u);
  EXPECT_TRUE(pacer.admit(true, 2, now + 10ms, true));
  EXPECT_EQ(pacer.in_flight(), 1u);
}

}  // namespace
