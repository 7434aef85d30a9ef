#include <gtest/gtest.h>

#include <cstring>

#include "h264_params.hpp"
#include "h264_stream.hpp"
#include "pictures.hpp"
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/codec/h264.hpp"

using namespace zavc::codec;

namespace {

H264Encoder make_encoder(std::uint32_t bitrate = 8'000'000, std::uint8_t max_qp = 40) {
  auto enc = H264Encoder::create(EncoderSettings{bitrate, 30, max_qp});
  EXPECT_TRUE(enc) << enc.error().full();
  return std::move(*enc);
}

// NAL unit types in an Annex B stream.
std::vector<int> nal_types(const std::vector<std::uint8_t>& s) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) out.push_back(s[i + 3] & 0x1f);
  return out;
}

bool has_idr(const EncodedH264& e) {
  for (int t : nal_types(e.data))
    if (t == 5) return true;
  return false;
}

}  // namespace

TEST(H264Encoder, SizeLimits) {
  auto enc = make_encoder();
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    const char* error;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {15, 16, 4 * 15 * 16, "кадр слишком мал: 15×16"},
      {16, 14, 4 * 16 * 14, "кадр слишком мал: 16×14"},
      {17, 16, 4 * 17 * 16, "нечётный размер кадра: 17×16"},
      {16, 17, 4 * 16 * 17, "нечётный размер кадра: 16×17"},
      {3842, 2160, 4 * 3842 * 2160, "кадр больше 3840×2160: 3842×2160"},
      {3840, 2162, 4 * 3840 * 2162, "кадр больше 3840×2160: 3840×2162"},
      {1920, 1080, 4 * 1920 * 1080 - 1, "длина кадра не совпадает с размером"},
      {16, 16, 4 * 16 * 16, nullptr},
      {3840, 2160, 4 * 3840 * 2160, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.bytes, 128);
    auto r = enc.encode(px, c.w, c.h);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.w << "×" << c.h << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r) << c.w << "×" << c.h;
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
}

TEST(H264Encoder, OptionsFollowTheSettings) {
  struct Case {
    std::uint8_t max_qp;
    int min_qp;
  };
  for (const Case& c : {Case{8, 8}, Case{40, 12}, Case{12, 12}, Case{51, 12}}) {
    SEncParamExt p;
    std::memset(&p, 0, sizeof(p));
    detail::apply_options(p, EncoderSettings{2'000'000, 24, c.max_qp}, 1280, 720);
    EXPECT_EQ(p.iMaxQp, c.max_qp);
    EXPECT_EQ(p.iMinQp, c.min_qp);
    EXPECT_EQ(p.iUsageType, SCREEN_CONTENT_REAL_TIME);
    EXPECT_EQ(p.iTargetBitrate, 2'000'000);
    EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 2'000'000);
    EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 2'000'000);
    EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 24.0f);
    EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 1280);
    EXPECT_EQ(p.uiIntraPeriod, 0u);
    EXPECT_TRUE(p.bEnableFrameSkip);
    EXPECT_FALSE(p.bEnableAdaptiveQuant);
  }
  // Slices: as many as asked, at most 8, at most one per macroblock row;
  // threads: one per slice unless fewer are asked, at most 4.
  struct Slices {
    std::uint32_t asked, threads, height, slices;
    SliceModeEnum mode;
    unsigned short coders;
  };
  for (const Slices& c :
       {Slices{1, 0, 1080, 1, SM_SINGLE_SLICE, 1}, Slices{4, 0, 1080, 4, SM_FIXEDSLCNUM_SLICE, 4},
        Slices{9, 0, 2160, 8, SM_FIXEDSLCNUM_SLICE, 4}, Slices{8, 2, 1080, 8, SM_FIXEDSLCNUM_SLICE, 2},
        Slices{4, 0, 40, 3, SM_FIXEDSLCNUM_SLICE, 3}, Slices{4, 0, 16, 1, SM_SINGLE_SLICE, 1}}) {
    SEncParamExt p;
    std::memset(&p, 0, sizeof(p));
    detail::apply_options(p, EncoderSettings{2'000'000, 30, 40, c.asked, c.threads}, 640, static_cast<int>(c.height));
    EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceNum, c.slices) << c.asked << " at " << c.height;
    EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceMode, c.mode) << c.asked << " at " << c.height;
    EXPECT_EQ(p.iMultipleThreadIdc, c.coders) << c.asked << " at " << c.height;
  }
  const std::uint32_t automatic = slice_count(EncoderSettings{}, 1080);
  EXPECT_GE(automatic, 1u);
  EXPECT_LE(automatic, k_max_threads);

  EXPECT_FALSE(H264Encoder::create(EncoderSettings{1'000'000, 30, 52}));
  // A bit rate OpenH264 cannot hold is refused at the first picture.
  auto huge = H264Encoder::create(EncoderSettings{3'000'000'000u, 30, 40});
  ASSERT_TRUE(huge);
  std::vector<std::uint8_t> px(4 * 16 * 16);
  EXPECT_FALSE(huge->encode(px, 16, 16));
}

TEST(H264Encoder, RoundTripOfAScreenPicture) {
  auto enc = make_encoder();
  zavc::viewer::FrameDecoder dec;
  const auto pic = testpics::screen(1920, 1080);
  auto first = enc.encode(pic, 1920, 1080);
  ASSERT_TRUE(first) << first.error().full();
  ASSERT_FALSE(first->data.empty());
  EXPECT_TRUE(first->key);
  EXPECT_TRUE(has_idr(*first));
  auto out = zavc::viewer::decode_frame(dec, {first->data, true, first->key});
  ASSERT_TRUE(out) << out.error().full();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->width, 1920u);
  EXPECT_EQ((*out)->height, 1080u);
  EXPECT_TRUE((*out)->h264);
  const double psnr = testpics::psnr_rgb32_vs_rgba((*out)->rgb32, pic);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GT(psnr, 30.0);

  // Later pictures are P pictures the same decoder follows.
  for (std::uint32_t i = 1; i <= 3; ++i) {
    const auto moved = testpics::screen(1920, 1080, i);
    auto e = enc.encode(moved, 1920, 1080);
    ASSERT_TRUE(e);
    if (e->data.empty()) continue;
    EXPECT_FALSE(e->key);
    auto d = zavc::viewer::decode_frame(dec, {e->data, true, e->key});
    ASSERT_TRUE(d) << d.error().full();
    ASSERT_TRUE(d->has_value());
    EXPECT_GT(testpics::psnr_rgb32_vs_rgba((*d)->rgb32, moved), 28.0);
  }
  EXPECT_EQ(enc.frames_in(), 4u);
}

