#include <gtest/gtest.h>

#include <thread>

#include "zavc/platform/capture.hpp"
#include "zavc/platform/frame_slot.hpp"

using namespace zavc::mac_capture;
using namespace std::chrono_literals;

namespace {

// A w × h picture whose every pixel is (b, g, r, x), rows padded by pad bytes.
PixelBufferPtr picture(std::uint32_t w, std::uint32_t h, std::size_t pad, std::uint8_t b, std::uint8_t g,
                       std::uint8_t r, std::uint8_t x = 0) {
  auto mem = std::make_shared<std::vector<std::uint8_t>>((4 * w + pad) * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t i = 0; i < w; ++i) {
      std::uint8_t* p = mem->data() + y * (4 * w + pad) + 4 * i;
      p[0] = b, p[1] = g, p[2] = r, p[3] = x;
    }
  }
  auto pb = std::make_shared<PixelBuffer>();
  pb->width = w, pb->height = h, pb->bytes_per_row = 4 * w + pad, pb->data = mem->data(), pb->keep = mem;
  return pb;
}

auto soon(std::chrono::milliseconds d) { return FrameSlot::Clock::now() + d; }

TEST(FrameSlot, ReaderSeesOnlyTheNewestAndSkippedPicturesAreReleased) {
  FrameSlot slot;
  auto first = picture(1, 1, 0, 1, 1, 1);
  std::weak_ptr<const void> first_mem = first->keep;
  slot.store(std::move(first));
  slot.store(nullptr);  // a sample without a picture changes nothing
  EXPECT_EQ(slot.delivered(), 1u);
  slot.store(picture(1, 1, 0, 2, 2, 2));
  slot.store(picture(1, 1, 0, 3, 3, 3));
  EXPECT_TRUE(first_mem.expired());

  std::uint64_t seen = 0, got_seq = 0;
  std::uint8_t blue = 0;
  ASSERT_TRUE(slot.wait_newer(seen, soon(10ms), [&](std::uint64_t seq, const PixelBuffer& p) {
    got_seq = seq;
    blue = p.data[0];
    return true;
  }));
  EXPECT_EQ(got_seq, 3u);
  EXPECT_EQ(seen, 3u);
  EXPECT_EQ(blue, 3);
}

TEST(FrameSlot, DeadlinePassesWhenOnlyTheTakenPictureIsThere) {
  FrameSlot slot;
  std::uint64_t seen = 0;
  EXPECT_FALSE(slot.wait_newer(seen, soon(20ms), [](auto, const auto&) { return true; }));
  slot.store(picture(1, 1, 0, 0, 0, 0));
  ASSERT_TRUE(slot.wait_newer(seen, soon(20ms), [](auto, const auto&) { return true; }));
  auto start = FrameSlot::Clock::now();
  EXPECT_FALSE(slot.wait_newer(seen, soon(30ms), [](auto, const auto&) { return true; }));
  EXPECT_GE(FrameSlot::Clock::now() - start, 30ms);
}

TEST(FrameSlot, StoreWakesAWaitingReaderAndPassedOverPicturesCountAsSeen) {
  FrameSlot slot;
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    slot.store(picture(8, 8, 0, 0, 0, 0));  // wrong size: passed over
    std::this_thread::sleep_for(20ms);
    slot.store(picture(4, 4, 0, 0, 0, 0));
  });
  std::uint64_t seen = 0;
  std::vector<std::uint32_t> offered;
  auto start = FrameSlot::Clock::now();
  bool taken = slot.wait_newer(seen, soon(5000ms), [&](std::uint64_t, const PixelBuffer& p) {
    offered.push_back(p.width);
    return p.width == 4;
  });
  writer.join();
  EXPECT_TRUE(taken);
  EXPECT_LT(FrameSlot::Clock::now() - start, 2000ms);
  EXPECT_EQ(offered, (std::vector<std::uint32_t>{8, 4}));
  EXPECT_EQ(seen, 2u);
}

TEST(CopyPixelBuffer, PaddedRowsBecomePackedRgbaWithOpaqueAlpha) {
  std::vector<std::uint8_t> target(3, 7);
  auto pb = picture(5, 3, 64, /*b*/ 10, /*g*/ 20, /*r*/ 30, /*x*/ 0);
  auto r = copy_pixel_buffer(*pb, target);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::pair<std::uint32_t, std::uint32_t>{5, 3}));
  ASSERT_EQ(target.size(), 5u * 3 * 4);
  for (std::size_t i = 0; i < target.size(); i += 4) {
    EXPECT_EQ(target[i], 30);
    EXPECT_EQ(target[i + 1], 20);
    EXPECT_EQ(target[i + 2], 10);
    EXPECT_EQ(target[i + 3], 255);
  }
  // A second copy of the same size reuses the storage.
  const std::uint8_t* storage = target.data();
  ASSERT_TRUE(copy_pixel_buffer(*picture(5, 3, 0, 1, 2, 3, 99), target));
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target[3], 255);
}

