#include "zavc/codec/frame_decoder.hpp"

#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>

#include "h264_decoders.hpp"
#include "pictures.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/yuv.hpp"
#include "zavc/wire/jpeg.hpp"
#include "yuv_rows.hpp"

using namespace zavc::viewer;
using zavc::codec::EncodedH264;

namespace {

struct Stream {
  std::vector<std::uint8_t> key;    // IDR picture with its parameter sets
  std::vector<std::uint8_t> delta;  // the P picture after it
};

Stream encode_two(std::uint32_t w, std::uint32_t h) {
  auto enc = zavc::codec::H264Encoder::create({4'000'000, 30, 40});
  EXPECT_TRUE(enc);
  Stream s;
  auto a = enc->encode(zavc::codec::testpics::screen(w, h), w, h);
  auto b = enc->encode(zavc::codec::testpics::screen(w, h, 3), w, h);
  EXPECT_TRUE(a && b);
  s.key = a->data;
  s.delta = b->data;
  EXPECT_FALSE(s.delta.empty());
  return s;
}

FrameInput h264(const std::vector<std::uint8_t>& data, bool key) { return FrameInput{data, true, key}; }

// A raw OpenH264 key frame of any size, past the limits our encoder keeps.
std::vector<std::uint8_t> raw_key_frame(int w, int h) {
  ISVCEncoder* enc = nullptr;
  EXPECT_EQ(WelsCreateSVCEncoder(&enc), 0);
  SEncParamBase p;
  std::memset(&p, 0, sizeof(p));
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = w;
  p.iPicHeight = h;
  p.iTargetBitrate = 1'000'000;
  p.fMaxFrameRate = 30;
  EXPECT_EQ(enc->Initialize(&p), 0);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<std::uint8_t> i420(std::size_t(w) * h + std::size_t(cw) * ch * 2, 100);
  SSourcePicture pic;
  std::memset(&pic, 0, sizeof(pic));
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = w;
  pic.iPicHeight = h;
  pic.iStride[0] = w;
  pic.iStride[1] = pic.iStride[2] = cw;
  pic.pData[0] = i420.data();
  pic.pData[1] = i420.data() + std::size_t(w) * h;
  pic.pData[2] = pic.pData[1] + std::size_t(cw) * ch;
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof(info));
  EXPECT_EQ(enc->EncodeFrame(&pic, &info), 0);
  std::vector<std::uint8_t> out;
  for (int l = 0; l < info.iLayerNum; ++l) {
    int len = 0;
    for (int n = 0; n < info.sLayerInfo[l].iNalCount; ++n) len += info.sLayerInfo[l].pNalLengthInByte[n];
    out.insert(out.end(), info.sLayerInfo[l].pBsBuf, info.sLayerInfo[l].pBsBuf + len);
  }
  enc->Uninitialize();
  WelsDestroySVCEncoder(enc);
  return out;
}

}  // namespace

TEST(FrameDecoder, WaitsForAKeyFrameAndRecoversAfterAnError) {
  const Stream s = encode_two(320, 240);
  for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
    SCOPED_TRACE(engine == H264Engine::libavcodec ? "libavcodec" : "OpenH264");
    FrameDecoder dec(engine);

    auto none = decode_frame(dec, h264(s.delta, false));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(dec.has_decoder());

    auto pic = decode_frame(dec, h264(s.key, true));
    ASSERT_TRUE(pic) << pic.error().full();
    ASSERT_TRUE(pic->has_value());
    EXPECT_EQ(dec.engine(), engine);
    EXPECT_EQ((*pic)->rgb32.size(), 320u * 240);
    EXPECT_TRUE((*pic)->h264);

    // Garbage marked as a key frame breaks the stream...
    std::vector<std::uint8_t> junk = {0, 0, 0, 1, 0x65, 0xff, 0x00, 0x13, 0x37, 0, 0, 1, 0x41, 0x99};
    auto bad = decode_frame(dec, h264(junk, false));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().full().starts_with("кадр H.264 не распакован: ")) << bad.error().full();
    EXPECT_TRUE(dec.needs_key_frame());
    // ...so deltas are dropped quietly until the next key frame rebuilds the decoder.
    auto skipped = decode_frame(dec, h264(s.delta, false));
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->has_value());
    auto again = decode_frame(dec, h264(s.key, true));
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_TRUE(again->has_value());
    EXPECT_FALSE(dec.needs_key_frame());
    auto next = decode_frame(dec, h264(s.delta, false));
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_TRUE(next->has_value());

    // A delta picture cut short fails too, and waits for the next key frame.
    std::vector<std::uint8_t> cut(s.delta.begin(), s.delta.begin() + static_cast<long>(s.delta.size() / 2));
    ASSERT_TRUE(decode_frame(dec, h264(s.key, true)));
    auto broken = decode_frame(dec, h264(cut, false));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(dec.needs_key_frame());
    // So do bytes that hold no NAL unit at all.
    ASSERT_TRUE(decode_frame(dec, h264(s.key, true)));
    auto noise = decode_frame(dec, h264({0x12, 0x34, 0x56, 0x78, 0x9a}, false));
    ASSERT_FALSE(noise);
    EXPECT_TRUE(dec.needs_key_frame());
  }
}

