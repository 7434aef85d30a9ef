/*
 * Runs pictures built in memory through encode_jpeg and back through decode_jpeg or
 * read_jpeg_header, then compares size, colours and chroma layout with what went in. Pixels go in
 * as four bytes and come out as three, so the two sides are indexed differently. Refusals are
 * provoked with real encoder output that has been patched or cut, and with random bytes. The tests
 * share no state, only the two helpers that make input.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <random>

#include "zavc/wire/jpeg.hpp"

using namespace zavc::wire;

namespace {

// Red rises from left to right and green from top to bottom while blue stays at 60, so swapped
// axes or channels would show in a pixel comparison.
std::vector<std::uint8_t> gradient(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> px(4 * w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[4 * (y * w + x)];
      // Dividing by w - 1 puts exactly 255 in the last column; at w = 17, x = 8 gives 8 * 255 / 16
      // = 127. A width of 1 divides by 1 instead of zero.
      p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = 60;
      p[3] = 255;
    }
  return px;
}

// A minimal baseline JPEG header claiming w×h, with no picture data behind it.
std::vector<std::uint8_t> header_only(std::uint16_t w, std::uint16_t h) {
  // Starting from a real 16×16 file keeps every other segment valid, so the claimed size is the
  // one thing wrong with the result.
  auto small = encode_jpeg(gradient(16, 16), 16, 16, 75);
  EXPECT_TRUE(small);
  std::vector<std::uint8_t> j = *small;
  // The bound covers j[i + 8], the furthest byte written below.
  for (std::size_t i = 0; i + 8 < j.size(); ++i)
    if (j[i] == 0xff && j[i + 1] == 0xc0) {  // SOF0: length, precision, height, width
      // Sizes are stored high byte first: 16385 is 0x4001 and becomes 0x40, 0x01.
      j[i + 5] = static_cast<std::uint8_t>(h >> 8);
      j[i + 6] = static_cast<std::uint8_t>(h);
      j[i + 7] = static_cast<std::uint8_t>(w >> 8);
      j[i + 8] = static_cast<std::uint8_t>(w);
      return j;
    }
  ADD_FAILURE() << "no SOF0";
  return j;
}

}  // namespace

TEST(Jpeg, RoundTripKeepsSizeAndColours) {
  // 1×1 is the smallest picture, and 17×9 does not fill whole 8×8 blocks, so padding must not leak
  // into the decoded size.
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {17, 9}, {640, 360}}) {
    const auto px = gradient(w, h);
    auto jpeg = encode_jpeg(px, w, h, 90);
    ASSERT_TRUE(jpeg) << jpeg.error().full();
    // Must stop the test on failure, because the next lines index the bytes. FF D8 is the marker
    // that opens a JPEG.
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xff);
    EXPECT_EQ((*jpeg)[1], 0xd8);
    auto pic = decode_jpeg(*jpeg);
    ASSERT_TRUE(pic) << pic.error().full();
    EXPECT_EQ(pic->width, w);
    EXPECT_EQ(pic->height, h);
    ASSERT_EQ(pic->rgb.size(), std::size_t{w} * h * 3);
    // Centre pixel close to its source.
    const std::size_t c = (h / 2) * w + w / 2;
    // The same pixel sits at 3 * c in the result and 4 * c in the source: for 17×9, c = 76, so 228
    // and 304. The margin of 12 allows for lossy compression.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(pic->rgb[3 * c + ch], px[4 * c + ch], 12) << w << "×" << h;
  }
}

TEST(Jpeg, ChromaSubsamplingFollowsQuality) {
  const auto px = gradient(64, 64);
  struct Case {
    std::uint8_t quality;
    JpegChroma chroma;
  };
  // 89 and 90 pin the switch from S420 to S444; 0 and 200 show that out-of-range qualities are
  // accepted.
  for (const Case& c : {Case{0, JpegChroma::S420}, Case{50, JpegChroma::S420}, Case{89, JpegChroma::S420},
                        Case{90, JpegChroma::S444}, Case{100, JpegChroma::S444}, Case{200, JpegChroma::S444}}) {
    auto jpeg = encode_jpeg(px, 64, 64, c.quality);
    ASSERT_TRUE(jpeg);
    auto head = read_jpeg_header(*jpeg);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->chroma, c.chroma) << "quality " << int(c.quality);
  }
  // Above 100 counts as 100, byte for byte.
  EXPECT_EQ(*encode_jpeg(px, 64, 64, 200), *encode_jpeg(px, 64, 64, 100));
  // At the low end, 0 counts as 1.
  EXPECT_EQ(*encode_jpeg(px, 64, 64, 0), *encode_jpeg(px, 64, 64, 1));
}

TEST(Jpeg, InputIsRedGreenBlueAlpha) {
  std::vector<std::uint8_t> red(4 * 16 * 16);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
  auto pic = decode_jpeg(*encode_jpeg(red, 16, 16, 95));
  ASSERT_TRUE(pic);
  EXPECT_GT(pic->rgb[0], 240);
  EXPECT_LT(pic->rgb[2], 15);
}

TEST(Jpeg, EncoderRefusesShortBuffersAndEmptySizes) {
  const auto px = gradient(8, 8);
  // 8×8 needs 256 bytes: 255 are refused, while 257 are accepted.
  std::vector<std::uint8_t> short_px(px.begin(), px.end() - 1);
  EXPECT_FALSE(encode_jpeg(short_px, 8, 8, 80));
  std::vector<std::uint8_t> long_px(px);
  long_px.push_back(7);
  EXPECT_TRUE(encode_jpeg(long_px, 8, 8, 80));
  // The buffer is large enough here, so the zero side alone causes the refusal.
  EXPECT_FALSE(encode_jpeg(px, 0, 8, 80));
  EXPECT_FALSE(encode_jpeg(px, 8, 0, 80));
}

TEST(Jpeg, GreyscaleDecodesToEqualChannels) {
  // TurboJPEG is called directly to get a file with a single grey component.
  tjhandle h = tjInitCompress();
  std::vector<std::uint8_t> grey(32 * 32);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 7);
  // A null buffer makes tjCompress2 allocate one, which tjFree must release after the bytes are
  // copied out.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(h, grey.data(), 32, 32, 32, TJPF_GRAY, &buf, &size, TJSAMP_GRAY, 90, 0), 0);
  std::vector<std::uint8_t> jpeg(buf, buf + size);
  tjFree(buf);
  tjDestroy(h);
  auto pic = decode_jpeg(jpeg);
  ASSERT_TRUE(pic);
  for (std::size_t i = 0; i < 32 * 32; ++i) {
    EXPECT_EQ(pic->rgb[3 * i], pic->rgb[3 * i + 1]);
    EXPECT_EQ(pic->rgb[3 * i], pic->rgb[3 * i + 2]);
  }
}

TEST(Jpeg, HugeOrDamagedPicturesAreRefused) {
  // Past the limit: refused from the header alone, nothing allocated for it.
  auto wide = decode_jpeg(header_only(16385, 8));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().full(), "JPEG больше 16384×16384: 16385×8");
  // The size limit belongs to decode_jpeg; reading the header of the same file still succeeds and
  // reports the width.
  auto head = read_jpeg_header(header_only(16385, 8));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->width, 16385u);

  // Within the limit but without the data it claims: the decoder's error.
  auto hollow = decode_jpeg(header_only(4000, 3000));
  ASSERT_FALSE(hollow);
  EXPECT_TRUE(hollow.error().full().starts_with("JPEG не распакован: ")) << hollow.error().full();

  // A fixed seed gives the same junk on every run.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> junk(300);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  EXPECT_FALSE(decode_jpeg(junk));
  EXPECT_FALSE(decode_jpeg({}));
  // A cut-off file is damaged, not a grey-padded picture.
  auto whole = *encode_jpeg(gradient(64, 64), 64, 64, 80);
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  EXPECT_FALSE(decode_jpeg(cut));
}
