/*
 * Pins the transcript hash, the commitment and the check code to fixed answers, so a change in
 * byte layout or argument order fails here. The tests share the constants below and show that
 * swapped keys, swapped nonces and shifted payload boundaries each give another result.
 */
#include <gtest/gtest.h>

#include "hex.hpp"
#include "zavc/sign/crypto_error.hpp"
#include "zavc/sign/pairing_hash.hpp"
#include "zavc/sign/primitives.hpp"

using namespace zavc::sign;
using namespace zavc::sign::crypto;
using namespace zavc::sign::test;

namespace {
// Each run of counting bytes covers a different range (0x20 to 0x3f, 0x40 to 0x5f and so on), so
// two swapped arguments cannot hash alike by chance of equal input.
const auto k_intent = counting<16>(0x00);
const auto k_viewer_key = counting<32>(0x20);
const auto k_host_key = counting<32>(0x40);
const auto k_viewer_nonce = counting<32>(0x60);
const auto k_host_nonce = counting<32>(0x80);
}  // namespace

TEST(Transcript, KnownAnswers) {
  // SHA-256 of "zavc/v1/transcript", 0, then 00 00 00 00.
  EXPECT_EQ(hex(transcript_hash({""})), "c3d8353b69d3b99804edcd63a911c4459d6dafc96212b47a7b483521a524992e");
  // The explicit 23 is 18 label bytes, one zero and a four-byte length; without it the string
  // would end at the first zero.
  EXPECT_EQ(hex(transcript_hash({""})), hex(sha256(std::string("zavc/v1/transcript\0\0\0\0\0", 23))));
  std::string m1 = "M1 payload", m2 = "\x08\x01", m3;
  EXPECT_EQ(hex(transcript_hash({m1, m2, m3})), "3668b34f398542d5d9b1a208fddef291ca57d1fe2369ae106d45f13076f68551");
}

TEST(Transcript, LengthPrefixesSeparatePayloads) {
  // Both sides join to the same bytes, so only the length prefixes tell them apart.
  EXPECT_NE(transcript_hash({"", "ab"}), transcript_hash({"ab", ""}));
  EXPECT_NE(transcript_hash({"abc", "de"}), transcript_hash({"ab", "cde"}));
  EXPECT_NE(transcript_hash({"abcde"}), transcript_hash({"abc", "de"}));
  // The span form is the same function.
  ByteView parts[] = {"abc", "de"};
  EXPECT_EQ(transcript_hash(parts), transcript_hash({"abc", "de"}));
}

TEST(Commitment, KnownAnswerAndKeyOrder) {
  EXPECT_EQ(hex(sas_commit(k_viewer_nonce, k_viewer_key, k_host_key)),
            "ceb39e7ab04249f8eb34c43cc1ab65362074b583087c88d09f0af37694e6ac62");
  EXPECT_NE(sas_commit(k_viewer_nonce, k_viewer_key, k_host_key), sas_commit(k_viewer_nonce, k_host_key, k_viewer_key));
}

TEST(Commitment, HostCheckOfTheRevealedNonce) {
  auto commit = sas_commit(k_viewer_nonce, k_viewer_key, k_host_key);
  EXPECT_TRUE(check_sas_commit(k_viewer_nonce, k_viewer_key, k_host_key, commit));
  std::string nonce = to_string(k_viewer_nonce);
  // Wrong lengths are reported as the same CommitMismatch as wrong values, not as a separate
  // length error.
  struct Case {
    const char* what;
    std::string nonce, commitment;
  } cases[] = {
      {"another nonce", to_string(k_host_nonce), to_string(commit)},
      {"31-byte nonce", nonce.substr(0, 31), to_string(commit)},
      {"33-byte nonce", nonce + "x", to_string(commit)},
      {"short commitment", nonce, to_string(commit).substr(0, 31)},
      {"keys swapped", nonce, to_string(sas_commit(k_viewer_nonce, k_host_key, k_viewer_key))},
  };
  for (const auto& c : cases) {
    auto r = check_sas_commit(c.nonce, k_viewer_key, k_host_key, c.commitment);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().is(CryptoError::CommitMismatch)) << c.what;
  }
}

TEST(CheckCode, KnownAnswerAndKeyOrder) {
  EXPECT_EQ(sas_code(k_intent, k_viewer_key, k_host_key, k_viewer_nonce, k_host_nonce), 846470u);
  EXPECT_EQ(sas_code(k_intent, k_host_key, k_viewer_key, k_viewer_nonce, k_host_nonce), 921822u);
  // Swapping the nonces must change the code as well, so both sides have to pass the viewer's
  // first.
  EXPECT_NE(sas_code(k_intent, k_viewer_key, k_host_key, k_host_nonce, k_viewer_nonce), 846470u);
}

// 4093 is padded to 004093, then split into pairs as 00 40 93.
TEST(CheckCode, ShownAsThreeZeroPaddedGroups) {
  struct Case {
    std::uint32_t code;
    const char* shown;
  } cases[] = {{4093, "00 40 93"}, {0, "00 00 00"},     {846470, "84 64 70"}, {999999, "99 99 99"},
               {50, "00 00 50"},   {99999, "09 99 99"}, {100000, "10 00 00"}};
  for (const auto& c : cases) EXPECT_EQ(format_sas_code(c.code), c.shown);
}