TEST(FrameDecoder, ParameterSetsAloneGiveNoPicture) {
  const Stream s = encode_two(320, 240);
  // Cut the key frame before its IDR slice (NAL type 5).
  std::size_t cut = 0;
  for (std::size_t i = 0; i + 4 < s.key.size(); ++i)
    if (s.key[i] == 0 && s.key[i + 1] == 0 && s.key[i + 2] == 1 && (s.key[i + 3] & 0x1f) == 5) {
      cut = (i > 0 && s.key[i - 1] == 0) ? i - 1 : i;
      break;
    }
  ASSERT_GT(cut, 0u);
  std::vector<std::uint8_t> params(s.key.begin(), s.key.begin() + static_cast<long>(cut));
  std::vector<std::uint8_t> idr(s.key.begin() + static_cast<long>(cut), s.key.end());
  for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
    FrameDecoder dec(engine);
    auto r = decode_frame(dec, h264(params, true));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(dec.has_decoder());
    // The picture that follows uses them.
    auto pic = decode_frame(dec, h264(idr, true));
    ASSERT_TRUE(pic) << pic.error().full();
    EXPECT_TRUE(pic->has_value());
  }
}

TEST(FrameDecoder, PictureSizeOutsideTheLimitsNeedsAKeyFrame) {
  for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
    FrameDecoder dec(engine);
    auto wide = decode_frame(dec, h264(raw_key_frame(3856, 16), true));
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().full(), "странный размер кадра: 3856×16");
    EXPECT_TRUE(dec.needs_key_frame());
    auto tall = decode_frame(dec, h264(raw_key_frame(16, 2176), true));
    ASSERT_FALSE(tall);
    EXPECT_EQ(tall.error().full(), "странный размер кадра: 16×2176");

    FrameDecoder ok(engine);
    auto tiny = decode_frame(ok, h264(raw_key_frame(16, 16), true));
    ASSERT_TRUE(tiny) << tiny.error().full();
    ASSERT_TRUE(tiny->has_value());
    EXPECT_EQ((*tiny)->width, 16u);
    EXPECT_EQ((*tiny)->rgb32.size(), 16u * 16);
  }
}

