/*
 * Tests the path from an image file to a small square JPEG avatar, stage by stage and then as a
 * whole. The conversions and make_avatar get raw RGBA buffers, four bytes to a pixel, with a fake
 * encoder where a test must choose the result's size or see which qualities were tried.
 * decode_picture gets PNG and JPEG bytes built in memory, some cut short or with a false size in
 * the header. Last, real files go through avatar_from_file, and its answer is decoded again to
 * check the size.
 */
#include "zavc/messenger/avatar.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "png_write.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/jpeg.hpp"

using namespace zavc::messenger::profiles;
using zavc::messenger::test::PngSpec;
using zavc::messenger::test::write_png;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

Bytes solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Bytes out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::copy(px.begin(), px.end(), out.begin() + i);
  return out;
}

// A fixed seed gives the same bytes on each run. Noise barely compresses, which makes it the hard
// case for the size limit.
Bytes noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(std::size_t{w} * h * 4);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Success reads as "<ok>", so one string comparison covers both outcomes and a failing test prints
// the real error.
std::string error_of(const zavc::Result<Bytes>& r) { return r ? "<ok>" : r.error().full(); }
std::string error_of(const zavc::Result<Picture>& r) { return r ? "<ok>" : r.error().full(); }

// An encoder that records each call and answers with a buffer of a chosen size.
struct FakeEncoder {
  std::map<int, std::size_t> sizes;  // quality → result size; missing: 12,289
  std::optional<int> fail_at;
  std::vector<int> qualities;
  std::uint16_t width = 0, height = 0;
  Bytes pixels;

  JpegEncoder fn() {
    // The returned encoder holds a pointer to this object, so the fake must outlive each call made
    // through it.
    return [this](std::span<const std::uint8_t> rgba, std::uint16_t w, std::uint16_t h,
                  std::uint8_t q) -> zavc::Result<Bytes> {
      qualities.push_back(q);
      width = w;
      height = h;
      pixels.assign(rgba.begin(), rgba.end());
      // Checked after recording, so the failing quality shows in the list too.
      if (fail_at == q) return zavc::fail("кодер сломался");
      auto it = sizes.find(q);
      // A quality without a chosen size answers one byte over the limit, which pushes make_avatar
      // on to the next.
      return Bytes(it == sizes.end() ? k_avatar_max_bytes + 1 : it->second);
    };
  }
};

// Rewrites the declared size in a PNG's IHDR (and its CRC).
Bytes with_ihdr_size(Bytes png, std::uint32_t w, std::uint32_t h) {
  // PNG numbers are big-endian: 65535 is written as 0, 0, 255, 255.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The signature takes 8 bytes and the chunk length 4, so the type stands at 12, the width at 16
  // and the height at 20. The checksum at 29 covers type and data, 4 + 13 = 17 bytes; left stale,
  // it would mark the header as damaged and hide the size check under test.
  put32(16, w);
  put32(20, h);
  put32(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

// A baseline JPEG whose SOF0 claims w × h.
Bytes jpeg_claiming(std::uint16_t w, std::uint16_t h) {
  Bytes j = *zavc::wire::encode_jpeg(solid(16, 16, {1, 2, 3, 255}), 16, 16, 75);
  // After the two marker bytes come two of length and one of precision, so the height is at i + 5
  // and the width at i + 7, high byte first. The bound keeps i + 8 inside the buffer. The coded
  // picture stays 16 × 16.
  for (std::size_t i = 0; i + 8 < j.size(); ++i)
    if (j[i] == 0xff && j[i + 1] == 0xc0) {
      j[i + 5] = static_cast<std::uint8_t>(h >> 8);
      j[i + 6] = static_cast<std::uint8_t>(h);
      j[i + 7] = static_cast<std::uint8_t>(w >> 8);
      j[i + 8] = static_cast<std::uint8_t>(w);
      return j;
    }
  ADD_FAILURE() << "no SOF0";
  return j;
}

// The temporary stream closes at the end of the statement, so the file is complete on return.
void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

}  // namespace

TEST(AvatarPixels, Conversions) {
  EXPECT_EQ(gray_to_rgba(Bytes{7, 200}), (Bytes{7, 7, 7, 255, 200, 200, 200, 255}));
  EXPECT_EQ(rgb_to_rgba(Bytes{1, 2, 3, 4, 5}), (Bytes{1, 2, 3, 255}));  // incomplete pixel dropped
  EXPECT_EQ(gray_alpha_to_rgba(Bytes{9, 10, 11}), (Bytes{9, 9, 9, 10}));
  // Alpha is flattened over the background 22, 26, 33 and the fraction is cut off: white at alpha
  // 128 gives red 128 + 22 × 127 / 255 = 138.96, so 138. Alpha 0 gives the background itself, 255
  // leaves the colour alone, and the three stray bytes at the end are dropped.
  EXPECT_EQ(flatten_alpha(Bytes{255, 255, 255, 128, 0, 0, 0, 0, 10, 20, 30, 255, 1, 2, 3}),
            (Bytes{138, 140, 144, 255, 22, 26, 33, 255, 10, 20, 30, 255}));
  EXPECT_TRUE(gray_to_rgba({}).empty());
}

// The side is the shorter edge, capped at 128 and not scaled up; an edge under 16 is refused
// before the encoder is called.
TEST(MakeAvatar, CropAndScale) {
  struct Case {
    std::uint32_t w, h;
    std::uint16_t side;  // 0: refused as too small
  } cases[] = {
      {16, 16, 16},    {15, 400, 0},    {400, 15, 0},    {300, 200, 128}, {301, 200, 128},
      {200, 301, 128}, {100, 100, 100}, {129, 129, 128}, {17, 1000, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "×" << c.h);
    // Green inside the centred square (left and top edges rounded down), red outside.
    const std::uint32_t s = std::min(c.w, c.h), x0 = (c.w - s) / 2, y0 = (c.h - s) / 2;
    Bytes px(std::size_t{c.w} * c.h * 4);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        // For 301 × 200 the square is 200 wide and starts at x0 = 101 / 2 = 50, so columns 50 to
        // 249 are green.
        const bool in = x >= x0 && x < x0 + s && y >= y0 && y < y0 + s;
        std::uint8_t* p = &px[(std::size_t{y} * c.w + x) * 4];
        p[0] = in ? 0 : 255, p[1] = in ? 255 : 0, p[2] = 0, p[3] = 255;
      }
    FakeEncoder enc;
    enc.sizes[88] = 100;
    auto r = make_avatar(px, c.w, c.h, enc.fn());
    if (c.side == 0) {
      EXPECT_EQ(error_of(r), "картинка слишком маленькая");
      EXPECT_TRUE(enc.qualities.empty());
      continue;
    }
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(enc.width, c.side);
    EXPECT_EQ(enc.height, c.side);
    // An exact match: red let in at an edge by a shifted crop would spoil it.
    EXPECT_EQ(enc.pixels, solid(c.side, c.side, {0, 255, 0, 255}));
  }
}

