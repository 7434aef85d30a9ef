#include <gtest/gtest.h>

#include <limits>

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

// An edge is left out where one of the program's windows lies over it.
TEST(FrameGeometry, AnEdgeIsCutWhereAWindowLies) {
  const FrameRect top{100, 100, 800, 4};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<FrameRect> clear;
    std::vector<FrameRect> left;
  } cases[] = {
      {"nothing to keep clear", {}, {top}},
      {"a window elsewhere", {{100, 200, 800, 400}}, {top}},
      {"a window touching it", {{100, 104, 800, 400}}, {top}},
      {"a window across its middle", {{300, 50, 200, 400}}, {{100, 100, 200, 4}, {500, 100, 400, 4}}},
      {"a window over its left end", {{0, 0, 300, 300}}, {{300, 100, 600, 4}}},
      {"a window over half its height",
       {{300, 102, 200, 400}},
       {{100, 100, 800, 2}, {100, 102, 200, 2}, {500, 102, 400, 2}}},
      {"two windows",
       {{200, 0, 100, 200}, {600, 0, 100, 200}},
       {{100, 100, 100, 4}, {300, 100, 300, 4}, {700, 100, 200, 4}}},
      {"a window over all of it", {{0, 0, 1920, 1080}}, {}},
      {"an empty or broken area", {{300, 50, 0, 400}, {300, 50, nan, 400}}, {top}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_edge(top, c.clear), c.left) << c.name;
}

}  // namespace