// Four slices coded on four threads: both decoders read the stream, agree
// to the pixel and stay close to the source.
TEST(FrameDecoder, MultiSliceStreamReadsTheSameWithBothDecoders) {
  constexpr std::uint32_t w = 1280, h = 720;
  auto enc = zavc::codec::H264Encoder::create({20'000'000, 30, 26, 4});
  ASSERT_TRUE(enc);
  FrameDecoder av(H264Engine::libavcodec), wels(H264Engine::openh264);
  int pictures = 0;
  for (std::uint32_t i = 0; i < 6; ++i) {
    const auto src = zavc::codec::testpics::screen(w, h, i);
    auto e = enc->encode(src, w, h);
    ASSERT_TRUE(e) << e.error().full();
    if (e->data.empty()) continue;
    int slices = 0;
    for (std::size_t k = 0; k + 3 < e->data.size(); ++k)
      if (e->data[k] == 0 && e->data[k + 1] == 0 && e->data[k + 2] == 1) {
        const int type = e->data[k + 3] & 0x1f;
        slices += type == 1 || type == 5;
      }
    EXPECT_EQ(slices, 4) << "picture " << i;
    auto a = decode_frame(av, h264(e->data, e->key));
    auto b = decode_frame(wels, h264(e->data, e->key));
    ASSERT_TRUE(a) << a.error().full();
    ASSERT_TRUE(b) << b.error().full();
    ASSERT_TRUE(a->has_value() && b->has_value());
    ASSERT_EQ((*a)->rgb32.size(), std::size_t{w} * h);
    EXPECT_TRUE((*a)->rgb32 == (*b)->rgb32) << "picture " << i;
    EXPECT_GE(zavc::codec::testpics::psnr_rgb32_vs_rgba((*a)->rgb32, src), 35.0) << "picture " << i;
    EXPECT_TRUE(std::all_of((*a)->rgb32.begin(), (*a)->rgb32.end(), [](std::uint32_t px) { return px >> 24 == 0xff; }));
    ++pictures;
  }
  EXPECT_GE(pictures, 3);
  EXPECT_EQ(av.engine(), H264Engine::libavcodec);

  // A picture with its last slice left out is never shown.
  enc->force_key_frame();
  auto key = enc->encode(zavc::codec::testpics::screen(w, h, 9), w, h);
  ASSERT_TRUE(key && key->key);
  std::size_t last = 0;
  for (std::size_t k = 0; k + 3 < key->data.size(); ++k)
    if (key->data[k] == 0 && key->data[k + 1] == 0 && key->data[k + 2] == 1) last = k;
  ASSERT_GT(last, 0u);
  if (key->data[last - 1] == 0) --last;
  const std::vector<std::uint8_t> three(key->data.begin(), key->data.begin() + static_cast<long>(last));
  for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
    FrameDecoder dec(engine);
    auto r = decode_frame(dec, h264(three, true));
    // OpenH264 shows nothing of it; libavcodec refuses it.
    EXPECT_TRUE(!r || !r->has_value()) << (engine == H264Engine::libavcodec ? "libavcodec" : "OpenH264");
    if (engine == H264Engine::libavcodec) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().full(), "кадр H.264 не распакован: в кадре не хватает частей");
      EXPECT_TRUE(dec.needs_key_frame());
    }
  }
}

// A libavcodec that does not open leaves the stream to OpenH264, key frame
// after key frame, with nothing lost.
TEST(FrameDecoder, OpenH264TakesOverWhenLibavcodecDoesNotOpen) {
  const Stream s = encode_two(320, 240);
  struct Restore {
    EngineOpener real = libavcodec_opener();
    ~Restore() { libavcodec_opener() = real; }
  } restore;
  libavcodec_opener() = []() -> zavc::Result<std::unique_ptr<FrameDecoder::H264>> {
    return zavc::fail("декодер H.264 не создан: в libavcodec нет H.264");
  };
  FrameDecoder dec;
  for (int round = 0; round < 2; ++round) {
    auto key = decode_frame(dec, h264(s.key, true));
    ASSERT_TRUE(key) << key.error().full();
    ASSERT_TRUE(key->has_value());
    EXPECT_EQ(dec.engine(), H264Engine::openh264);
    EXPECT_GE(zavc::codec::testpics::psnr_rgb32_vs_rgba((*key)->rgb32, zavc::codec::testpics::screen(320, 240)), 30.0);
    auto delta = decode_frame(dec, h264(s.delta, false));
    ASSERT_TRUE(delta) << delta.error().full();
    EXPECT_TRUE(delta->has_value());
    // A broken picture rebuilds the decoder at the next key frame: OpenH264 again.
    const std::vector<std::uint8_t> junk = {0, 0, 0, 1, 0x65, 0xff, 0x00, 0x13, 0x37};
    ASSERT_FALSE(decode_frame(dec, h264(junk, false)));
    EXPECT_TRUE(dec.needs_key_frame());
  }
}