// make_avatar starts at 88 and steps down through 80, 70, 60, 50 and 40 until a result fits. The
// limit is inclusive: 12,288 bytes are taken at 88, while 12,289 send it on to 80. If 40 is still
// too large, the size error is returned; an encoder failure ends the search with its own error,
// here at 70 without trying 60.
TEST(MakeAvatar, QualityLadder) {
  const Bytes px = solid(64, 64, {50, 60, 70, 255});
  struct Case {
    std::map<int, std::size_t> sizes;
    std::optional<int> fail_at;
    std::vector<int> tried;
    std::string result;  // size of the avatar, or the error
  } cases[] = {
      {{{88, 12'288}}, {}, {88}, "12288"},
      {{{88, 12'289}, {80, 5'000}}, {}, {88, 80}, "5000"},
      {{{40, 12'288}}, {}, {88, 80, 70, 60, 50, 40}, "12288"},
      {{}, {}, {88, 80, 70, 60, 50, 40}, "картинка не ужимается до 12 КБ"},
      {{}, 70, {88, 80, 70}, "кодер сломался"},
  };
  for (const auto& c : cases) {
    FakeEncoder enc;
    enc.sizes = c.sizes;
    enc.fail_at = c.fail_at;
    auto r = make_avatar(px, 64, 64, enc.fn());
    EXPECT_EQ(r ? std::to_string(r->size()) : error_of(r), c.result);
    EXPECT_EQ(enc.qualities, c.tried);
  }
}

TEST(MakeAvatar, RealEncoderFitsTheLimit) {
  for (auto [w, h] : {std::pair{300u, 300u}, std::pair{640u, 480u}, std::pair{16u, 16u}}) {
    auto r = make_avatar(noise(w, h, w), w, h);
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_LE(r->size(), k_avatar_max_bytes);
    auto header = zavc::wire::read_jpeg_header(*r);
    ASSERT_TRUE(header);
    // 640 × 480 gives min(480, 128) = 128, and 16 × 16 stays 16.
    EXPECT_EQ(header->width, std::min<std::size_t>(std::min(w, h), 128));
    EXPECT_EQ(header->height, header->width);
  }
}

TEST(MakeAvatar, ShortBufferIsRefused) {
  Bytes px = solid(20, 20, {1, 2, 3, 255});
  // 20 × 20 needs 1600 bytes; 1599 are left.
  px.pop_back();
  EXPECT_NE(error_of(make_avatar(px, 20, 20)), "<ok>");
  EXPECT_NE(error_of(make_avatar({}, 0xFFFF'FFFF, 0xFFFF'FFFF)), "<ok>");  // w × h × 4 would overflow
}

// Each kind of PNG must come out as opaque RGBA, with transparent pixels blended into the
// background. Narrow gray samples are stretched to the full range, so a 2-bit 1 becomes 255 / 3 =
// 85. Packed samples are read from the high bits first: the 4-bit palette byte 0x10 means entry 1,
// then entry 0. A transparent key takes two bytes per channel even at depth 8.
TEST(DecodePicture, PngColourTypes) {
  struct Case {
    const char* what;
    PngSpec spec;
    Bytes want;
  } cases[] = {
      {"gray 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"gray 16 keeps the high byte",
       {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x01, 0xFF}},
       {0xAB, 0xAB, 0xAB, 255, 1, 1, 1, 255}},
      {"gray 1 bit",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b1010'0000}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"gray with alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {255, 128, 0, 0}},
       {138, 140, 144, 255, 22, 26, 33, 255}},
      {"rgb", {1, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30}}, {10, 20, 30, 255}},
      {"rgb with a transparent key",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 1, 2, 3}, {}, {0, 10, 0, 20, 0, 30}},
       {22, 26, 33, 255, 1, 2, 3, 255}},
      {"rgba",
       {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 255, 255, 128, 9, 9, 9, 0}},
       {138, 140, 144, 255, 22, 26, 33, 255}},
      {"rgba 16", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 0, 2, 0, 3, 0, 0xFF, 0xFF}}, {1, 2, 3, 255}},
      {"palette with transparency",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {255, 0, 0, 0, 0, 255}, {0}},
       {22, 26, 33, 255, 0, 0, 255, 255}},
      {"palette 4 bit",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {255, 0, 0, 0, 0, 255}},
       {0, 0, 255, 255, 255, 0, 0, 255}},
      {"gray 2 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 2, {0b1101'0000}}, {255, 255, 255, 255, 85, 85, 85, 255}},
      {"gray 4 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 4, {0xF5}}, {255, 255, 255, 255, 85, 85, 85, 255}},
      {"gray with a transparent key",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}, {}, {0, 200}},
       {0, 0, 0, 255, 22, 26, 33, 255}},
      {"palette 8 bit",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {255, 0, 0, 0, 0, 255}},
       {0, 0, 255, 255, 255, 0, 0, 255}},
      {"palette 1 bit",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 1, {0b1010'0000}, {255, 0, 0, 0, 0, 255}},
       {0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
      {"palette 2 bit",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b1100'0000}, {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 40, 50}},
       {30, 40, 50, 255, 0, 0, 0, 255}},
      {"palette with half alpha", {1, 1, PNG_COLOR_TYPE_PALETTE, 8, {0}, {255, 255, 255}, {128}}, {138, 140, 144, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pic = decode_picture(write_png(c.spec));
    ASSERT_TRUE(pic) << error_of(pic);
    EXPECT_EQ(pic->width, c.spec.width);
    EXPECT_EQ(pic->height, c.spec.height);
    EXPECT_EQ(pic->rgba, c.want);
  }
}

TEST(DecodePicture, InterlacedAndTransparentPng) {
  PngSpec spec{16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, noise(16, 16, 7)};
  auto plain = decode_picture(write_png(spec));
  spec.interlaced = true;
  auto interlaced = decode_picture(write_png(spec));
  ASSERT_TRUE(plain && interlaced);
  // Interlacing changes the order of the stored pixels, not the picture.
  EXPECT_EQ(plain->rgba, interlaced->rgba);

  auto clear = decode_picture(write_png({16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, solid(16, 16, {200, 100, 50, 0})}));
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->rgba, solid(16, 16, {22, 26, 33, 255}));
}

TEST(DecodePicture, JpegIsOpaqueRgba) {
  // JPEG has no alpha, so the 0 given here is lost and 255 must come back; the colours may shift a
  // little in lossy coding.
  auto pic = decode_picture(*zavc::wire::encode_jpeg(solid(16, 16, {40, 80, 120, 0}), 16, 16, 95));
  ASSERT_TRUE(pic) << error_of(pic);
  ASSERT_EQ(pic->rgba.size(), 16u * 16 * 4);
  for (std::size_t i = 0; i < pic->rgba.size(); i += 4) {
    EXPECT_NEAR(pic->rgba[i], 40, 3);
    EXPECT_EQ(pic->rgba[i + 3], 255);
  }
}

// Only the headers lie; the data behind them is 16 × 16. The product of the sides counts: 8001 ×
// 8000 is 64,008,000 pixels.
TEST(DecodePicture, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  const Bytes png16 = write_png({16, 16, PNG_COLOR_TYPE_GRAY, 8, Bytes(256, 9)});
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"JPEG 65500×65500", jpeg_claiming(65500, 65500), "картинка слишком большая"},
      {"JPEG 8001×8000", jpeg_claiming(8001, 8000), "картинка слишком большая"},
      {"PNG 65535×65535", with_ihdr_size(png16, 65535, 65535), "картинка слишком большая"},
      {"PNG 8000×8001", with_ihdr_size(png16, 8000, 8001), "картинка слишком большая"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(decode_picture(c.bytes)), c.error);
  }
  // Past the JPEG format's own ceiling the header reader refuses it.
  EXPECT_TRUE(error_of(decode_picture(jpeg_claiming(65535, 65535))).starts_with("JPEG не читается: "));
  // A side past libpng's user limit stops at the header.
  EXPECT_TRUE(error_of(decode_picture(with_ihdr_size(png16, 5'000'000, 16))).starts_with("PNG не читается: "));
  // The limit is the caller's: the fuzz target uses a small one.
  const Bytes png32 = write_png({32, 32, PNG_COLOR_TYPE_GRAY, 8, Bytes(1024, 9)});
  // 32 × 32 is 1024 pixels: a limit of 1023 refuses it, 1024 lets it through.
  EXPECT_EQ(error_of(decode_picture(png32, 1023)), "картинка слишком большая");
  EXPECT_TRUE(decode_picture(png32, 1024));
}

