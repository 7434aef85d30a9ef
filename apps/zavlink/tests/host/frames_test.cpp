#include <gtest/gtest.h>

#include "capture_harness.hpp"
#include "host/frames.hpp"

using namespace zavc::host;
using namespace std::chrono_literals;
using zavc::mac_frame::FrameRect;

namespace {

std::vector<Monitor> monitors() { return test::side_by_side({{1920, 1080}, {1280, 1024}}); }

std::vector<zavc::macos::DisplayInfo> displays() {
  std::vector<zavc::macos::DisplayInfo> d(2);
  d[0].width = 1920, d[0].height = 1080, d[0].pixel_width = 1920, d[0].pixel_height = 1080, d[0].is_main = true;
  d[1].x = 1920, d[1].width = 1280, d[1].height = 1024, d[1].pixel_width = 1280, d[1].pixel_height = 1024;
  d[1].x_offset = 1920;
  return d;
}

TEST(ShareFrames, AreasOfShowingSessionsWithoutRepeats) {
  CaptureControl a(monitors()), b(monitors()), paused(monitors()), hidden(monitors()), secure(monitors()),
      window(monitors()), gone_window(monitors());
  for (auto* c : {&a, &b, &paused, &hidden, &secure, &window, &gone_window}) c->sharing = true;
  paused.paused = true;
  hidden.viewer_picture_off = true;
  secure.secure_display = true;
  secure.monitor = 1;
  window.window_id = 7;
  Monitor area;
  area.x = 100, area.y = 50, area.width = 400, area.height = 300;
  window.replace_shared_area(area);
  gone_window.window_id = 8;  // hidden or off-screen: no area

  const CaptureControl* list[] = {&a, &b, &paused, &hidden, &secure, &window, &gone_window};
  auto areas = shown_areas(list);
  ASSERT_EQ(areas.size(), 2u);  // two sessions on the same monitor: one frame
  EXPECT_EQ(areas[0].name, "Монитор 1");
  EXPECT_EQ(areas[1].x, 100);

  secure.viewer_secure_display = true;  // now the viewer can show it
  EXPECT_EQ(shown_areas(list).size(), 3u);
}

TEST(ShareFrames, RectanglesInPoints) {
  auto d = displays();
  Monitor m;
  m.x = 1920, m.width = 1280, m.height = 1024;
  EXPECT_EQ(frame_rect(m, d), (FrameRect{1920, 0, 1280, 1024}));
  Monitor tiny;
  tiny.x = 10, tiny.y = 10;  // no width or height: still a frame of 9 × 9
  EXPECT_EQ(frame_rect(tiny, d), (FrameRect{10, 10, 9, 9}));
  Monitor left;
  left.x = -500, left.width = 100, left.height = 100;  // left of every display: the first
  EXPECT_EQ(frame_rect(left, d).x, -500);
  Monitor right;
  right.x = 5000, right.width = 100, right.height = 100;  // right of every display: the last, at its edge
  EXPECT_EQ(frame_rect(right, d), (FrameRect{3199, 0, 9, 100}));
}

TEST(ShareFrames, DrawsOnlyWhenAreasOrTheOwnersActivityChange) {
  VirtualThreadClock clock;
  OwnerActivity activity(clock);
  std::vector<zavc::mac_frame::FrameRequest> drawn;
  ShareFrames frames([] { return displays(); }, [&](zavc::mac_frame::FrameRequest r) { drawn.push_back(r); }, activity);
  Monitor m = monitors()[0];
  EXPECT_TRUE(frames.publish({m}));
  EXPECT_FALSE(frames.publish({m}));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].rects.size(), 1u);
  EXPECT_FALSE(drawn[0].grey);
  EXPECT_EQ(drawn[0].screen_height, 1080);

  // The owner moves the mouse: the same frame turns grey, and back 2 s later.
  activity.owner_moved();
  EXPECT_TRUE(frames.publish({m}));
  EXPECT_TRUE(drawn.back().grey);
  clock.advance(2s);
  EXPECT_TRUE(frames.publish({m}));
  EXPECT_FALSE(drawn.back().grey);

  // The last showing session stops: an empty list, once.
  EXPECT_TRUE(frames.publish({}));
  EXPECT_FALSE(frames.publish({}));
  EXPECT_TRUE(drawn.back().rects.empty());
  EXPECT_EQ(drawn.size(), 4u);
}

TEST(ShareFrames, HookIsCopiedOut) {
  int calls = 0;
  set_shared_area_hook([&] { ++calls; });
  auto hook = shared_area_hook();
  set_shared_area_hook({});
  ASSERT_TRUE(hook);
  hook();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(shared_area_hook());
}

}  // namespace
