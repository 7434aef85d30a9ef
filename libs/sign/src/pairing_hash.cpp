/*
 * Computes the hashes that tie a pairing together: the transcript of its payloads, the viewer's
 * commitment to a nonce, and the six-digit code derived from both keys and both nonces. Each hash
 * starts from its own label, so a digest of one kind can't stand in for another.
 */
#include "zavc/sign/pairing_hash.hpp"

#include <fmt/format.h>

#include <limits>

#include "zavc/sign/crypto_error.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::sign::crypto {

Digest32 transcript_hash(std::span<const ByteView> payloads) {
  auto h = Sha256::labelled(labels::transcript);
  for (ByteView p : payloads) {
    // The length prefixes keep payload boundaries apart; a payload past 4 GiB
    // (never sent) counts as the largest length.
    std::uint64_t n = std::min<std::uint64_t>(p.size(), std::numeric_limits<std::uint32_t>::max());
    // Big-endian length: "ab", "c" hashes as 00000002 ab 00000001 c, which differs from "a", "bc".
    const std::uint8_t len[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    h.update(ByteView(len, 4)).update(p);
  }
  return h.finish();
}

Digest32 transcript_hash(std::initializer_list<ByteView> payloads) {
  return transcript_hash(std::span<const ByteView>(payloads.begin(), payloads.size()));
}

Digest32 sas_commit(std::span<const std::uint8_t, 32> viewer_nonce, std::span<const std::uint8_t, 32> viewer_key,
                    std::span<const std::uint8_t, 32> host_key) {
  return Sha256::labelled(labels::sas_commit).update(viewer_nonce).update(viewer_key).update(host_key).finish();
}

Result<void> check_sas_commit(ByteView revealed_nonce, std::span<const std::uint8_t, 32> viewer_key,
                              std::span<const std::uint8_t, 32> host_key, ByteView m1_commitment) {
  auto nonce = to_array<32>(revealed_nonce);
  // A nonce that isn't 32 bytes is caught before the dereference and reported as the same
  // CommitMismatch as a wrong one.
  if (!nonce || !constant_time_equal(sas_commit(*nonce, viewer_key, host_key), m1_commitment)) {
    return std::unexpected(error(CryptoError::CommitMismatch));
  }
  return {};
}

std::uint32_t sas_code(std::span<const std::uint8_t, 16> intent_id, std::span<const std::uint8_t, 32> viewer_key,
                       std::span<const std::uint8_t, 32> host_key, std::span<const std::uint8_t, 32> viewer_nonce,
                       std::span<const std::uint8_t, 32> host_nonce) {
  Digest32 d = Sha256::labelled(labels::sas)
                   .update(intent_id)
                   .update(viewer_key)
                   .update(host_key)
                   .update(viewer_nonce)
                   .update(host_nonce)
                   .finish();
  std::uint64_t v = 0;
  // Reads the first 8 digest bytes as a big-endian number; 64 bits against a million codes leave
  // the modulo almost no bias.
  for (int i = 0; i < 8; ++i) v = (v << 8) | d[i];
  return static_cast<std::uint32_t>(v % 1'000'000);
}

std::string format_sas_code(std::uint32_t code) {
  // Leading zeros are kept: 12345 splits into 1, 23 and 45 and prints as "01 23 45".
  return fmt::format("{:02} {:02} {:02}", code / 10'000, code / 100 % 100, code % 100);
}

}  // namespace zavc::sign::crypto