// The first bytes choose the decoder, three for JPEG and four for PNG. Damage after a full mark
// gives that format's error; a shorter start, such as 0xFF 0xD8 alone, counts as a foreign format.
TEST(DecodePicture, DamagedAndForeignInput) {
  const Bytes png = write_png({32, 32, PNG_COLOR_TYPE_RGB, 8, noise(32, 32, 1)});
  const Bytes jpeg = *zavc::wire::encode_jpeg(noise(32, 32, 2), 32, 32, 80);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string prefix;
  } cases[] = {
      {"PNG cut short", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "PNG не читается: "},
      {"PNG magic only", {0x89, 'P', 'N', 'G'}, "PNG не читается: "},
      {"JPEG cut short", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)), "JPEG не читается: "},
      {"JPEG magic only", {0xFF, 0xD8, 0xFF}, "JPEG не читается: "},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "нужна картинка JPEG или PNG"},
      {"BMP", {'B', 'M', 0, 0, 0, 0}, "нужна картинка JPEG или PNG"},
      {"empty", {}, "нужна картинка JPEG или PNG"},
      {"two bytes", {0xFF, 0xD8}, "нужна картинка JPEG или PNG"},
      {"three PNG bytes", {0x89, 'P', 'N'}, "нужна картинка JPEG или PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(error_of(decode_picture(c.bytes)).starts_with(c.prefix)) << error_of(decode_picture(c.bytes));
  }
}

