// The H.264 engines behind FrameDecoder and the conversion of their
// pictures to RGB32.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zavc/codec/frame_decoder.hpp"

struct SwsContext;

namespace zavc::viewer {

using Outcome = Result<std::optional<DecodedFrame>>;

struct FrameDecoder::H264 {
  virtual ~H264() = default;
  virtual H264Engine engine() const = 0;
  // One access unit in, at most one picture out; any failure sets needs_key.
  virtual Outcome decode(std::span<const std::uint8_t> payload, bool& needs_key) = 0;
};

Result<std::unique_ptr<FrameDecoder::H264>> open_libavcodec();
Result<std::unique_ptr<FrameDecoder::H264>> open_openh264();

// What a decoder preferring libavcodec opens first: open_libavcodec, or in
// tests one that fails, to show OpenH264 taking over.
using EngineOpener = Result<std::unique_ptr<FrameDecoder::H264>> (*)();
EngineOpener& libavcodec_opener();

// A picture side outside what the encoder ever sends: refused before any
// picture buffer is sized.
Result<void> check_picture_size(long width, long height);

// "кадр H.264 не распакован: …", with the key frame flag raised.
Error h264_failure(bool& needs_key, std::string_view cause);
Outcome h264_error(bool& needs_key, std::string_view cause);

// Planar 8-bit 4:2:0 pictures to RGB32 words, straight into the picture
// handed out, in bands of rows on up to four threads; the scaler contexts
// are kept for the next picture of the size.
class Rgb32Converter {
 public:
  Rgb32Converter() = default;
  Rgb32Converter(const Rgb32Converter&) = delete;
  Rgb32Converter& operator=(const Rgb32Converter&) = delete;
  ~Rgb32Converter();

  // planes and strides: Y, U, V; full_range for a JPEG-range stream.
  Result<Rgb32Pixels> convert(const std::uint8_t* const planes[3], const int strides[3], int width, int height,
                              bool full_range);
  // The same into `out`, exactly width × height words; nothing past it is written.
  Result<void> convert_into(const std::uint8_t* const planes[3], const int strides[3], int width, int height,
                            bool full_range, std::span<std::uint32_t> out);

  // Bands converted side by side at most.
  static constexpr std::size_t k_max_bands = 4;

 private:
  std::vector<SwsContext*> sws_;  // one per band of rows
  Rgb32Pixels scratch_;           // widths off libswscale's block grid
};

}  // namespace zavc::viewer
