// Call audio: Opus packets with a kind byte and a 16-bit sequence number,
// and a jitter-buffered decoder that conceals lost packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zavc/core/error.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace zavc::audio {

inline constexpr int k_rate = 48000;
inline constexpr std::size_t k_frame = 960;  // 20 ms per channel
inline constexpr std::uint8_t k_kind_computer = 1;
inline constexpr std::uint8_t k_kind_voice = 2;
inline constexpr std::size_t k_max_opus_packet = 1200;
inline constexpr std::size_t k_header = 3;  // kind, big-endian seq

struct OpusEncoderDeleter {
  void operator()(OpusEncoder* e) const;
};
struct OpusDecoderDeleter {
  void operator()(OpusDecoder* d) const;
};
using OpusEncoderPtr = std::unique_ptr<OpusEncoder, OpusEncoderDeleter>;
using OpusDecoderPtr = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

class Encoder {
 public:
  // voice: mono VoIP settings; otherwise stereo computer sound.
  static Result<Encoder> create(bool voice);
  // Appends samples (interleaved for computer sound) and returns one packet
  // per whole frame, header included, in sequence order.
  std::vector<std::vector<std::uint8_t>> encode_frame(std::span<const float> samples);

  bool voice() const { return voice_; }

 private:
  Encoder() = default;
  std::vector<float> pending_;
  std::vector<std::uint8_t> packet_;
  OpusEncoderPtr enc_;
  std::uint8_t channels_ = 1;
  std::uint16_t seq_ = 0;
  bool voice_ = true;
};

class Decoder {
 public:
  static constexpr std::size_t k_prebuffer = 3;
  static constexpr std::size_t k_max_buffered = 10;
  // Packets kept between playouts at most; beyond it the oldest go at once.
  static constexpr std::size_t k_push_cap = 50;

  static Result<Decoder> create(bool voice);
  // payload: the packet without its 3-byte header.
  void push_packet(std::uint16_t seq, std::span<const std::uint8_t> payload);
  // One 20 ms frame (960 × channels samples), or nothing: still buffering,
  // or the frame failed. The view lives until the next call.
  std::optional<std::span<const float>> next_frame();

  bool voice() const { return voice_; }
  std::uint8_t channels() const { return channels_; }
  std::uint64_t dropped() const { return dropped_; }
  std::uint64_t concealed() const { return concealed_; }
  std::size_t buffered() const { return buffer_.size(); }
  bool playing() const { return next_.has_value(); }

 private:
  Decoder() = default;
  std::optional<std::span<const float>> decode(const std::vector<std::uint8_t>* data, bool fec);
  std::optional<std::uint64_t> next_;
  std::optional<std::uint64_t> highest_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> buffer_;
  std::uint64_t dropped_ = 0;
  std::uint64_t concealed_ = 0;
  std::vector<float> out_;
  OpusDecoderPtr dec_;
  std::uint8_t channels_ = 1;
  bool voice_ = true;
};

// Error for a failed libopus call, named after the call.
Error opus_error(std::string_view what, std::string_view call, int code);

}  // namespace zavc::audio
