// Output mixer: one 20 ms frame from each decoder, summed, scaled by the
// volume, soft-limited, and served in blocks of any size.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "zavc/audio/fifo.hpp"
#include "zavc/audio/opus.hpp"

namespace zavc::audio {

// A decoder shared between the task that pushes packets and the player.
struct SharedDecoder {
  explicit SharedDecoder(Decoder d) : decoder(std::move(d)) {}
  std::mutex mutex;
  Decoder decoder;
};

struct Mixer {
  std::vector<std::shared_ptr<SharedDecoder>> decoders;  // mixed in this order
  SampleFifo queue{7680};                                // interleaved stereo, mixed but not handed out
  float volume = 1.0f;
};

inline constexpr std::size_t k_mix_block = 2 * k_frame;  // 20 ms of stereo

// Linear up to ±0.8, then a tanh knee that never passes ±1.
float soft_limit(float y);

// Fills all of out (interleaved stereo); silence when no decoder has anything.
void mix_output(Mixer& mixer, std::span<float> out);

}  // namespace zavc::audio
