// The screen stream's H.264 encoder: RGBA pictures in, Annex B frames out,
// a key frame first and after every size change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::codec {

struct EncoderSettings {
  std::uint32_t bitrate = 0;  // bits per second
  float max_fps = 30;
  std::uint8_t max_qp = 51;  // 0..51
  // Slices per picture; 0: one per processor this process may run on, at
  // most 4. At most 8 and at most one per macroblock row.
  std::uint32_t slices = 0;
  // Encoder threads; 0: one per slice. Never more than the slices, nor 4.
  std::uint32_t threads = 0;
};

inline constexpr std::uint32_t k_max_slices = 8;
inline constexpr std::uint32_t k_max_threads = 4;

// The slices a picture of this height gets with these settings, and the
// threads that code them.
std::uint32_t slice_count(const EncoderSettings& settings, std::uint32_t height);
std::uint32_t thread_count(const EncoderSettings& settings, std::uint32_t height);

struct EncodedH264 {
  std::vector<std::uint8_t> data;  // empty when the encoder skipped the picture
  bool key = false;
  // Every macroblock was left as it was: the picture changed nothing.
  bool unchanged = false;
  // The coarsest quantiser its slices were coded at; -1 when unknown.
  int qp = -1;
};

// A part of a picture, in pixels.
struct PictureArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureArea&) const = default;
};

// The most macroblocks a patch picture carries: 384 bytes each
// uncompressed, so about 48 KB, a 160 × 160 area. A larger change costs
// less through the encoder.
inline constexpr std::size_t k_max_patch_macroblocks = 128;

// Limits on the pictures the encoder takes.
inline constexpr std::uint32_t k_min_side = 16;
inline constexpr std::uint32_t k_max_width = 3840;
inline constexpr std::uint32_t k_max_height = 2160;

class H264Encoder {
 public:
  static Result<H264Encoder> create(const EncoderSettings& settings);
  H264Encoder(H264Encoder&&) noexcept;
  H264Encoder& operator=(H264Encoder&&) noexcept;
  ~H264Encoder();

  // rgba: exactly 4 × width × height bytes, red, green, blue, alpha.
  Result<EncodedH264> encode(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
  // The next encoded picture is an IDR picture.
  void force_key_frame();
  // A picture that shows the last encoded one again, written without the
  // encoder; empty data when the stream allows none (no picture yet, a key
  // frame asked for). Encoded pictures that follow decode as before.
  EncodedH264 repeat();
  // The last encoded picture with the macroblocks that these areas touch
  // taken from rgba exactly (uncompressed), written without the encoder:
  // what a small change costs is then what it changed. The stream's
  // reference stays the last encoded picture, so the areas must hold
  // everything that changed since that picture. Empty data when the stream
  // allows none (as for repeat), when the size is not the last encoded
  // picture's, or when the areas touch more than k_max_patch_macroblocks;
  // otherwise repeat() gives this picture until the next encode. qp is 0:
  // the areas are exact.
  EncodedH264 patch(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    std::span<const PictureArea> areas);
  // The quantiser the encoder goes down to: a picture at it is as good as
  // the encoder makes it.
  int best_qp() const;

  std::uint64_t frames_in() const;
  std::uint64_t frames_out() const;

  struct Impl;

 private:
  explicit H264Encoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavc::codec