TEST(CopyPixelBuffer, PictureWithoutPixelsOrWithShortRowsIsRefused) {
  std::vector<std::uint8_t> target;
  PixelBuffer empty;
  empty.width = 2, empty.height = 2, empty.bytes_per_row = 8;
  EXPECT_EQ(copy_pixel_buffer(empty, target).error().text(), "кадр без данных");
  auto pb = picture(4, 2, 0, 0, 0, 0);
  PixelBuffer short_rows = *pb;
  short_rows.bytes_per_row = 15;
  EXPECT_EQ(copy_pixel_buffer(short_rows, target).error().text(), "кадр без данных");
}

TEST(ScalePixels, AveragesWhenShrinkingAndRepeatsWhenEnlarging) {
  // 4 × 2 → 2 × 1: each target pixel averages a 2 × 2 box.
  std::vector<std::uint8_t> src = {
      0,  0,  0,  0,  100, 100, 100, 100, 10, 10, 10, 10, 20, 20, 20, 20,
      50, 50, 50, 50, 50,  50,  50,  50,  30, 30, 30, 30, 40, 40, 40, 40,
  };
  std::vector<std::uint8_t> dst(8);
  scale_pixels(src.data(), 16, 4, 2, dst.data(), 8, 2, 1);
  EXPECT_EQ(dst, (std::vector<std::uint8_t>{50, 50, 50, 50, 25, 25, 25, 25}));
  std::vector<std::uint8_t> big(4 * 4 * 2);
  scale_pixels(src.data(), 16, 2, 1, big.data(), 16, 4, 2);
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(big[4], 0);
  EXPECT_EQ(big[8], 100);
  EXPECT_EQ(big[16 + 12], 100);
}

// An area scaled on its own comes out as the same pixels of the whole
// resize, whatever the ratio, and nothing outside it is written.
TEST(ScalePixels, AnAreaMatchesTheWholeResize) {
  struct Case {
    std::uint32_t sw, sh, dw, dh;
    PictureRect area;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 1600, 900, {700, 400, 54, 54}},  // the viewer's window
      {1920, 1080, 1280, 720, {0, 0, 3, 719}},      // a column at the edge
      {333, 201, 128, 77, {127, 76, 5, 5}},         // a corner, clipped
      {100, 60, 300, 180, {10, 20, 31, 17}},        // enlarging
      {64, 64, 64, 32, {0, 0, 64, 32}},             // the whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    const std::size_t stride = std::size_t{4} * c.sw + 12;
    std::vector<std::uint8_t> src(stride * c.sh);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const std::size_t out_stride = std::size_t{4} * c.dw;
    std::vector<std::uint8_t> whole(out_stride * c.dh), part(out_stride * c.dh, 7);
    scale_pixels(src.data(), stride, c.sw, c.sh, whole.data(), out_stride, c.dw, c.dh);
    scale_pixels_area(src.data(), stride, c.sw, c.sh, part.data(), out_stride, c.dw, c.dh, c.area);
    for (std::uint32_t y = 0; y < c.dh; ++y) {
      for (std::uint32_t x = 0; x < c.dw; ++x) {
        const bool inside =
            x >= c.area.x && x < c.area.x + c.area.width && y >= c.area.y && y < c.area.y + c.area.height;
        for (int k = 0; k < 4; ++k) {
          const std::size_t i = y * out_stride + std::size_t{4} * x + k;
          ASSERT_EQ(part[i], inside ? whole[i] : 7) << x << "," << y;
        }
      }
    }
  }
}

