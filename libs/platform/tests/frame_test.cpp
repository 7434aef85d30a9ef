#include <gtest/gtest.h>

#include "zavc/platform/frame.hpp"

using namespace zavc::mac_frame;

namespace {

TEST(FrameGeometry, EdgesAndColours) {
  auto e = edge_rects(FrameRect{0, 0, 1920, 1080});
  EXPECT_EQ(e[0], (FrameRect{0, 0, 1920, 4}));
  EXPECT_EQ(e[1], (FrameRect{0, 1076, 1920, 4}));
  EXPECT_EQ(e[2], (FrameRect{0, 0, 4, 1080}));
  EXPECT_EQ(e[3], (FrameRect{1916, 0, 4, 1080}));
  auto flat = edge_rects(FrameRect{10, 10, 0, 0});
  EXPECT_EQ(flat[0].width, 1);
  EXPECT_EQ(flat[2].height, 1);
  EXPECT_EQ(frame_colour(true), 0x8A8F99u);
  EXPECT_EQ(frame_colour(false), 0xF5B83Du);
}

}  // namespace
