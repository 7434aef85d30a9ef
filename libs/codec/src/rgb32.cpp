// I420 → RGB32 through libswscale, shared by both H.264 engines.
#include <fmt/format.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "h264_decoders.hpp"

namespace zavc::viewer {

Rgb32Converter::~Rgb32Converter() { sws_freeContext(sws_); }

Result<Rgb32Pixels> Rgb32Converter::convert(const std::uint8_t* const planes[3], const int strides[3], int width,
                                            int height, bool full_range) {
  // Same size in and out: libswscale takes its unscaled YUV → RGB path.
  const AVPixelFormat in = full_range ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  sws_ = sws_getCachedContext(sws_, width, height, in, width, height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                              nullptr);
  if (sws_ == nullptr) return fail(fmt::format("перевод кадра {}×{} в RGB не начат", width, height));
  // Words 0xAARRGGBB in host order; alpha comes out as 255 from a picture without it.
  Rgb32Pixels out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  const int dst_strides[4] = {width * 4, 0, 0, 0};
  const std::uint8_t* src[4] = {planes[0], planes[1], planes[2], nullptr};
  const int src_strides[4] = {strides[0], strides[1], strides[2], 0};
  const int rows = sws_scale(sws_, src, src_strides, 0, height, dst, dst_strides);
  if (rows != height) return fail(fmt::format("перевод кадра {}×{} в RGB сорвался", width, height));
  return out;
}

}  // namespace zavc::viewer