// The conversion runs in bands of rows: chroma that changes from row to
// row shows a band that reads the wrong chroma row or writes the wrong
// rows. Every row must match the reference formulas within rounding, and
// nothing past the picture is written: libswscale converts 16 pixels at a
// time, so a width off that grid (a second monitor scaled to 584 or 776)
// once wrote past the last row.
TEST(FrameDecoder, RgbConversionInBandsKeepsEveryRowAndNothingElse) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{1280, 720}, Case{1920, 1080}, Case{640, 202}, Case{320, 250}, Case{64, 2}, Case{584, 656},
                       Case{776, 654}, Case{960, 1080}, Case{1280, 1080}, Case{640, 1080}, Case{584, 2}, Case{24, 2},
                       Case{2, 2}, Case{17, 4}, Case{1, 1}, Case{3, 5}, Case{17, 3}, Case{775, 655}})
    for (const bool full_range : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (full_range ? " full range" : ""));
      const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
      // Padded strides, as decoders hand out.
      const int ys = c.width + 32, cs = cw + 16;
      std::vector<std::uint8_t> y(static_cast<std::size_t>(ys) * c.height), u(static_cast<std::size_t>(cs) * ch),
          v(static_cast<std::size_t>(cs) * ch);
      for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x)
          y[static_cast<std::size_t>(r) * ys + x] = static_cast<std::uint8_t>(16 + (x + r) % 220);
      for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
          u[static_cast<std::size_t>(r) * cs + x] = static_cast<std::uint8_t>(16 + (r * 37) % 225);
          v[static_cast<std::size_t>(r) * cs + x] = static_cast<std::uint8_t>(240 - (r * 53 + x) % 225);
        }
      const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
      const int strides[3] = {ys, cs, cs};
      const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
      constexpr std::size_t k_guard = 256;
      constexpr std::uint32_t k_untouched = 0x5a5a5a5au;
      std::vector<std::uint32_t> buf(n + k_guard, k_untouched);
      Rgb32Converter conv;
      auto done = conv.convert_into(planes, strides, c.width, c.height, full_range, std::span(buf).first(n));
      ASSERT_TRUE(done) << done.error().full();
      const auto written =
          std::find_if(buf.begin() + static_cast<long>(n), buf.end(), [](std::uint32_t w) { return w != k_untouched; });
      ASSERT_EQ(written, buf.end()) << "written past the picture at word " << (written - buf.begin()) - n;
      EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + static_cast<long>(n),
                              [](std::uint32_t px) { return px >> 24 == 0xff; }));
      // An odd height takes libswscale's scaling path, which blends chroma rows.
      if (full_range || c.height % 2 != 0) continue;
      std::vector<std::uint8_t> ref(static_cast<std::size_t>(c.width) * 3);
      for (int r = 0; r < c.height; ++r) {
        zavc::codec::yuv::row_scalar(&y[static_cast<std::size_t>(r) * ys], &u[static_cast<std::size_t>(r / 2) * cs],
                                     &v[static_cast<std::size_t>(r / 2) * cs], ref.data(),
                                     static_cast<std::size_t>(c.width));
        int worst = 0;
        for (int x = 0; x < c.width; ++x) {
          const std::uint32_t px = buf[static_cast<std::size_t>(r) * c.width + x];
          for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(static_cast<int>(px >> (16 - 8 * k) & 0xff) - ref[3 * x + k]));
        }
        ASSERT_LE(worst, 3) << "row " << r;
      }
    }
}

// What a host with two monitors sends: a key frame at each new size (one
// monitor, then the other scaled down to sizes off the 16-pixel grid),
// through the real encoder and both decoders, each picture at its size and
// close to its source.
TEST(FrameDecoder, SizeChangesMidStreamGiveEveryPictureAtItsSize) {
  struct Size {
    std::uint32_t w, h;
  };
  const Size sizes[] = {{960, 1080}, {584, 656}, {1280, 1080}, {776, 654}, {640, 1080}, {584, 656}, {16, 16}};
  auto enc = zavc::codec::H264Encoder::create({8'000'000, 30, 30});
  ASSERT_TRUE(enc);
  for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
    SCOPED_TRACE(engine == H264Engine::libavcodec ? "libavcodec" : "OpenH264");
    FrameDecoder dec(engine);
    for (const Size s : sizes) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
      for (std::uint32_t i = 0; i < 2; ++i) {
        const auto src = zavc::codec::testpics::screen(s.w, s.h, i);
        auto e = enc->encode(src, s.w, s.h);
        ASSERT_TRUE(e) << e.error().full();
        if (i == 0) {
          EXPECT_TRUE(e->key);
        }
        if (e->data.empty()) continue;
        auto pic = decode_frame(dec, h264(e->data, e->key));
        ASSERT_TRUE(pic) << pic.error().full();
        ASSERT_TRUE(pic->has_value());
        ASSERT_EQ((*pic)->width, s.w);
        ASSERT_EQ((*pic)->height, s.h);
        ASSERT_EQ((*pic)->rgb32.size(), std::size_t{s.w} * s.h);
        EXPECT_GE(zavc::codec::testpics::psnr_rgb32_vs_rgba((*pic)->rgb32, src), 30.0) << "picture " << i;
      }
    }
  }
}

