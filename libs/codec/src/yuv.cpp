// RGBA → I420 for the encoder and I420 → RGB24 for the viewer.
#include "zavc/codec/yuv.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "zavc/core/bands.hpp"
#include "yuv_rows.hpp"

namespace zavc::codec {
namespace {

// BT.601 studio range, as single-precision bit patterns so every build uses
// the same constants.
const float k_y = std::bit_cast<float>(0x3F950A85u);   // 1.1643835
const float k_rv = std::bit_cast<float>(0x3FCC4A9Au);  // 1.5960267
const float k_gu = std::bit_cast<float>(0xBEC8950Fu);  // -0.39176223
const float k_gv = std::bit_cast<float>(0xBF501EA4u);  // -0.81296754
const float k_bu = std::bit_cast<float>(0x40011A54u);  // 2.017232

// The clamp comes before the cast because converting an out-of-range float to an 8-bit integer is
// undefined. The cast drops the fraction, so 128.9 becomes 128; row_float8 truncates as well.
inline std::uint8_t to_byte(float x) {
  x = std::min(std::max(x, 0.0f), 255.0f);
  return static_cast<std::uint8_t>(x);
}

}  // namespace

namespace yuv {

// One chroma sample serves two neighbouring pixels, hence x / 2. Luma 126 with both chroma samples
// at 128 gives 110 × 1.1643835 = 128.08, so all three channels come out as 128.
void row_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgb, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    const float yy = static_cast<float>(static_cast<int>(y[x]) - 16) * k_y;
    const float uu = static_cast<float>(static_cast<int>(u[x / 2]) - 128);
    const float vv = static_cast<float>(static_cast<int>(v[x / 2]) - 128);
    rgb[3 * x] = to_byte(std::fma(k_rv, vv, yy));
    rgb[3 * x + 1] = to_byte(std::fma(k_gv, vv, std::fma(k_gu, uu, yy)));
    rgb[3 * x + 2] = to_byte(std::fma(k_bu, uu, yy));
  }
}

// Each step reads 8 luma and 4 chroma samples and writes 24 bytes with no tail loop, so an n off
// the multiple of 8 would run past the row.
void row_float8(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgb, std::size_t n) {
  const __m128 cy = _mm_set1_ps(k_y), crv = _mm_set1_ps(k_rv), cgu = _mm_set1_ps(k_gu), cgv = _mm_set1_ps(k_gv),
               cbu = _mm_set1_ps(k_bu), lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t x = 0; x < n; x += 8) {
    // 8 luma and 4 chroma samples widened to 32-bit lanes.
    const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
    std::uint32_t u4, v4;
    // Copies exactly the four chroma bytes this step needs, at any alignment; an 8-byte load could
    // read past the end of the plane on the last step.
    __builtin_memcpy(&u4, u + x / 2, 4);
    __builtin_memcpy(&v4, v + x / 2, 4);
    __m128i u8 = _mm_cvtsi32_si128(static_cast<int>(u4));
    __m128i v8 = _mm_cvtsi32_si128(static_cast<int>(v4));
    const __m128i u16 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(u8, u8), zero);  // u0 u0 u1 u1 …
    const __m128i v16 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v8, v8), zero);
    __m128i out[2][3];
    // Eight 16-bit samples fill two registers once widened to 32 bits, so the low four pixels go
    // first and the high four second.
    for (int half = 0; half < 2; ++half) {
      const __m128i y32 = half ? _mm_unpackhi_epi16(y16, zero) : _mm_unpacklo_epi16(y16, zero);
      const __m128i u32 = half ? _mm_unpackhi_epi16(u16, zero) : _mm_unpacklo_epi16(u16, zero);
      const __m128i v32 = half ? _mm_unpackhi_epi16(v16, zero) : _mm_unpacklo_epi16(v16, zero);
      const __m128 yy = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y32, _mm_set1_epi32(16))), cy);
      const __m128 uu = _mm_cvtepi32_ps(_mm_sub_epi32(u32, _mm_set1_epi32(128)));
      const __m128 vv = _mm_cvtepi32_ps(_mm_sub_epi32(v32, _mm_set1_epi32(128)));
      // Products and sums are separate operations here, while row_scalar asks for fused ones.
      // Intermediate rounding can therefore differ, and truncation can turn that into a difference
      // of one in a byte.
      const __m128 r = _mm_add_ps(yy, _mm_mul_ps(crv, vv));
      const __m128 g = _mm_add_ps(_mm_add_ps(yy, _mm_mul_ps(cgu, uu)), _mm_mul_ps(cgv, vv));
      const __m128 b = _mm_add_ps(yy, _mm_mul_ps(cbu, uu));
      out[half][0] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, lo), hi));
      out[half][1] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(g, lo), hi));
      out[half][2] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(b, lo), hi));
    }
    alignas(16) std::uint8_t ch[3][16];
    for (int c = 0; c < 3; ++c) {
      // The values are already within 0 to 255, so neither packing step changes them. Both halves
      // of the packed register hold the same 8 bytes, and only the first 8 are used below.
      const __m128i w = _mm_packs_epi32(out[0][c], out[1][c]);
      _mm_store_si128(reinterpret_cast<__m128i*>(ch[c]), _mm_packus_epi16(w, w));
    }
    std::uint8_t* o = rgb + 3 * x;
    for (int i = 0; i < 8; ++i) {
      o[3 * i] = ch[0][i];
      o[3 * i + 1] = ch[1][i];
      o[3 * i + 2] = ch[2][i];
    }
  }
}

