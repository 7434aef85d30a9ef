// TurboJPEG behind the wire's JPEG wrappers.
#include "zavc/wire/jpeg.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace zavc::wire {
namespace {

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct TjBufDeleter {
  void operator()(unsigned char* p) const { tjFree(p); }
};

std::string tj_text(void* handle) { return tjGetErrorStr2(handle); }

JpegChroma chroma_of(int subsamp) {
  switch (subsamp) {
    case TJSAMP_444:
      return JpegChroma::S444;
    case TJSAMP_422:
      return JpegChroma::S422;
    case TJSAMP_420:
      return JpegChroma::S420;
    case TJSAMP_GRAY:
      return JpegChroma::Gray;
    case TJSAMP_440:
      return JpegChroma::S440;
    case TJSAMP_411:
      return JpegChroma::S411;
    default:
      return JpegChroma::Other;
  }
}

Result<JpegHeader> header_with(void* handle, std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() > ULONG_MAX) return fail("JPEG слишком длинный");
  int w = 0, h = 0, subsamp = -1, colorspace = -1;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsamp,
                          &colorspace) != 0)
    return fail(Error("JPEG не распакован", Error(tj_text(handle))));
  if (w <= 0 || h <= 0) return fail("JPEG без размеров");
  return JpegHeader{static_cast<std::size_t>(w), static_cast<std::size_t>(h), chroma_of(subsamp)};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                              std::uint16_t height, std::uint8_t quality) {
  std::vector<std::uint8_t> out;
  const std::size_t reserve = std::size_t{width} * height / 6;
  const std::size_t need = std::size_t{width} * height * 4;
  if (rgba.size() < need) return fail(fmt::format("JPEG не сжат: пикселей меньше, чем {}×{}", width, height));
  if (width == 0 || height == 0) return fail(fmt::format("JPEG не сжат: пустой размер {}×{}", width, height));
  const int q = quality == 0 ? 1 : std::min<int>(quality, 100);
  const int subsamp = q < 90 ? TJSAMP_420 : TJSAMP_444;
  TjHandle handle(tjInitCompress());
  if (!handle) return fail(Error("JPEG не сжат", Error(tj_text(nullptr))));
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc =
      tjCompress2(handle.get(), rgba.data(), width, width * 4, height, TJPF_RGBX, &buf, &size, subsamp, q, 0);
  std::unique_ptr<unsigned char, TjBufDeleter> owned(buf);
  if (rc != 0) return fail(Error("JPEG не сжат", Error(tj_text(handle.get()))));
  try {
    out.reserve(std::max(reserve, static_cast<std::size_t>(size)));
    out.assign(buf, buf + size);
  } catch (const std::bad_alloc&) {
    return fail("JPEG не сжат: не хватило памяти");
  }
  return out;
}

Result<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(Error("JPEG не распакован", Error(tj_text(nullptr))));
  return header_with(handle.get(), jpeg);
}

Result<DecodedJpeg> decode_jpeg(std::span<const std::uint8_t> jpeg) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(Error("JPEG не распакован", Error(tj_text(nullptr))));
  ZAVC_ASSIGN_OR_RETURN(const JpegHeader header, header_with(handle.get(), jpeg));
  if (header.width > k_jpeg_max_side || header.height > k_jpeg_max_side)
    return fail(fmt::format("JPEG больше {0}×{0}: {1}×{2}", k_jpeg_max_side, header.width, header.height));
  DecodedJpeg out;
  out.width = header.width;
  out.height = header.height;
  const std::size_t need = header.width * header.height * 3;
  try {
    out.rgb.assign(need, 0);
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("JPEG не распакован: не хватило памяти на {}×{}", header.width, header.height));
  }
  // Damaged data stops the decoder at its first warning instead of yielding a grey picture.
  if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.rgb.data(),
                    static_cast<int>(header.width), 0, static_cast<int>(header.height), TJPF_RGB,
                    TJFLAG_STOPONWARNING) != 0)
    return fail(Error("JPEG не распакован", Error(tj_text(handle.get()))));
  if (out.width == 0 || out.height == 0) return fail("JPEG без размеров");
  if (out.rgb.size() < need) return fail("JPEG короче заявленного");
  out.rgb.resize(need);
  return out;
}

}  // namespace zavc::wire
