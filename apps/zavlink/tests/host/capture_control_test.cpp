#include <gtest/gtest.h>

#include "capture_harness.hpp"
#include "host/capture_control.hpp"

using namespace zavc::host;

namespace {

std::vector<Monitor> two_monitors() { return test::side_by_side({{1920, 1080}, {1280, 1024}}); }

TEST(CaptureControl, ShareSourcesScreenWindowAndBeyondTheList) {
  CaptureControl c(two_monitors());
  c.set_share_caption("Окно за краем экрана");
  Monitor area;
  area.x = 5;
  c.replace_shared_area(area);

  EXPECT_TRUE(set_session_share_source(c, {ShareSource::Window{77, "Терминал"}}));
  EXPECT_EQ(c.window_id.load(), 77u);
  EXPECT_EQ(c.window_title(), "Терминал");
  EXPECT_TRUE(c.shared_area());  // the capture thread replaces it

  EXPECT_FALSE(set_session_share_source(c, {ShareSource::Screen{1}}));
  EXPECT_EQ(c.window_id.load(), 0u);
  EXPECT_EQ(c.monitor.load(), 1);
  EXPECT_FALSE(c.shared_area());

  c.set_share_caption("x");
  c.window_id = 5;
  EXPECT_TRUE(set_session_share_source(c, {ShareSource::Screen{2}}));  // beyond the list: only the caption
  EXPECT_EQ(c.monitor.load(), 1);
  EXPECT_EQ(c.window_id.load(), 5u);
  EXPECT_EQ(c.share_caption(), "");
}

TEST(CaptureControl, CaptionAreaAcknowledgementsAndSender) {
  CaptureControl c;
  EXPECT_TRUE(c.set_share_caption("а"));
  EXPECT_FALSE(c.set_share_caption("а"));
  EXPECT_EQ(c.share_caption(), "а");

  Monitor a;
  a.x = 1, a.width = 10;
  EXPECT_TRUE(c.replace_shared_area(a));
  EXPECT_FALSE(c.replace_shared_area(a));
  a.name = "x";
  EXPECT_TRUE(c.replace_shared_area(a));
  EXPECT_TRUE(c.replace_shared_area(std::nullopt));
  EXPECT_FALSE(c.replace_shared_area(std::nullopt));

  c.ack_frames(10);
  c.ack_frames(7);
  EXPECT_EQ(c.frames_acked.load(), 10u);

  EXPECT_FALSE(c.take_frame_sender());
  auto [tx, rx] = make_frame_channel();
  c.put_frame_sender(std::move(tx));
  EXPECT_TRUE(c.take_frame_sender());
  EXPECT_FALSE(c.take_frame_sender());
}

TEST(CaptureControl, WhenTheScreenShowsAndInputApplies) {
  struct Case {
    bool sharing, paused, picture_off, secure, viewer_secure, control;
    std::uint64_t window;
    bool shows, input;
  };
  const Case cases[] = {
      {true, false, false, false, false, true, 0, true, true},
      {false, false, false, false, false, true, 0, false, false},
      {true, true, false, false, false, true, 0, false, false},
      {true, false, true, false, false, true, 0, false, false},
      {true, false, false, true, false, true, 0, false, false},
      {true, false, false, true, true, true, 0, true, true},
      {true, false, false, false, false, false, 0, true, false},
      {true, false, false, false, false, true, 9, true, false},
  };
  for (const auto& k : cases) {
    CaptureControl c;
    c.sharing = k.sharing, c.paused = k.paused, c.viewer_picture_off = k.picture_off;
    c.secure_display = k.secure, c.viewer_secure_display = k.viewer_secure;
    c.control_enabled = k.control, c.window_id = k.window;
    EXPECT_EQ(c.shows(), k.shows);
    EXPECT_EQ(c.input_applies(), k.input);
  }
}

}  // namespace