// Fixed-point version with coefficients scaled by 64, so every sum ends in a shift by 6. The
// function is compiled for AVX2 whatever the build's baseline, so the caller must check has_avx2()
// first: on a processor without it the instructions are illegal.
__attribute__((target("avx2"))) void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                              std::uint8_t* rgb, std::size_t n) {
  const __m256i c16 = _mm256_set1_epi16(16), c128 = _mm256_set1_epi16(128), c32 = _mm256_set1_epi16(32);
  const __m256i c74 = _mm256_set1_epi16(74), c102 = _mm256_set1_epi16(102), c25 = _mm256_set1_epi16(25),
                c52 = _mm256_set1_epi16(52), c129 = _mm256_set1_epi16(129);
  for (std::size_t x = 0; x < n; x += 16) {
    const __m256i yy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)));
    __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), c128);
    const __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), c128);
    const __m256i d = _mm256_sub_epi16(yy, c16);
    // 74 × d plus d / 2 stands for 74.5 / 64 = 1.164, finer than a whole coefficient allows, and
    // 32 is half of 64, so the shift rounds to nearest. Luma 126 gives d = 110, then 8140 + 55 +
    // 32 = 8227, and 8227 >> 6 = 128.
    const __m256i base = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, c74), _mm256_srai_epi16(d, 1)), c32);
    const __m256i r = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(base, _mm256_mullo_epi16(vv, c102)), _mm256_srai_epi16(vv, 2)), 6);
    const __m256i g = _mm256_srai_epi16(
        _mm256_sub_epi16(_mm256_sub_epi16(base, _mm256_mullo_epi16(uu, c25)), _mm256_mullo_epi16(vv, c52)), 6);
    // Only blue needs the saturating add. Luma 255 with u at 255 gives 17837 + 16383 = 34220,
    // above the 16-bit limit of 32767; a plain add would wrap negative and turn full blue into 0.
    // The extremes of red and green stay within range.
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(base, _mm256_mullo_epi16(uu, c129)), 6);
    alignas(16) std::uint8_t ch[3][16];
    const __m256i planes[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      // The unsigned pack clamps to 0 to 255. It takes the two 128-bit halves separately because
      // the 256-bit pack works within each half and would leave the pixels out of order.
      const __m128i packed =
          _mm_packus_epi16(_mm256_castsi256_si128(planes[c]), _mm256_extracti128_si256(planes[c], 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(ch[c]), packed);
    }
    std::uint8_t* o = rgb + 3 * x;
    for (int i = 0; i < 16; ++i) {
      o[3 * i] = ch[0][i];
      o[3 * i + 1] = ch[1][i];
      o[3 * i + 2] = ch[2][i];
    }
  }
}

