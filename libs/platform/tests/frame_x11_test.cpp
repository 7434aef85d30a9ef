#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "x11_fixture.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/frame.hpp"
#include "zavc/platform/input.hpp"

using namespace zavc::mac_frame;
using namespace std::chrono_literals;

namespace {

std::array<int, 3> rgb_at(const zavc::mac_capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.data[(std::size_t{y} * f.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(FrameWindows, AppearReplaceWholeAndLetClicksThrough) {
  if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
  zavc::test::TestClient client;
  Window below = client.make_window(50, 50, 500, 400, 0xFFFFFF, "под рамкой", 0, ButtonPressMask);

  show_frame_window(FrameRequest{{FrameRect{100, 100, 300, 200}}, 1080, false});
  EXPECT_EQ(frame_window_count(), 4u);
  auto content = zavc::mac_capture::shareable_content();
  ASSERT_TRUE(content);
  // Keep the cursor off the frame while looking at it.
  XWarpPointer(client.display(), None, DefaultRootWindow(client.display()), 0, 0, 0, 0, 1800, 1000);
  client.sync();
  auto shot = zavc::mac_capture::grab_frame((*content)->displays.front(), **content, 1920, 1080);
  ASSERT_TRUE(shot);
  EXPECT_EQ(rgb_at(*shot, 102, 150), (std::array<int, 3>{0xF5, 0xB8, 0x3D}));  // left edge
  EXPECT_EQ(rgb_at(*shot, 397, 150), (std::array<int, 3>{0xF5, 0xB8, 0x3D}));  // right edge
  EXPECT_EQ(rgb_at(*shot, 250, 297), (std::array<int, 3>{0xF5, 0xB8, 0x3D}));  // bottom edge
  EXPECT_EQ(rgb_at(*shot, 250, 150), (std::array<int, 3>{255, 255, 255}));     // inside: untouched
  EXPECT_EQ(rgb_at(*shot, 105, 150), (std::array<int, 3>{255, 255, 255}));

  // A click on the frame's edge lands in the window below it.
  auto sim = zavc::macos::open_xtest();
  ASSERT_TRUE(sim);
  ASSERT_TRUE((*sim)->move_to(101, 150));
  ASSERT_TRUE((*sim)->button(zavc::macos::MouseButton::Left, true));
  ASSERT_TRUE((*sim)->button(zavc::macos::MouseButton::Left, false));
  bool clicked = false;
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!clicked && std::chrono::steady_clock::now() < deadline) {
    while (XPending(client.display()) > 0) {
      XEvent ev;
      XNextEvent(client.display(), &ev);
      if (ev.type == ButtonPress && ev.xbutton.window == below) clicked = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(clicked);

  // Every request replaces the whole set; an empty one removes it.
  FrameRequest two{{FrameRect{0, 0, 100, 100}, FrameRect{200, 0, 100, 100}}, 1080, true};
  show_frame_window(two);
  show_frame_window(two);
  EXPECT_EQ(frame_window_count(), 8u);
  show_frame_window(FrameRequest{});
  EXPECT_EQ(frame_window_count(), 0u);
  ASSERT_TRUE((*sim)->move_to(1800, 1000));
  shot = zavc::mac_capture::grab_frame((*content)->displays.front(), **content, 1920, 1080);
  ASSERT_TRUE(shot);
  EXPECT_EQ(rgb_at(*shot, 102, 150), (std::array<int, 3>{255, 255, 255}));
}

// A window of the program that lies over a frame (the share picker) is
// left out of it, the frame drawn on around it; gone, the frame is whole.
TEST(FrameWindows, LeaveOutTheProgramsWindowsOverThem) {
  if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
  zavc::test::TestClient client;
  client.make_window(50, 50, 500, 400, 0xFFFFFF, "под рамкой");
  auto content = zavc::mac_capture::shareable_content();
  ASSERT_TRUE(content);
  XWarpPointer(client.display(), None, DefaultRootWindow(client.display()), 0, 0, 0, 0, 1800, 1000);
  client.sync();
  const std::array<int, 3> amber{0xF5, 0xB8, 0x3D};
  auto shot = [&] { return zavc::mac_capture::grab_frame((*content)->displays.front(), **content, 1920, 1080); };

  show_frame_window(FrameRequest{{FrameRect{100, 100, 300, 200}}, 1080, false});
  // Over the left edge's middle, from outside the frame to inside it.
  set_clear_area("picker", FrameRect{80, 150, 100, 50});
  EXPECT_EQ(frame_window_count(), 5u) << "the left edge in two";
  auto s = shot();
  ASSERT_TRUE(s);
  EXPECT_EQ(rgb_at(*s, 102, 120), amber) << "above the window";
  EXPECT_EQ(rgb_at(*s, 102, 175), (std::array<int, 3>{255, 255, 255})) << "under the window: not drawn";
  EXPECT_EQ(rgb_at(*s, 102, 250), amber) << "below it";
  EXPECT_EQ(rgb_at(*s, 397, 175), amber) << "the other edges whole";

  // A frame drawn while the window is there is cut too; gone, it is whole.
  show_frame_window(FrameRequest{{FrameRect{100, 100, 300, 200}}, 1080, true});
  EXPECT_EQ(frame_window_count(), 5u);
  set_clear_area("picker", std::nullopt);
  EXPECT_EQ(frame_window_count(), 4u);
  s = shot();
  ASSERT_TRUE(s);
  EXPECT_EQ(rgb_at(*s, 102, 175), (std::array<int, 3>{0x8A, 0x8F, 0x99}));
  show_frame_window(FrameRequest{});
  EXPECT_EQ(frame_window_count(), 0u);
}

}  // namespace
