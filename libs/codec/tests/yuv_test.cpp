/*
 * Checks the I420 and RGB conversions against hand-worked values, then against one another. The
 * scalar row routine is first pinned to known colours and then serves as the reference for the
 * float, AVX2 and whole-picture paths. Faster paths may differ from it by one level per channel,
 * because their rounding need not match. The RGBA to I420 side is compared byte for byte between
 * one pass and several bands.
 */
#include <gtest/gtest.h>

#include <array>

#include "yuv_rows.hpp"
#include "zavc/codec/yuv.hpp"

using namespace zavc::codec;

namespace {

// Converts one pixel as a row of width 1. Returning ints makes a failed comparison print numbers,
// not characters.
std::array<int, 3> scalar_rgb(int y, int u, int v) {
  const std::uint8_t yy = static_cast<std::uint8_t>(y), uu = static_cast<std::uint8_t>(u),
                     vv = static_cast<std::uint8_t>(v);
  std::uint8_t out[3];
  yuv::row_scalar(&yy, &uu, &vv, out, 1);
  return {out[0], out[1], out[2]};
}

}  // namespace

TEST(Yuv, RgbaToI420Formulas) {
  // 2×2 picture: white, black, red, blue; Y per pixel, U and V from the average.
  const std::uint8_t rgba[] = {255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 9};
  // Four Y bytes, then one U and one V for the whole 2×2 block.
  std::uint8_t out[6];
  rgba_to_i420(rgba, 2, 2, out);
  EXPECT_EQ(out[0], 235);  // white
  EXPECT_EQ(out[1], 16);   // black
  EXPECT_EQ(out[2], 81);   // red: (66·255 >> 8) + 16
  EXPECT_EQ(out[3], 40);   // blue: (25·255 >> 8) + 16
  // Average (128, 64, 128): U = ((-38·128 - 74·64 + 112·128) >> 8) + 128 = 146, V = ((112·128 - 94·64 - 18·128) >> 8) +
  // 128 = 151.
  EXPECT_EQ(out[4], 146);
  EXPECT_EQ(out[5], 151);

  // Equal channels cancel in the chroma sums (-38 - 74 + 112 = 0 and 112 - 94 - 18 = 0), so both
  // planes must be exactly 128.
  const std::uint8_t grey[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  rgba_to_i420(grey, 2, 2, out);
  EXPECT_EQ(out[4], 128);
  EXPECT_EQ(out[5], 128);
}

TEST(Yuv, ReferenceColours) {
  struct Case {
    int y, u, v;
    std::array<int, 3> rgb;
  };
  // Luma runs from 16 to 235: Y = 128 gives 112·255/219 = 130.4, hence 130. The last two cases
  // push red and blue beyond a byte, so they must clamp and not wrap.
  for (const Case& c :
       {Case{16, 128, 128, {0, 0, 0}}, Case{235, 128, 128, {255, 255, 255}}, Case{128, 128, 128, {130, 130, 130}},
        Case{0, 0, 0, {0, 135, 0}}, Case{255, 255, 255, {255, 125, 255}}}) {
    EXPECT_EQ(scalar_rgb(c.y, c.u, c.v), c.rgb) << c.y << "," << c.u << "," << c.v;
  }
}

// Every (Y, U, V): one row of 256 luma values per chroma pair through each path.
TEST(Yuv, ThreePathsAgreeWithinOneLevel) {
  std::array<std::uint8_t, 256> y;
  for (int i = 0; i < 256; ++i) y[i] = static_cast<std::uint8_t>(i);
  std::array<std::uint8_t, 128> u, v;
  std::array<std::uint8_t, 768> ref, f8, ax;
  // AVX2 instructions would fault on a processor without them, so each use of that path depends on
  // this flag.
  const bool avx2 = yuv::has_avx2();
  int worst = 0;
  for (int cu = 0; cu < 256; ++cu) {
    u.fill(static_cast<std::uint8_t>(cu));
    for (int cv = 0; cv < 256; ++cv) {
      v.fill(static_cast<std::uint8_t>(cv));
      yuv::row_scalar(y.data(), u.data(), v.data(), ref.data(), 256);
      yuv::row_float8(y.data(), u.data(), v.data(), f8.data(), 256);
      if (avx2) yuv::row_avx2(y.data(), u.data(), v.data(), ax.data(), 256);
      for (int i = 0; i < 768; ++i) {
        worst = std::max(worst, std::abs(int{ref[i]} - int{f8[i]}));
        if (avx2) {
          worst = std::max(worst, std::abs(int{ref[i]} - int{ax[i]}));
          // Two paths can each be one level from the reference and still be two apart, so this
          // pair is compared as well.
          worst = std::max(worst, std::abs(int{f8[i]} - int{ax[i]}));
        }
      }
      // FAIL leaves the test at once, so the message names the first chroma pair that breaks the
      // limit.
      if (worst > 1) FAIL() << "U=" << cu << " V=" << cv << " differs by " << worst;
    }
  }
  // Skipping comes after the loop so that the float path is still checked on machines without
  // AVX2.
  if (!avx2) GTEST_SKIP() << "no AVX2 here: only the scalar and 8-pixel paths were compared";
}

TEST(Yuv, OddSizesUseTheChromaOfTheirPair) {
  // 5×3: chroma planes are 3×2 (stride × ceil(h/2)), exactly sized so a read
  // past them is caught.
  const std::size_t w = 5, h = 3, cs = 3;
  std::vector<std::uint8_t> yp(w * h, 128), up(cs * 2), vp(cs * 2, 128);
  // U values are 100, 110 and so on to 150, so a wrong chroma index changes the expected colour.
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = static_cast<std::uint8_t>(100 + 10 * i);
  I420View view{yp.data(), up.data(), vp.data(), w, cs, w, h};
  const auto rgb = i420_to_rgb(view);
  ASSERT_EQ(rgb.size(), w * h * 3);
  for (std::size_t row = 0; row < h; ++row)
    for (std::size_t x = 0; x < w; ++x) {
      // The last pixel (x = 4, row = 2) has no partner either way and reads U at 1·3 + 2 = 5,
      // which is 150.
      const auto want = scalar_rgb(128, up[(row / 2) * cs + x / 2], 128);
      const std::uint8_t* px = &rgb[(row * w + x) * 3];
      EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), want) << "x=" << x << " y=" << row;
    }
}