bool has_avx2() {
  // The processor is asked once; later calls read the stored answer, and the language makes this
  // first initialisation safe across threads.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace yuv

namespace {

// Row pairs [first, last) of the picture, columns [x0, x1) (both even).
void rgba_to_i420_pairs(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420,
                        std::size_t first, std::size_t last, std::size_t x0, std::size_t x1) {
  // The planes lie back to back: full-size luma, then quarter-size U and V. A 4 × 2 picture has U
  // at byte 8 and V at byte 10. The halving is integer division, so the layout relies on even
  // sides.
  std::uint8_t* yp = i420;
  std::uint8_t* up = yp + width * height;
  std::uint8_t* vp = up + (width / 2) * (height / 2);
  const std::size_t stride = 4 * width;
  // Pair j writes luma rows 2j and 2j + 1 and chroma row j only, so disjoint ranges of pairs can
  // run on different threads without sharing an output byte.
  for (std::size_t j = first; j < last; ++j) {
    const std::uint8_t* r0 = rgba + 2 * j * stride;
    const std::uint8_t* r1 = r0 + stride;
    std::uint8_t* y0 = yp + 2 * j * width;
    std::uint8_t* y1 = y0 + width;
    for (std::size_t x = x0; x < x1; ++x) {
      const int ra = r0[4 * x], ga = r0[4 * x + 1], ba = r0[4 * x + 2];
      const int rb = r1[4 * x], gb = r1[4 * x + 1], bb = r1[4 * x + 2];
      // The weights add up to 220, which keeps luma in studio range: white gives 56100 >> 8 = 219,
      // plus 16 is 235, and black gives 16.
      y0[x] = static_cast<std::uint8_t>(((66 * ra + 129 * ga + 25 * ba) >> 8) + 16);
      y1[x] = static_cast<std::uint8_t>(((66 * rb + 129 * gb + 25 * bb) >> 8) + 16);
    }
    std::uint8_t* uo = up + j * (width / 2);
    std::uint8_t* vo = vp + j * (width / 2);
    for (std::size_t i = x0 / 2; i < x1 / 2; ++i) {
      const std::uint8_t* a = r0 + 8 * i;
      const std::uint8_t* b = r1 + 8 * i;
      // Each chroma sample comes from the rounded mean of a 2 × 2 block; offsets 0 and 4 are the
      // same channel of two neighbouring pixels.
      const int r = (a[0] + a[4] + b[0] + b[4] + 2) >> 2;
      const int g = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
      const int bl = (a[2] + a[6] + b[2] + b[6] + 2) >> 2;
      // Each row of weights adds up to zero, so any grey gives exactly 128. The shift rounds
      // negative sums down: pure red gives U = -38 + 128 = 90.
      uo[i] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * bl) >> 8) + 128);
      vo[i] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * bl) >> 8) + 128);
    }
  }
}

}  // namespace

void rgba_to_i420(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420) {
  rgba_to_i420_pairs(rgba, width, height, i420, 0, height / 2, 0, width);
}

void rgba_to_i420_area(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420,
                       std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
  // The area grows outwards to even edges, since a chroma sample depends on its whole 2 × 2 block:
  // x = 5 with w = 4 becomes columns 4 to 9. Both buffers are whole pictures, and bytes outside
  // the grown area are left as they were.
  const std::size_t x0 = std::min(x & ~std::size_t{1}, width), y0 = std::min(y & ~std::size_t{1}, height);
  const std::size_t x1 = std::min((x + w + 1) & ~std::size_t{1}, width);
  const std::size_t y1 = std::min((y + h + 1) & ~std::size_t{1}, height);
  if (x1 > x0 && y1 > y0) rgba_to_i420_pairs(rgba, width, height, i420, y0 / 2, y1 / 2, x0, x1);
}

void rgba_to_i420_bands(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* i420,
                        std::size_t max_bands) {
  const std::size_t pairs = height / 2;
  // A band under about 64 rows costs more in thread start than it saves.
  const std::size_t n = std::clamp<std::size_t>(std::min(max_bands, pairs / 32), 1, 16);
  // Rounded up so that n bands cover every pair; the last may be shorter. 100 pairs in 3 bands
  // split into 34, 34 and 32, with the upper bound below trimming the last.
  const std::size_t per_band = (pairs + n - 1) / n;
  core::run_bands(n, [&](std::size_t i) {
    const std::size_t first = std::min(pairs, i * per_band);
    rgba_to_i420_pairs(rgba, width, height, i420, first, std::min(pairs, first + per_band), 0, width);
  });
}

std::vector<std::uint8_t> i420_to_rgb(const I420View& pic) {
  const std::size_t w = pic.width, h = pic.height;
  std::vector<std::uint8_t> rgb(w * h * 3);
  // The vector rows work in whole groups of 8 or 16 pixels, so any other width goes through
  // row_scalar for the entire picture.
  const bool wide = w % 8 == 0 && h >= 2;
  const bool avx2 = wide && yuv::has_avx2();
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* y = pic.y + row * pic.y_stride;
    const std::uint8_t* u = pic.u + (row / 2) * pic.c_stride;
    const std::uint8_t* v = pic.v + (row / 2) * pic.c_stride;
    std::uint8_t* out = rgb.data() + row * w * 3;
    if (!wide) {
      yuv::row_scalar(y, u, v, out, w);
      continue;
    }
    std::size_t done = 0;
    if (avx2) {
      // AVX2 takes the whole groups of 16 and row_float8 the 8 pixels that may remain: a width of
      // 24 splits into 16 and 8. Without AVX2, done stays 0 and row_float8 converts the full row.
      done = w / 16 * 16;
      yuv::row_avx2(y, u, v, out, done);
    }
    if (done < w) yuv::row_float8(y + done, u + done / 2, v + done / 2, out + 3 * done, w - done);
  }
  return rgb;
}

}  // namespace zavc::codec
