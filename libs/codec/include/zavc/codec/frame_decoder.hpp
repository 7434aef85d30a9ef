// The viewer's frame decoding: H.264 (one OpenH264 decoder per frame
// stream) or JPEG frames to packed RGB24 pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::viewer {

struct DecodedFrame {
  std::vector<std::uint8_t> rgb;  // width × height × 3, rows packed
  std::size_t width = 0;
  std::size_t height = 0;
  bool h264 = false;
};

// What decode_frame needs of a received frame record.
struct FrameInput {
  std::span<const std::uint8_t> payload;
  bool h264 = false;
  bool key = false;
};

// Decoder state of one frame stream. The caller serialises decode_frame
// calls on one FrameDecoder (one mutex per stream).
class FrameDecoder {
 public:
  FrameDecoder();
  FrameDecoder(FrameDecoder&&) noexcept;
  FrameDecoder& operator=(FrameDecoder&&) noexcept;
  ~FrameDecoder();

  bool has_decoder() const;
  bool needs_key_frame() const;

  struct H264;

 private:
  friend Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder&, const FrameInput&);
  std::unique_ptr<H264> decoder_;
  bool needs_key_frame_ = false;
};

// A picture, nothing to show (not an error), or an error with a Russian text.
Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder& state, const FrameInput& frame);

}  // namespace zavc::viewer
