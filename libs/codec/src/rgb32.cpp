// I420 → RGB32 through libswscale, shared by both H.264 engines.
#include <fmt/format.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>

#include "zavc/core/bands.hpp"
#include "h264_decoders.hpp"
#include "zavc/codec/scale.hpp"

namespace zavc::viewer {

Rgb32Converter::~Rgb32Converter() {
  for (SwsContext* s : sws_) sws_freeContext(s);
}

Result<Rgb32Pixels> Rgb32Converter::convert(const std::uint8_t* const planes[3], const int strides[3], int width,
                                            int height, bool full_range) {
  Rgb32Pixels out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  ZAVC_TRY(convert_into(planes, strides, width, height, full_range, out));
  return out;
}

Result<void> Rgb32Converter::convert_into(const std::uint8_t* const planes[3], const int strides[3], int width,
                                          int height, bool full_range, std::span<std::uint32_t> out) {
  if (width < 1 || height < 1 || out.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return fail(fmt::format("перевод кадра {}×{} в RGB не начат", width, height));
  // Bands of even rows, each its own picture to libswscale: a chroma row
  // belongs to one band, so the bytes are those of one whole conversion.
  // An odd height stays whole (libswscale takes another path for it).
  constexpr int k_min_band_rows = 64;
  int n = 1;
  if (height % 2 == 0)
    n = std::clamp(std::min(static_cast<int>(codec::scale::band_count()), height / k_min_band_rows), 1,
                   static_cast<int>(k_max_bands));
  const int per_band = ((height + n - 1) / n + 1) & ~1;
  n = (height + per_band - 1) / per_band;
  while (sws_.size() > static_cast<std::size_t>(n)) {
    sws_freeContext(sws_.back());
    sws_.pop_back();
  }
  sws_.resize(static_cast<std::size_t>(n), nullptr);
  // Same size in and out: libswscale takes its unscaled YUV → RGB path.
  const AVPixelFormat in = full_range ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  for (int i = 0; i < n; ++i) {
    const int rows = std::min(per_band, height - i * per_band);
    sws_[i] = sws_getCachedContext(sws_[i], width, rows, in, width, rows, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    if (sws_[i] == nullptr) return fail(fmt::format("перевод кадра {}×{} в RGB не начат", width, height));
  }
  // libswscale's vector converter writes whole blocks of pixels per row (16
  // with SSSE3): a row off that grid gets pixels past its end, past the
  // picture on the last row. Such widths go through a scratch picture with
  // room for whole blocks, then are copied row by row. A block never
  // exceeds 64 pixels.
  constexpr int k_block = 64;
  const bool direct = width % k_block == 0;
  const int stride = direct ? width : (width + k_block - 1) / k_block * k_block;
  if (direct)
    scratch_ = Rgb32Pixels();
  else
    scratch_.resize(static_cast<std::size_t>(stride) * (static_cast<std::size_t>(height) + 1));
  std::uint32_t* const base = direct ? out.data() : scratch_.data();
  // Words 0xAARRGGBB in host order; alpha comes out as 255 from a picture without it.
  std::array<bool, k_max_bands> done{};
  core::run_bands(static_cast<std::size_t>(n), [&](std::size_t i) {
    const int first = static_cast<int>(i) * per_band;
    const int rows = std::min(per_band, height - first);
    std::uint32_t* const band = base + static_cast<std::size_t>(first) * stride;
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(band), nullptr, nullptr, nullptr};
    const int dst_strides[4] = {stride * 4, 0, 0, 0};
    const std::uint8_t* src[4] = {planes[0] + static_cast<std::ptrdiff_t>(first) * strides[0],
                                  planes[1] + static_cast<std::ptrdiff_t>(first / 2) * strides[1],
                                  planes[2] + static_cast<std::ptrdiff_t>(first / 2) * strides[2], nullptr};
    const int src_strides[4] = {strides[0], strides[1], strides[2], 0};
    done[i] = sws_scale(sws_[i], src, src_strides, 0, rows, dst, dst_strides) == rows;
    if (direct || !done[i]) return;
    for (int r = 0; r < rows; ++r)
      std::memcpy(out.data() + static_cast<std::size_t>(first + r) * width, band + static_cast<std::size_t>(r) * stride,
                  static_cast<std::size_t>(width) * 4);
  });
  if (!std::all_of(done.begin(), done.begin() + n, [](bool d) { return d; }))
    return fail(fmt::format("перевод кадра {}×{} в RGB сорвался", width, height));
  return {};
}

}  // namespace zavc::viewer
