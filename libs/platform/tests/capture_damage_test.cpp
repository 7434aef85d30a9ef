/*
 * Feeds screen changes into a PendingDamage and reads them back clipped to an area, relative to
 * that area's corner. Scaling rectangles to another picture size and taking their bounding box are
 * checked on plain lists.
 */
#include <gtest/gtest.h>

#include "capture_damage.hpp"

using namespace zavc::mac_capture;

namespace {

TEST(PendingDamage, ChangesAreClippedToTheAreaAndMergedWhenMany) {
  PendingDamage d;
  EXPECT_TRUE(d.empty());
  d.add(90, 90, 20, 20);    // straddles the area's corner
  d.add(500, 500, 10, 10);  // outside it
  d.add(0, 0, 0, 5);        // empty
  auto in = d.within(100, 100, 200, 100);
  // The change spans 90 to 110 both ways; only 100 to 110 is inside, which is 0 to 10 from the
  // area's corner.
  EXPECT_EQ(in, (std::vector<PictureRect>{{0, 0, 10, 10}}));
  d.add_all();
  EXPECT_EQ(d.within(100, 100, 200, 100), (std::vector<PictureRect>{{0, 0, 200, 100}}));
  d.clear();
  EXPECT_TRUE(d.empty());
  // A busy screen's hundreds of rectangles stay a short list covering them all.
  for (int i = 0; i < 1000; ++i) d.add(i * 10, 5, 1, 1);
  auto many = d.within(0, 0, 20000, 20);
  EXPECT_LE(many.size(), 64u);
  EXPECT_EQ(bounding_box(many), (PictureRect{0, 5, 9991, 1}));
}

TEST(PendingDamage, ScaledRectanglesCoverEveryChangedPixel) {
  EXPECT_EQ(scale_rects({{1, 1, 1, 1}, {0, 0, 4, 4}}, 4, 4, 2, 2),
            (std::vector<PictureRect>{{0, 0, 1, 1}, {0, 0, 2, 2}}));
  // Pixel 3 of 4 lands on 2.25 to 3 of 3, rounded outwards to 2 to 3.
  EXPECT_EQ(scale_rects({{3, 0, 1, 1}}, 4, 4, 3, 3), (std::vector<PictureRect>{{2, 0, 1, 1}}));
  EXPECT_EQ(bounding_box({{5, 5, 1, 1}, {1, 2, 2, 1}}), (PictureRect{1, 2, 5, 4}));
}

}  // namespace