TEST(H264Encoder, SizeChangeAndRequestForceAnIdr) {
  auto enc = make_encoder(2'000'000);
  for (int i = 0; i < 5; ++i) {
    auto e = enc.encode(testpics::screen(640, 360, i), 640, 360);
    ASSERT_TRUE(e);
    if (i > 0 && !e->data.empty()) {
      EXPECT_FALSE(has_idr(*e));
    }
  }
  auto resized = enc.encode(testpics::screen(800, 600), 800, 600);
  ASSERT_TRUE(resized) << resized.error().full();
  EXPECT_TRUE(resized->key);
  EXPECT_TRUE(has_idr(*resized));

  enc.force_key_frame();
  auto forced = enc.encode(testpics::screen(800, 600, 1), 800, 600);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->key);
  EXPECT_TRUE(has_idr(*forced));
}

TEST(H264Encoder, SkippedPicturesAreEmptyAndNotCounted) {
  // Far too few bits for moving pictures: the rate control skips some.
  auto enc = make_encoder(20'000, 51);
  std::uint64_t coded = 0, skipped = 0;
  for (std::uint32_t i = 0; i < 12; ++i) {
    auto e = enc.encode(testpics::screen(320, 240, i * 5), 320, 240);
    ASSERT_TRUE(e);
    if (e->data.empty()) {
      ++skipped;
    } else {
      ++coded;
    }
    if (i == 0) {
      EXPECT_TRUE(e->key);
    }
  }
  EXPECT_GT(skipped, 0u);
  EXPECT_EQ(enc.frames_out(), coded);
  EXPECT_EQ(enc.frames_in(), 12u);
}

// The stream reader tells a picture of skipped macroblocks only from one
// that codes something, and reports the quantiser the slices were coded at.
TEST(H264Encoder, PicturesThatChangeNothingAreTold) {
  auto enc = make_encoder(20'000'000);
  const auto pic = testpics::screen(640, 360);
  auto first = enc.encode(pic, 640, 360);
  ASSERT_TRUE(first && !first->data.empty());
  EXPECT_FALSE(first->unchanged);
  EXPECT_GE(first->qp, enc.best_qp());
  EXPECT_LE(first->qp, 40);
  auto moved = enc.encode(testpics::screen(640, 360, 2), 640, 360);
  ASSERT_TRUE(moved);
  if (!moved->data.empty()) {
    EXPECT_FALSE(moved->unchanged);
  }

  const auto repeat = enc.repeat();
  ASSERT_FALSE(repeat.data.empty());
  EXPECT_EQ(nal_types(repeat.data), std::vector<int>{1});
  detail::StreamState copy;
  detail::follow(copy, first->data);
  const auto info = detail::follow(copy, repeat.data);
  EXPECT_TRUE(info.picture);
  EXPECT_TRUE(info.all_skip);
  // The same bytes while nothing is encoded in between.
  EXPECT_EQ(enc.repeat().data, repeat.data);
  EXPECT_EQ(enc.frames_in(), 2u);
}
