// Test signals for the audio tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace zavc::audio::testsig {

// n counts samples per channel, and the result is interleaved. start shifts the phase: sine(f,
// 500) followed by sine(f, 500, amp, 1, 500) equals one run of 1000.
inline std::vector<float> sine(double freq, std::size_t n, double amp = 0.3, std::size_t channels = 1,
                               std::size_t start = 0) {
  std::vector<float> out(n * channels);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * double(start + i) / 48000.0));
    for (std::size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

// A voice-like signal: a 150 Hz buzz with harmonics under a slow envelope.
inline std::vector<float> voiceish(std::size_t n, std::size_t start = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(start + i) / 48000.0;
    double v = 0;
    // Harmonics 150 to 1800 Hz, each weaker in proportion to its number.
    for (int h = 1; h <= 12; ++h) v += std::sin(2 * std::numbers::pi * 150.0 * h * t) / h;
    // Swings between 0 and 1 three times a second, so the signal has near-silent moments as well
    // as loud ones.
    const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t);
    out[i] = static_cast<float>(0.15 * env * v);
  }
  return out;
}

inline double rms(const float* x, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += double(x[i]) * double(x[i]);
  // An empty block counts as silence, which avoids 0 / 0.
  return n == 0 ? 0 : std::sqrt(s / double(n));
}

}  // namespace zavc::audio::testsig
