// The hashes of pairing: the transcript each message carries over the ones
// before it, the viewer's commitment to its nonce, and the 6-digit check code
// both people compare. Every hash starts with a label and one zero byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"

namespace zavc::sign {

namespace labels {
inline constexpr std::string_view transcript = "zavc/v1/transcript";
inline constexpr std::string_view sas_commit = "zavc/v1/sas-commit";
inline constexpr std::string_view sas = "zavc/v1/sas";
inline constexpr std::string_view mail_seal = "zavc/v1/mail-seal";
inline constexpr std::string_view pow = "zavc/v1/pow";
}  // namespace labels

namespace crypto {

// SHA-256 over the label, then each payload as a big-endian 32-bit length
// and its bytes. Pairing passes the M1; M1, M2; or M1, M2, M3 payloads.
Digest32 transcript_hash(std::span<const ByteView> payloads);
Digest32 transcript_hash(std::initializer_list<ByteView> payloads);

// SHA-256 over the label, the viewer nonce, the viewer key and the host key.
Digest32 sas_commit(std::span<const std::uint8_t, 32> viewer_nonce, std::span<const std::uint8_t, 32> viewer_key,
                    std::span<const std::uint8_t, 32> host_key);

// The host's check of M3: the revealed nonce must be 32 bytes and its
// commitment equal to the one M1 carried (compared in constant time);
// otherwise CommitMismatch.
Result<void> check_sas_commit(ByteView revealed_nonce, std::span<const std::uint8_t, 32> viewer_key,
                              std::span<const std::uint8_t, 32> host_key, ByteView m1_commitment);

// The check code, below 1,000,000: the first 8 bytes of SHA-256 over the
// label and the five values, read big-endian, modulo 1,000,000.
std::uint32_t sas_code(std::span<const std::uint8_t, 16> intent_id, std::span<const std::uint8_t, 32> viewer_key,
                       std::span<const std::uint8_t, 32> host_key, std::span<const std::uint8_t, 32> viewer_nonce,
                       std::span<const std::uint8_t, 32> host_nonce);

// The shown form: three zero-padded groups, "00 40 93" for 4093.
std::string format_sas_code(std::uint32_t code);

}  // namespace crypto
}  // namespace zavc::sign