TEST(AvatarFromFile, ReadsAndLimitsTheFile) {
  zavc::test::TempDir dir;
  EXPECT_TRUE(error_of(avatar_from_file(dir / "missing.png")).starts_with("файл не прочитан: "));
  EXPECT_TRUE(error_of(avatar_from_file(dir.path())).starts_with("файл не прочитан: "));

  // Sparse files: the size check, not the content, is under test.
  { std::ofstream(dir / "max.bin"); }
  // A file of exactly the limit passes the size check and fails later, as its zero bytes match no
  // format; one byte more is refused for its size.
  fs::resize_file(dir / "max.bin", k_avatar_max_file);
  EXPECT_EQ(error_of(avatar_from_file(dir / "max.bin")), "нужна картинка JPEG или PNG");
  fs::resize_file(dir / "max.bin", k_avatar_max_file + 1);
  EXPECT_EQ(error_of(avatar_from_file(dir / "max.bin")), "файл больше 20 МБ");
}

TEST(AvatarFromFile, WholePipeline) {
  zavc::test::TempDir dir;
  write_file(dir / "photo.png", write_png({300, 200, PNG_COLOR_TYPE_RGB_ALPHA, 8, noise(300, 200, 3)}));
  write_file(dir / "photo.jpg", *zavc::wire::encode_jpeg(noise(64, 80, 4), 64, 80, 90));
  fs::create_symlink(dir / "photo.png", dir / "link.png");
  // The shorter edges are 200, 64 and 200, hence sides of 128, 64 and 128; the link must lead to
  // its picture.
  for (auto [name, side] : {std::pair{"photo.png", 128u}, std::pair{"photo.jpg", 64u}, std::pair{"link.png", 128u}}) {
    SCOPED_TRACE(name);
    auto r = avatar_from_file(dir / name);
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_LE(r->size(), k_avatar_max_bytes);
    auto decoded = zavc::wire::decode_jpeg(*r);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, side);
    EXPECT_EQ(decoded->height, side);
  }
}