TEST(Yuv, WidePicturesMatchTheScalarPathWithinOneLevel) {
  // 24 wide: 16 pixels on the integer path and 8 left over on the float path.
  const std::size_t w = 24, h = 4;
  std::vector<std::uint8_t> yp(w * h), up(w / 2 * h / 2), vp(w / 2 * h / 2);
  for (std::size_t i = 0; i < yp.size(); ++i) yp[i] = static_cast<std::uint8_t>(i * 37);
  for (std::size_t i = 0; i < up.size(); ++i) {
    up[i] = static_cast<std::uint8_t>(i * 91);
    // The subtraction wraps and the cast keeps the low byte: i = 5 gives 255 - 265 = -10, stored
    // as 246.
    vp[i] = static_cast<std::uint8_t>(255 - i * 53);
  }
  const auto rgb = i420_to_rgb(I420View{yp.data(), up.data(), vp.data(), w, w / 2, w, h});
  for (std::size_t row = 0; row < h; ++row)
    for (std::size_t x = 0; x < w; ++x) {
      // Evaluated left to right, row / 2 * w / 2 is 12 per chroma row: row 3 gives 1·24/2 = 12.
      const auto want = scalar_rgb(yp[row * w + x], up[row / 2 * w / 2 + x / 2], vp[row / 2 * w / 2 + x / 2]);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[(row * w + x) * 3 + c], want[c], 1);
    }
}

// Bands of rows on threads give the bytes of one pass, whatever the split.
TEST(Yuv, RgbaToI420InBandsMatchesOnePass) {
  struct Case {
    std::size_t w, h, bands;
  };
  // The sizes include row pairs that do not divide evenly (361 pairs in 3 bands) and more bands
  // than pairs (1 pair in 4).
  for (const Case c : {Case{64, 1080, 4}, Case{130, 722, 3}, Case{32, 130, 4}, Case{16, 2, 4}, Case{48, 512, 16}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bands);
    std::vector<std::uint8_t> rgba(4 * c.w * c.h);
    // At width 64 a row is 256 bytes and i * 7 repeats exactly, so the row term is what makes a
    // misplaced band visible.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / (4 * c.w) * 13);
    // Different fill values expose a byte that both passes leave unwritten.
    std::vector<std::uint8_t> one(c.w * c.h * 3 / 2, 1), banded(c.w * c.h * 3 / 2, 2);
    rgba_to_i420(rgba.data(), c.w, c.h, one.data());
    rgba_to_i420_bands(rgba.data(), c.w, c.h, banded.data(), c.bands);
    EXPECT_TRUE(one == banded);
  }
}