// Sizes off the macroblock grid come out cropped, every pixel set. H.264
// crops 4:2:0 in pairs of pixels; odd and tiny sides come as JPEG.
TEST(FrameDecoder, PicturesOffTheMacroblockGridAndOddJpegSizes) {
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{584, 656}, Size{776, 654}, Size{18, 34}})
    for (const H264Engine engine : {H264Engine::libavcodec, H264Engine::openh264}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h
                                      << (engine == H264Engine::libavcodec ? " libavcodec" : " OpenH264"));
      FrameDecoder dec(engine);
      auto pic = decode_frame(dec, h264(raw_key_frame(s.w, s.h), true));
      ASSERT_TRUE(pic) << pic.error().full();
      ASSERT_TRUE(pic->has_value());
      EXPECT_EQ((*pic)->width, static_cast<std::size_t>(s.w));
      EXPECT_EQ((*pic)->height, static_cast<std::size_t>(s.h));
      ASSERT_EQ((*pic)->rgb32.size(), static_cast<std::size_t>(s.w) * s.h);
      EXPECT_TRUE(
          std::all_of((*pic)->rgb32.begin(), (*pic)->rgb32.end(), [](std::uint32_t px) { return px >> 24 == 0xff; }));
    }
  for (const Size s : {Size{1, 1}, Size{3, 5}, Size{5, 3}, Size{777, 655}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " JPEG");
    const auto rgba = zavc::codec::testpics::screen(static_cast<std::uint32_t>(s.w), static_cast<std::uint32_t>(s.h));
    auto jpeg = zavc::wire::encode_jpeg(rgba, static_cast<std::uint16_t>(s.w), static_cast<std::uint16_t>(s.h), 90);
    ASSERT_TRUE(jpeg);
    FrameDecoder dec;
    auto pic = decode_frame(dec, FrameInput{*jpeg, false, true});
    ASSERT_TRUE(pic) << pic.error().full();
    ASSERT_TRUE(pic->has_value());
    EXPECT_EQ((*pic)->width, static_cast<std::size_t>(s.w));
    EXPECT_EQ((*pic)->height, static_cast<std::size_t>(s.h));
    ASSERT_EQ((*pic)->rgb32.size(), static_cast<std::size_t>(s.w) * s.h);
    EXPECT_GE(zavc::codec::testpics::psnr_rgb32_vs_rgba((*pic)->rgb32, rgba), 25.0);
  }
}

TEST(FrameDecoder, JpegFramesReleaseTheH264Decoder) {
  const Stream s = encode_two(320, 240);
  FrameDecoder dec;
  ASSERT_TRUE(decode_frame(dec, h264(s.key, true)));
  ASSERT_TRUE(dec.has_decoder());

  const auto rgba = zavc::codec::testpics::screen(64, 48);
  auto jpeg = zavc::wire::encode_jpeg(rgba, 64, 48, 80);
  ASSERT_TRUE(jpeg);
  auto pic = decode_frame(dec, FrameInput{*jpeg, false, true});
  ASSERT_TRUE(pic) << pic.error().full();
  ASSERT_TRUE(pic->has_value());
  EXPECT_FALSE((*pic)->h264);
  EXPECT_EQ((*pic)->width, 64u);
  EXPECT_GT(zavc::codec::testpics::psnr_rgb32_vs_rgba((*pic)->rgb32, rgba), 30.0);
  EXPECT_FALSE(dec.has_decoder());

  auto after = decode_frame(dec, h264(s.delta, false));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
}

