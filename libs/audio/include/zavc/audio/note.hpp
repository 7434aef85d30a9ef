// Voice notes: mono Opus packets each preceded by a big-endian 16-bit
// length, plus a 48-point loudness outline and the duration.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zavc/audio/opus.hpp"
#include "zavc/core/error.hpp"

namespace zavc::audio::note {

inline constexpr std::uint32_t k_max_ms = 180'000;  // 3 minutes
inline constexpr std::uint64_t k_max_frames = k_max_ms / 20;
// decode_note stops here: the 3-minute limit plus 10 s for packets longer than 20 ms.
inline constexpr std::size_t k_max_decoded = (k_max_ms + 10'000) / 1000 * k_rate;

struct EncodedNote {
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, 48> waveform{};
  std::uint32_t duration_ms = 0;
};

class NoteEncoder {
 public:
  static Result<NoteEncoder> create();
  // Mono 48 kHz samples of any length; ignored once the note is full.
  void push(std::span<const float> samples);
  EncodedNote finish() &&;

  std::uint64_t frames() const { return frames_; }
  bool full() const { return frames_ >= k_max_frames; }

 private:
  NoteEncoder() = default;
  std::vector<float> pending_;
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> data_;
  std::vector<float> levels_;
  OpusEncoderPtr enc_;
  std::uint64_t frames_ = 0;
};

// The waveform bytes from per-frame RMS levels.
std::array<std::uint8_t, 48> waveform(std::span<const float> levels);

// Mono 48 kHz samples of a note stream; a cut-off last record is ignored.
// Notes come from peers, so the total is capped at k_max_decoded samples and
// an empty record conceals 20 ms only.
Result<std::vector<float>> decode_note(std::span<const std::uint8_t> data);

}  // namespace zavc::audio::note
