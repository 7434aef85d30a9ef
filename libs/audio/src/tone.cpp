/*
 * Decides which of 440, 660 and 880 Hz is strongest in a block of 48 kHz samples. detect_tone()
 * measures the power at each frequency with goertzel_power() and lets strongest_tone() compare the
 * three as integer keys, so even a NaN power has a fixed place in the order.
 */
#include "zavc/audio/tone.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace zavc::audio {
namespace {

// IEEE-754 totalOrder as a signed integer key.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // Flipping all bits but the sign reverses the order of negatives, whose bit patterns grow with
  // magnitude: -0.0 becomes -1, just below +0.0 at 0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

double goertzel_power(std::span<const float> samples, double freq) {
  const double coef = 2.0 * std::cos(2.0 * std::numbers::pi * freq / 48000.0);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s = double(x) + coef * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = static_cast<double>(samples.size());
  // Dividing by n squared makes blocks of different length comparable. A sine of amplitude 0.3 at
  // `freq` gives about 0.3 * 0.3 / 4 = 0.0225.
  return (s1 * s1 + s2 * s2 - coef * s1 * s2) / (n * n);
}

double strongest_tone(double p440, double p660, double p880) {
  double best = 440.0;
  std::int64_t best_key = total_order_key(p440);
  for (auto [f, p] : {std::pair{660.0, p660}, std::pair{880.0, p880}}) {
    const std::int64_t key = total_order_key(p);
    // A tie goes to the higher frequency, so silence gives 880, the same answer as an empty block.
    if (!(best_key > key)) {
      best = f;
      best_key = key;
    }
  }
  return best;
}

double detect_tone(std::span<const float> samples) {
  if (samples.empty()) return 880.0;
  return strongest_tone(goertzel_power(samples, 440.0), goertzel_power(samples, 660.0), goertzel_power(samples, 880.0));
}

}  // namespace zavc::audio
