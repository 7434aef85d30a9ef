#include <gtest/gtest.h>

#include <random>

#include "zavc/codec/scale.hpp"

using namespace zavc::codec::scale;

namespace {

std::vector<std::uint8_t> noise_picture(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(4 * w * h);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

}  // namespace

TEST(Scale, CoverageWeightTables) {
  struct Case {
    std::size_t src, out;
    std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> want;
  };
  const std::vector<Case> cases = {
      {3, 2, {{0, {171, 85}}, {1, {85, 171}}}},
      {7, 3, {{0, {110, 109, 37}}, {2, {73, 110, 73}}, {4, {37, 110, 109}}}},
      {5, 3, {{0, {154, 102}}, {1, {51, 154, 51}}, {3, {102, 154}}}},
      {4, 4, {{0, {256}}, {1, {256}}, {2, {256}}, {3, {256}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << "→" << c.out);
    const AxisWeights t = coverage_weights(c.src, c.out);
    ASSERT_EQ(t.size(), c.want.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].start, c.want[i].first) << "entry " << i;
      EXPECT_EQ(t[i].weights, c.want[i].second) << "entry " << i;
    }
  }
  // Every entry adds up to 256, also on strong shrinks where many weights
  // round up together (10000 → 100: each full pixel weighs 2.56 → 3).
  for (auto [src, out] : {std::pair<std::size_t, std::size_t>{1920, 1366}, {10000, 100}, {16383, 100}, {9000, 7}}) {
    for (const auto& e : coverage_weights(src, out)) {
      std::uint32_t sum = 0;
      for (auto w : e.weights) sum += w;
      ASSERT_EQ(sum, 256u) << src << "→" << out;
    }
  }
}

TEST(Scale, StrongShrinkKeepsBrightness) {
  std::vector<std::uint8_t> grey(4 * 10000, 200);  // 100 pixels per output pixel: each weighs 2.56
  auto out = resize(grey, 10000, 1, 100, 1);
  ASSERT_TRUE(out);
  for (auto b : *out) ASSERT_EQ(b, 200);
}

TEST(Scale, AveragesAndKeepsSizeRules) {
  const std::vector<std::uint8_t> bw = {0, 0, 0, 255, 255, 255, 255, 255};
  auto one = resize(bw, 2, 1, 1, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<std::uint8_t>{128, 128, 128, 255}));

  const auto src = noise_picture(6, 4, 1);
  for (auto [tw, th] : {std::pair<std::size_t, std::size_t>{6, 4}, {0, 3}, {5, 0}}) {
    auto same = resize(src, 6, 4, tw, th);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, src) << tw << "×" << th;
  }
  // Never enlarges: a wider target keeps the source width.
  auto narrow = resize(src, 6, 4, 100, 2);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->size(), 4u * 6 * 2);
}

TEST(Scale, RefusesSourceOfWrongLength) {
  const auto src = noise_picture(8, 8, 2);
  std::vector<std::uint8_t> short_src(src.begin(), src.end() - 1);
  EXPECT_FALSE(resize(short_src, 8, 8, 4, 4));
  std::vector<std::uint8_t> long_src(src);
  long_src.push_back(0);
  EXPECT_FALSE(resize(long_src, 8, 8, 4, 4));
  // A size whose byte count overflows is refused, not wrapped.
  EXPECT_FALSE(resize(src, std::size_t{1} << 62, 8, 4, 4));
}

TEST(Scale, BandsGiveTheSamePictureAsOneBand) {
  for (auto [sw, sh, tw, th] :
       {std::array<std::size_t, 4>{1920, 1080, 1280, 720}, {1003, 561, 641, 277}, {50, 3, 17, 3}}) {
    const auto src = noise_picture(sw, sh, static_cast<unsigned>(sw + sh));
    auto one = resize_bands(src, sw, sh, tw, th, 1);
    auto four = resize_bands(src, sw, sh, tw, th, 4);
    ASSERT_TRUE(one && four);
    EXPECT_EQ(*one, *four) << sw << "×" << sh << " → " << tw << "×" << th;
  }
}