TEST(FrameDecoder, OversizedJpegIsRefusedBeforeDecoding) {
  std::vector<std::uint8_t> rgba(4 * 3842 * 16, 200);
  auto jpeg = zavc::wire::encode_jpeg(rgba, 3842, 16, 50);
  ASSERT_TRUE(jpeg);
  FrameDecoder dec;
  auto r = decode_frame(dec, FrameInput{*jpeg, false, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "странный размер кадра: 3842×16");
}

// A repeat picture, written without the encoder, shows the last picture
// again with both decoders, however many follow one another, and the
// encoder's later pictures still decode after it.
TEST(FrameDecoder, RepeatPictureShowsTheLastPictureAgain) {
  struct Case {
    std::uint32_t w, h, slices;
  };
  for (const Case c : {Case{1920, 1080, 4}, Case{640, 360, 1}, Case{16, 16, 1}, Case{1366, 768, 3}}) {
    SCOPED_TRACE(std::to_string(c.w) + "×" + std::to_string(c.h));
    auto enc = zavc::codec::H264Encoder::create({20'000'000, 30, 40, c.slices});
    ASSERT_TRUE(enc);
    EXPECT_TRUE(enc->repeat().data.empty());  // nothing to repeat yet
    FrameDecoder av(H264Engine::libavcodec), wels(H264Engine::openh264);
    std::optional<DecodedFrame> last_av, last_wels;
    // e: encode picture n; r: repeat the last one.
    const std::string steps = "errrerrererrrrrrrrrrr";
    std::uint32_t shift = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EncodedH264 e;
      if (steps[i] == 'e') {
        auto coded = enc->encode(zavc::codec::testpics::screen(c.w, c.h, shift++), c.w, c.h);
        ASSERT_TRUE(coded) << coded.error().full();
        e = std::move(*coded);
        if (e.data.empty()) continue;  // the rate control passed it over
      } else {
        e = enc->repeat();
        ASSERT_FALSE(e.data.empty());
        EXPECT_FALSE(e.key);
        EXPECT_TRUE(e.unchanged);
      }
      auto a = decode_frame(av, h264(e.data, e.key));
      auto b = decode_frame(wels, h264(e.data, e.key));
      ASSERT_TRUE(a) << a.error().full();
      ASSERT_TRUE(b) << b.error().full();
      ASSERT_TRUE(a->has_value() && b->has_value());
      if (steps[i] == 'r') {
        EXPECT_TRUE((*a)->rgb32 == last_av->rgb32);
        EXPECT_TRUE((*b)->rgb32 == last_wels->rgb32);
      }
      // A repeat is told as the picture shown before: nothing new to draw.
      EXPECT_EQ((*a)->same, steps[i] == 'r');
      EXPECT_EQ((*b)->same, steps[i] == 'r');
      EXPECT_TRUE((*a)->rgb32 == (*b)->rgb32);
      last_av = std::move(**a);
      last_wels = std::move(**b);
    }
    // A key frame asked for: no repeat until it is sent.
    enc->force_key_frame();
    EXPECT_TRUE(enc->repeat().data.empty());
  }
}

