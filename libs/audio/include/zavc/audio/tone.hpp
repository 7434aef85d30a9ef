// Test-tone detection: Goertzel power of one frequency, and which of the
// test tones 440, 660 and 880 Hz is strongest.
#pragma once

#include <span>

namespace zavc::audio {

// Normalised power of `freq` Hz in 48 kHz samples.
double goertzel_power(std::span<const float> samples, double freq);

// 440.0, 660.0 or 880.0; ties go to the higher frequency.
double detect_tone(std::span<const float> samples);

// The choice behind detect_tone: powers compared by the IEEE-754 total
// order, a tie going to the later (higher) frequency.
double strongest_tone(double p440, double p660, double p880);

}  // namespace zavc::audio
