/*
 * Pins the small helpers of the self-test at their limits: text forms, rights masks, tone and
 * loudness thresholds, rounding and flag bits. The expected values are written out or worked out
 * here by the same formula, and no session or server is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "selftest/secrets.hpp"
#include "selftest/values.hpp"

namespace zavc::selftest {
namespace {

using namespace std::chrono_literals;

TEST(SelftestValues, HostRequestLineNamesTheIdOrTheKey) {
  // The ID is padded to nine digits and grouped by three, so 4820130 reads 004-820-130.
  EXPECT_EQ(host_request_line(4820130u, "ab", false, "12 34 56"),
            "[хост] запрос от 004-820-130 (Server), код 12 34 56");
  EXPECT_EQ(host_request_line(std::nullopt, "00ff", true, "01 02 03"),
            "[хост] запрос от ключ 00ff (Direct), код 01 02 03");
}

TEST(SelftestValues, OnlyExactlyOneSwitchesOn) {
  struct Case {
    const char* value;
    bool on;
  };
  // The null case stands for a variable that is not set, as getenv reports it.
  for (const Case& c : {Case{"1", true}, Case{"1 ", false}, Case{"true", false}, Case{"0", false}, Case{"", false},
                        Case{nullptr, false}}) {
    EXPECT_EQ(env_is_one(c.value), c.on) << (c.value ? c.value : "unset");
  }
}

TEST(SelftestValues, RightsMasks) {
  EXPECT_TRUE(files_only_rights(0x8));
  EXPECT_TRUE(files_only_rights(0x8 | 0x4));  // the clipboard bit is not compared
  // 0x9 has bit 0 set besides bit 3, and bit 0 is compared.
  EXPECT_FALSE(files_only_rights(0x9));
  EXPECT_FALSE(files_only_rights(0x0));
  EXPECT_TRUE(call_rights(0x18));
  EXPECT_FALSE(call_rights(0x19));
  EXPECT_EQ(hex_number(0x19), "0x19");
  EXPECT_EQ(hex_number(0x9), "0x9");
}

TEST(SelftestValues, TestBytesAreTheTopBitsOfTheProduct) {
  const auto b = test_bytes(700000);
  ASSERT_EQ(b.size(), 700000u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0x9E);
  // Twice 0x9E3779B1 overflows 32 bits and wraps to 0x3C6EF362, so the byte is 0x3C.
  EXPECT_EQ(b[2], static_cast<std::uint8_t>((2u * 0x9E3779B1u) >> 24));
  EXPECT_EQ(b[699999], static_cast<std::uint8_t>((699999u * 0x9E3779B1u) >> 24));
}

// The default length is one second at 48000 samples a second, so a tone of a whole number of hertz
// fits in whole cycles.
std::vector<float> tone(double freq, double amplitude, std::size_t n = 48000) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / 48000.0));
  }
  return out;
}

TEST(SelftestValues, ToneMargins) {
  EXPECT_EQ(tone_power({}, 440.0), 0.0);
  // Exactly 50 times is not more than 50 times.
  EXPECT_FALSE(dominates(50.0, 1.0, 50.0));
  EXPECT_TRUE(dominates(50.0001, 1.0, 50.0));
  // The comparison is strict, so silence does not dominate silence.
  EXPECT_FALSE(dominates(0.0, 0.0, 50.0));

  EXPECT_TRUE(host_hears_client(tone(880.0, 0.3)));
  EXPECT_FALSE(host_hears_client(tone(440.0, 0.3)));
  EXPECT_FALSE(host_hears_client(tone(660.0, 0.3)));
  // A host that recorded nothing heard nothing.
  EXPECT_FALSE(host_hears_client({}));
  // Equal 440 and 660 Hz compare 660 with 880.
  auto mix = tone(440.0, 0.2);
  auto other = tone(660.0, 0.2);
  auto high = tone(880.0, 0.3);
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += other[i] + high[i];
  // The 880 Hz part has amplitude 0.3 against 0.2 for the others. Power grows with the square,
  // about 0.09 against 0.04, so it wins.
  EXPECT_TRUE(host_hears_client(mix));
}

TEST(SelftestValues, LoudSamples) {
  std::vector<float> s(24001, 0.06f);
  // 24001 samples pass and 24000 do not, which fixes k_loud_needed at 24001.
  EXPECT_EQ(loud_samples(s), 24001u);
  EXPECT_GE(loud_samples(s), k_loud_needed);
  s.pop_back();
  EXPECT_LT(loud_samples(s), k_loud_needed);
  // 0.05 itself is not loud, and the sign does not matter, so -0.051 is the one that counts.
  EXPECT_EQ(loud_samples(std::vector<float>{0.05f, -0.05f, -0.051f}), 1u);
}

TEST(SelftestValues, OwnerMouseReturnRounding) {
  EXPECT_TRUE(control_back_too_early(1740ms));
  EXPECT_FALSE(control_back_too_early(1760ms));
  EXPECT_EQ(seconds_one_decimal(1760ms), "1.8");
  EXPECT_FALSE(control_back_too_early(2000ms));
  EXPECT_TRUE(control_back_too_early(1000ms));
}

TEST(SelftestValues, SessionInfoFlags) {
  wire::hm::SessionInfo raw;
  // Bits 0, 1, 3, 4, 6 and 7 are set. Bit 2 is clear, which is why `files` is expected to be
  // false.
  raw.flags = 0b1101'1011;
  raw.more_flags = 0b011;
  raw.monitor = 1;
  raw.monitors = {{1920, 1080, true, "a"}, {800, 600, false, "b"}};
  const HostInfo h = host_info(raw);
  EXPECT_TRUE(h.input && h.clipboard && h.chat && h.files2 && h.audio && h.text && h.v18 && h.v21);
  EXPECT_FALSE(h.files);
  EXPECT_EQ(h.current, 1);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // check.
  EXPECT_EQ(debug_form(h).rfind("HostInfo { input: true, clipboard: true, files: false,", 0), 0u) << debug_form(h);
}

TEST(SelftestValues, SealedMarker) {
  EXPECT_TRUE(looks_sealed(std::string("ZLDP1\nxyz")));
  // The line break belongs to the marker: these six bytes are enough, and the five without it are
  // not.
  EXPECT_TRUE(looks_sealed(std::string("ZLDP1\n")));
  EXPECT_FALSE(looks_sealed("ZLDP1"));
  EXPECT_FALSE(looks_sealed(std::string(32, '\0')));
}

}  // namespace
}  // namespace zavc::selftest
