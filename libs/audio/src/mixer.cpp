/*
 * Sums one frame from each decoder into a stereo block, applies volume and limiting, and queues
 * blocks until the request can be met. The queue carries any surplus over to the next call.
 */
#include "zavc/audio/mixer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zavc::audio {

// Unchanged up to 0.8, then bent smoothly towards 1: an input of 1.0 gives about 0.952.
float soft_limit(float y) {
  const float a = std::fabs(y);
  if (a <= 0.8f) return y;
  const float shaped = 0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f);
  return y < 0 ? -shaped : shaped;
}

void mix_output(Mixer& mixer, std::span<float> out) {
  std::array<float, k_mix_block> mix;
  while (mixer.queue.size() < out.size()) {
    mix.fill(0.0f);
    for (const auto& shared : mixer.decoders) {
      // Held while the frame is read, since it is a view into the decoder's own buffer.
      std::lock_guard lock(shared->mutex);
      auto frame = shared->decoder.next_frame();
      if (!frame) continue;
      if (shared->decoder.voice()) {
        for (std::size_t i = 0; i < frame->size() && 2 * i + 1 < mix.size(); ++i) {
          mix[2 * i] += (*frame)[i];
          mix[2 * i + 1] += (*frame)[i];
        }
      } else {
        const std::size_t n = std::min(frame->size(), mix.size());
        for (std::size_t j = 0; j < n; ++j) mix[j] += (*frame)[j];
      }
    }
    for (float& x : mix) x = soft_limit(x * mixer.volume);
    mixer.queue.push(mix);
  }
  mixer.queue.pop(out);
}

}  // namespace zavc::audio