// Tall pictures go in bands of rows on several threads: every row must land
// where it belongs, from its own source rows. Row y holds the value y.
TEST(ScalePixels, TallPicturesKeepEveryRowInPlace) {
  for (const std::uint32_t h : {1080u, 601u, 257u}) {
    SCOPED_TRACE(h);
    const std::uint32_t w = 6;
    const std::size_t stride = 4 * w + 8;
    std::vector<std::uint8_t> src(stride * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::size_t i = 0; i < stride; ++i) src[y * stride + i] = static_cast<std::uint8_t>(y);
    PixelBuffer pb;
    pb.width = w, pb.height = h, pb.bytes_per_row = stride, pb.data = src.data();
    std::vector<std::uint8_t> copied;
    ASSERT_TRUE(copy_pixel_buffer(pb, copied));
    for (std::uint32_t y = 0; y < h; ++y) {
      ASSERT_EQ(copied[std::size_t{4} * w * y], static_cast<std::uint8_t>(y)) << "copy, row " << y;
      ASSERT_EQ(copied[std::size_t{4} * w * y + 3], 255) << "copy, row " << y;
    }
    // Half the rows: each is the rounded mean of its two source rows.
    const std::uint32_t oh = h / 2;
    std::vector<std::uint8_t> half(std::size_t{4} * w * oh);
    scale_pixels(src.data(), stride, w, oh * 2, half.data(), std::size_t{4} * w, w, oh);
    for (std::uint32_t y = 0; y < oh; ++y) {
      const int want = (static_cast<std::uint8_t>(2 * y) + static_cast<std::uint8_t>(2 * y + 1) + 1) / 2;
      ASSERT_EQ(half[std::size_t{4} * w * y + 1], want) << "scale, row " << y;
    }
  }
}

TEST(FitThumbnail, NeverEnlargesAndKeepsSidesEvenAndAtLeast16) {
  struct Case {
    std::uint64_t w, h;
    std::uint32_t bw, bh, want_w, want_h;
  } cases[] = {
      {3840, 2160, 480, 270, 480, 270},      // shrunk to the box
      {200, 100, 480, 270, 200, 100},        // smaller than the box: kept
      {40, 6000, 480, 270, 16, 270},         // a side that would vanish stays 16
      {1921, 1081, 4000, 4000, 1920, 1080},  // odd sides lose their last pixel
      {0, 0, 480, 270, 16, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_thumbnail(c.w, c.h, c.bw, c.bh), (std::pair{c.want_w, c.want_h})) << c.w << "×" << c.h;
  }
}

}  // namespace

namespace {

TEST(ContentCacheTest, ReusesAFetchForOneAndAHalfSeconds) {
  ContentCache cache;
  auto t = FrameSlot::Clock::now();
  int fetches = 0;
  bool failing = false;
  auto fetch = [&]() -> zavc::Result<ContentPtr> {
    ++fetches;
    if (failing) return zavc::fail("ScreenCaptureKit не ответил");
    return ContentPtr(std::make_shared<ShareableContent>());
  };
  auto now = [&] { return t; };
  auto first = cache.get(now, fetch);
  ASSERT_TRUE(first);
  t += 1s;
  EXPECT_EQ(cache.get(now, fetch).value(), *first);
  EXPECT_EQ(fetches, 1);
  t -= 5s;  // a clock reading before the fetch still uses it
  EXPECT_EQ(cache.get(now, fetch).value(), *first);
  t += 7s;
  failing = true;
  EXPECT_FALSE(cache.get(now, fetch));  // a failed fetch replaces nothing
  failing = false;
  auto fresh = cache.get(now, fetch);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *first);
  EXPECT_EQ(fetches, 3);
}

}  // namespace

namespace {

// A part lands at its place in the picture before it; elsewhere nothing moves.
TEST(FrameSlot, APartIsWrittenIntoThePictureBeforeIt) {
  std::vector<std::uint8_t> target;
  ASSERT_TRUE(apply_pixel_buffer(*picture(4, 3, 0, 10, 20, 30), target));
  auto part = std::make_shared<PixelBuffer>(*picture(2, 1, 8, 1, 2, 3));
  part->x = 1, part->y = 2, part->picture_width = 4, part->picture_height = 3;
  ASSERT_TRUE(part->is_part());
  auto size = apply_pixel_buffer(*part, target);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{4, 3}));
  auto at = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = &target[(y * 4 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(1, 2), (std::array<int, 4>{3, 2, 1, 255}));
  EXPECT_EQ(at(2, 2), (std::array<int, 4>{3, 2, 1, 255}));
  EXPECT_EQ(at(0, 2), (std::array<int, 4>{30, 20, 10, 255}));
  EXPECT_EQ(at(3, 2), (std::array<int, 4>{30, 20, 10, 255}));
  EXPECT_EQ(at(1, 1), (std::array<int, 4>{30, 20, 10, 255}));
  // A target of another size, or a part reaching past the picture, is refused.
  std::vector<std::uint8_t> other(16);
  EXPECT_FALSE(apply_pixel_buffer(*part, other));
  part->x = 3;
  EXPECT_FALSE(apply_pixel_buffer(*part, target));
}

}  // namespace
