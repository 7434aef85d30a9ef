// Area-averaging downscaler: weights per axis, one vertical and one
// horizontal pass per output row, bands of rows on up to four threads.
#include "zavc/codec/scale.hpp"

#include <algorithm>
#include <cmath>

#include "zavc/core/bands.hpp"

namespace zavc::codec::scale {
namespace {

constexpr std::size_t k_max_bands = 4;

bool picture_bytes(std::size_t w, std::size_t h, std::size_t& out) {
  std::size_t px = 0;
  return !__builtin_mul_overflow(w, h, &px) && !__builtin_mul_overflow(px, std::size_t{4}, &out);
}

struct Band {
  std::span<std::uint8_t> out;  // whole output rows of this band
  std::size_t first_row = 0;
};

// Built for AVX2 and for the baseline; the loader picks one per processor.
// Both give the same bytes: the arithmetic is integer.
__attribute__((target_clones("avx2", "default"))) void resize_chunk(const Band& band, const AxisWeights& horiz,
                                                                    const AxisWeights& vert,
                                                                    std::span<const std::uint8_t> src,
                                                                    std::size_t src_w, std::size_t out_w) {
  // The vertical weights of a row add up to 256, so a column's sum is at
  // most 256 × 255 and fits 16 bits, which halves the work of this pass.
  std::vector<std::uint16_t> acc(4 * src_w);
  const std::size_t src_stride = 4 * src_w;
  const std::size_t out_stride = 4 * out_w;
  const std::size_t rows = band.out.size() / out_stride;
  for (std::size_t local = 0; local < rows; ++local) {
    const AxisEntry& ve = vert[band.first_row + local];
    std::fill(acc.begin(), acc.end(), std::uint16_t{0});
    std::uint16_t* __restrict a = acc.data();
    for (std::size_t k = 0; k < ve.weights.size(); ++k) {
      const auto wv = static_cast<std::uint16_t>(ve.weights[k]);
      if (wv == 0) continue;
      const std::uint8_t* __restrict row = src.data() + (ve.start + k) * src_stride;
      for (std::size_t i = 0; i < src_stride; ++i) a[i] = static_cast<std::uint16_t>(a[i] + wv * row[i]);
    }
    std::uint8_t* dst = band.out.data() + local * out_stride;
    for (std::size_t x = 0; x < out_w; ++x) {
      const AxisEntry& he = horiz[x];
      std::uint32_t total[4] = {0, 0, 0, 0};
      const std::uint16_t* p = a + 4 * he.start;
      for (std::size_t k = 0; k < he.weights.size(); ++k) {
        const std::uint32_t wh = he.weights[k];
        for (int ch = 0; ch < 4; ++ch) total[ch] += wh * p[4 * k + ch];
      }
      for (int ch = 0; ch < 4; ++ch)
        dst[4 * x + ch] = static_cast<std::uint8_t>(std::min(255u, (total[ch] + 32768) >> 16));
    }
  }
}

}  // namespace

AxisWeights coverage_weights(std::size_t source_len, std::size_t output_len) {
  AxisWeights table(output_len);
  if (output_len == 0) return table;
  const double s = static_cast<double>(source_len);
  const double scale = s / static_cast<double>(output_len);
  for (std::size_t d = 0; d < output_len; ++d) {
    const double x0 = static_cast<double>(d) * scale;
    const double x1 = std::min(static_cast<double>(d + 1) * scale, s);
    const auto start = static_cast<std::size_t>(std::floor(x0));
    auto end = static_cast<std::size_t>(std::ceil(x1));
    end = std::max(start + 1, std::min(end, source_len));
    const double span = std::max(x1 - x0, 2.220446049250313e-16);
    AxisEntry& e = table[d];
    e.start = start;
    e.weights.reserve(end - start);
    std::uint32_t sum = 0;
    for (std::size_t j = start; j < end; ++j) {
      const double jd = static_cast<double>(j);
      const double cover = std::max(0.0, std::min(x1, jd + 1) - std::max(x0, jd));
      const double w = std::floor(cover / span * 256.0 + 0.5);
      const auto wu = w <= 0 ? 0u : static_cast<std::uint32_t>(w);
      e.weights.push_back(wu);
      sum += wu;
    }
    // The largest weight (the last of equals) takes up the rounding
    // difference. On strong shrinks many weights round up together and one
    // weight cannot absorb it all: the next largest give up the rest, so the
    // sum is always 256 and the picture keeps its brightness.
    std::int64_t excess = static_cast<std::int64_t>(sum) - 256;
    while (excess != 0) {
      std::size_t big = 0;
      for (std::size_t k = 1; k < e.weights.size(); ++k)
        if (e.weights[k] >= e.weights[big]) big = k;
      const std::int64_t fixed = static_cast<std::int64_t>(e.weights[big]) - excess;
      if (fixed >= 0) {
        e.weights[big] = static_cast<std::uint32_t>(fixed);
        break;
      }
      excess -= e.weights[big];
      e.weights[big] = 0;
    }
  }
  return table;
}

std::size_t band_count() { return std::min<std::size_t>(core::usable_cpus(), k_max_bands); }

Result<std::vector<std::uint8_t>> resize_bands(std::span<const std::uint8_t> src, std::size_t src_w, std::size_t src_h,
                                               std::size_t dst_w, std::size_t dst_h, std::size_t max_bands) {
  std::size_t need = 0;
  if (!picture_bytes(src_w, src_h, need) || src.size() != need) return fail("длина картинки не совпадает с размером");
  if (dst_w == 0 || dst_h == 0 || (dst_w == src_w && dst_h == src_h))
    return std::vector<std::uint8_t>(src.begin(), src.end());

  const std::size_t out_w = std::min(dst_w, src_w);
  const std::size_t out_h = std::min(dst_h, src_h);
  const AxisWeights horiz = coverage_weights(src_w, out_w);
  const AxisWeights vert = coverage_weights(src_h, out_h);
  std::vector<std::uint8_t> out(4 * out_w * out_h);

  const std::size_t n = std::max<std::size_t>(1, max_bands);
  const std::size_t rows_per_band = (out_h + n - 1) / n;
  const std::size_t out_stride = 4 * out_w;
  std::vector<Band> bands;
  for (std::size_t row = 0; row < out_h; row += rows_per_band) {
    const std::size_t rows = std::min(rows_per_band, out_h - row);
    bands.push_back(Band{std::span(out).subspan(row * out_stride, rows * out_stride), row});
  }

  core::run_bands(bands.size(), [&](std::size_t i) { resize_chunk(bands[i], horiz, vert, src, src_w, out_w); });
  return out;
}

Result<std::vector<std::uint8_t>> resize(std::span<const std::uint8_t> src, std::size_t src_w, std::size_t src_h,
                                         std::size_t dst_w, std::size_t dst_h) {
  return resize_bands(src, src_w, src_h, dst_w, dst_h, band_count());
}

}  // namespace zavc::codec::scale
