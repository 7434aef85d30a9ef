/*
 * Checks the tone detector in three layers: the choice among 440, 660 and 880 Hz for a whole
 * block, the power measured at one frequency, and the rule that ranks three powers. Empty and
 * silent blocks come out as 880, in line with the ranking rule for equal powers.
 */
#include <gtest/gtest.h>

#include <limits>

#include "signals.hpp"
#include "zavc/audio/tone.hpp"

using namespace zavc::audio;

TEST(Tone, DetectsTheTestTones) {
  EXPECT_EQ(detect_tone({}), 880.0);
  EXPECT_EQ(detect_tone(std::vector<float>(4800, 0.0f)), 880.0);
  for (double f : {440.0, 660.0, 880.0}) EXPECT_EQ(detect_tone(testsig::sine(f, 48000)), f);
  // A short noisy block still names the strongest tone.
  auto mix = testsig::sine(660, 4800, 0.3);
  const auto weak = testsig::sine(440, 4800, 0.1);
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += weak[i];
  EXPECT_EQ(detect_tone(mix), 660.0);
}

TEST(Tone, GoertzelPower) {
  // A single impulse has the same power 1 at every frequency.
  const float impulse[] = {1.0f};
  EXPECT_DOUBLE_EQ(goertzel_power(impulse, 440), 1.0);
  // A full-scale-0.3 sine: power about (0.3/2)².
  EXPECT_NEAR(goertzel_power(testsig::sine(440, 48000), 440), 0.0225, 1e-4);
  EXPECT_LT(goertzel_power(testsig::sine(440, 48000), 880), 1e-6);
}

TEST(Tone, TiesGoToTheHigherToneInTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double p440, p660, p880, want;
  };
  // Total order gives even odd values a rank: -nan lies below -inf, -0.0 below 0.0, and nan above
  // inf. Hence {1, inf, nan} yields 880 and {-0.0, 0.0, -0.0} yields 660.
  for (const Case& c :
       {Case{1, 1, 0.5, 660}, Case{1, 1, 1, 880}, Case{2, 1, 1, 440}, Case{0, 0, 0, 880}, Case{-0.0, 0.0, -0.0, 660},
        Case{nan, 1, 1, 440}, Case{-nan, 1, -inf, 660}, Case{1, inf, nan, 880}}) {
    EXPECT_EQ(strongest_tone(c.p440, c.p660, c.p880), c.want) << c.p440 << " " << c.p660 << " " << c.p880;
  }
}