// A patch picture shows its macroblocks exactly as the new picture has them
// and the rest as the last picture, with both decoders; the encoder's next
// picture follows the stream as before, and repeats show the patch.
TEST(FrameDecoder, PatchPictureCarriesItsBlocksExactlyAndLeavesTheRest) {
  struct Case {
    std::uint32_t w, h, slices;
    zavc::codec::PictureArea area;  // a flat square, off the macroblock grid
  };
  const Case cases[] = {{1920, 1080, 4, {1800, 40, 64, 64}},
                        {1366, 768, 3, {1330, 730, 36, 38}},  // into the partial column and the last row
                        {640, 360, 1, {0, 350, 30, 10}}};     // into the partial last row
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "×" + std::to_string(c.h));
    auto enc = zavc::codec::H264Encoder::create({20'000'000, 30, 40, c.slices});
    ASSERT_TRUE(enc);
    auto pic = zavc::codec::testpics::screen(c.w, c.h);
    const zavc::codec::PictureArea areas[] = {c.area};
    EXPECT_TRUE(enc->patch(pic, c.w, c.h, areas).data.empty());  // nothing encoded yet
    FrameDecoder av(H264Engine::libavcodec), wels(H264Engine::openh264);
    // Decodes with both; `same` is whether they tell it as the picture shown before.
    auto show = [&](const EncodedH264& e, bool same = false) -> std::vector<std::uint32_t> {
      auto a = decode_frame(av, h264(e.data, e.key));
      auto b = decode_frame(wels, h264(e.data, e.key));
      EXPECT_TRUE(a && b && a->has_value() && b->has_value());
      if (!a || !b || !a->has_value() || !b->has_value()) return {};
      EXPECT_TRUE((*a)->rgb32 == (*b)->rgb32);
      EXPECT_EQ((*a)->same, same);
      EXPECT_EQ((*b)->same, same);
      return {(*a)->rgb32.begin(), (*a)->rgb32.end()};
    };
    auto first = enc->encode(pic, c.w, c.h);
    ASSERT_TRUE(first && !first->data.empty());
    const auto before = show(*first);

    for (std::uint32_t y = c.area.y; y < c.area.y + c.area.height; ++y) {
      for (std::uint32_t x = c.area.x; x < c.area.x + c.area.width; ++x) {
        std::uint8_t* px = pic.data() + (std::size_t{y} * c.w + x) * 4;
        px[0] = 0xE0, px[1] = 0x40, px[2] = 0x20;
      }
    }
    const auto patch = enc->patch(pic, c.w, c.h, areas);
    ASSERT_FALSE(patch.data.empty());
    EXPECT_FALSE(patch.key);
    EXPECT_EQ(patch.qp, 0);
    const auto shown = show(patch);
    ASSERT_EQ(shown.size(), before.size());
    const std::uint32_t bx0 = c.area.x / 16 * 16, by0 = c.area.y / 16 * 16;
    const std::uint32_t bx1 = (c.area.x + c.area.width + 15) / 16 * 16;
    const std::uint32_t by1 = (c.area.y + c.area.height + 15) / 16 * 16;
    int off_square = 0, off_rest = 0;
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::size_t i = std::size_t{y} * c.w + x;
        const bool in_area =
            x >= c.area.x && x < c.area.x + c.area.width && y >= c.area.y && y < c.area.y + c.area.height;
        const bool in_blocks = x >= bx0 && x < bx1 && y >= by0 && y < by1;
        if (!in_blocks) {
          off_rest += shown[i] != before[i];
        } else if (in_area) {
          // The flat square's colour, up to the colour conversions' rounding.
          const std::uint32_t p = shown[i];
          const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
                    b = static_cast<int>(p & 0xFF);
          off_square += std::abs(r - 0xE0) > 4 || std::abs(g - 0x40) > 4 || std::abs(b - 0x20) > 4;
        }
      }
    }
    EXPECT_EQ(off_rest, 0);
    EXPECT_EQ(off_square, 0);
    // A keep-alive shows the patch, not the picture under it.
    EXPECT_EQ(enc->repeat().data, patch.data);
    EXPECT_TRUE(show(enc->repeat(), true) == shown);
    // The encoder goes on from its own last picture: the stream decodes,
    // and both decoders agree on it.
    auto next = enc->encode(pic, c.w, c.h);
    ASSERT_TRUE(next);
    if (!next->data.empty()) EXPECT_FALSE(show(*next).empty());
  }
}

TEST(FrameDecoder, PatchIsRefusedWhereTheStreamCannotCarryIt) {
  auto enc = zavc::codec::H264Encoder::create({20'000'000, 30, 40, 1});
  ASSERT_TRUE(enc);
  const auto pic = zavc::codec::testpics::screen(640, 360);
  ASSERT_TRUE(enc->encode(pic, 640, 360));
  const zavc::codec::PictureArea small[] = {{10, 10, 20, 20}};
  EXPECT_FALSE(enc->patch(pic, 640, 360, small).data.empty());
  // 129 macroblocks: the encoder is cheaper for so much. 128 pass, however
  // many areas touch them.
  const zavc::codec::PictureArea large[] = {{0, 0, 16 * 16, 16 * 8}, {600, 300, 1, 1}};
  EXPECT_TRUE(enc->patch(pic, 640, 360, large).data.empty());
  const zavc::codec::PictureArea most[] = {{0, 0, 16 * 16, 16 * 8}, {8, 8, 200, 60}};
  EXPECT_FALSE(enc->patch(pic, 640, 360, most).data.empty());
  // Another size than the encoder's last picture.
  const auto other = zavc::codec::testpics::screen(320, 180);
  EXPECT_TRUE(enc->patch(other, 320, 180, small).data.empty());
  // A key frame asked for comes first.
  enc->force_key_frame();
  EXPECT_TRUE(enc->patch(pic, 640, 360, small).data.empty());
}
