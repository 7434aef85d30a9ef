// The viewer's frame decoding: H.264 (libavcodec, or OpenH264 when
// libavcodec does not open) or JPEG frames to RGB32 pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::viewer {

// Leaves new elements unset: the decoder writes every pixel, and zeroing
// 8 MB per 1080p picture first costs a tenth of the decode.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Rgb32Pixels = std::vector<std::uint32_t, UninitAllocator<std::uint32_t>>;

struct DecodedFrame {
  // width × height words 0xffRRGGBB, rows packed: the layout of
  // QImage::Format_RGB32, so the window takes the words as they are.
  Rgb32Pixels rgb32;
  std::size_t width = 0;
  std::size_t height = 0;
  bool h264 = false;
  // The picture shown just before, again (a keep-alive of a still screen):
  // nothing new to draw.
  bool same = false;
};

// What decode_frame needs of a received frame record.
struct FrameInput {
  std::span<const std::uint8_t> payload;
  bool h264 = false;
  bool key = false;
};

enum class H264Engine : std::uint8_t { libavcodec, openh264 };

// Decoder state of one frame stream. The caller serialises decode_frame
// calls on one FrameDecoder (one mutex per stream).
class FrameDecoder {
 public:
  // H.264 goes to `preferred`; OpenH264 takes over when libavcodec does not open.
  explicit FrameDecoder(H264Engine preferred = H264Engine::libavcodec);
  FrameDecoder(FrameDecoder&&) noexcept;
  FrameDecoder& operator=(FrameDecoder&&) noexcept;
  ~FrameDecoder();

  bool has_decoder() const;
  bool needs_key_frame() const;
  // The engine of the live H.264 decoder; none without one.
  std::optional<H264Engine> engine() const;

  struct H264;
  struct Shown;

 private:
  friend Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder&, const FrameInput&);
  std::unique_ptr<H264> decoder_;
  std::unique_ptr<Shown> shown_;
  H264Engine preferred_ = H264Engine::libavcodec;
  bool needs_key_frame_ = false;
};

// A picture, nothing to show (not an error), or an error with a Russian text.
Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder& state, const FrameInput& frame);

}  // namespace zavc::viewer
