/*
 * Finds and checks a nonce whose SHA-256, taken over label, challenge, key and nonce, starts with
 * enough zero bits. Solver and checker share pow_prefix and pow_ok, so they can't disagree on the
 * hashed bytes.
 */
#include "zavc/sign/pow.hpp"

#include <array>

#include "zavc/sign/pairing_hash.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::sign {
namespace {

// Counts from the top bit of the first byte: 00 1f gives 8 + 3 = 11, and an all-zero digest gives
// 256.
int leading_zero_bits(const Digest32& d) {
  int n = 0;
  for (auto b : d) {
    if (b == 0) {
      n += 8;
      continue;
    }
    for (int bit = 7; bit >= 0 && !(b >> bit & 1); --bit) ++n;
    break;
  }
  return n;
}

crypto::Sha256 pow_prefix(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t, 32> key) {
  auto h = crypto::Sha256::labelled(labels::pow);
  h.update(challenge);
  h.update(std::span<const std::uint8_t>(key));
  return h;
}

bool pow_ok(const crypto::Sha256& prefix, std::uint64_t nonce, std::uint32_t difficulty) {
  std::array<std::uint8_t, 8> be{};
  for (int i = 0; i < 8; ++i) be[i] = static_cast<std::uint8_t>(nonce >> (56 - 8 * i));
  // finish() uses up the state, so each nonce works on a copy and the prefix is hashed only once.
  auto h = prefix;
  h.update(be);
  return static_cast<std::uint32_t>(leading_zero_bits(h.finish())) >= difficulty;
}

}  // namespace

bool check_pow(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t, 32> key, std::uint32_t difficulty,
               std::uint64_t nonce) {
  return pow_ok(pow_prefix(challenge, key), nonce, difficulty);
}

std::optional<std::uint64_t> solve_pow(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t, 32> key,
                                       std::uint32_t difficulty, const std::atomic<bool>* cancel) {
  if (difficulty > k_max_pow_bits) return std::nullopt;
  auto prefix = pow_prefix(challenge, key);
  for (std::uint64_t n = 0; n != UINT64_MAX; ++n) {
    // Polled at n = 0 and then every 4096 nonces; a cancelled search returns nullopt, just like
    // too high a difficulty.
    if ((n & 0xFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    if (pow_ok(prefix, n, difficulty)) return n;
  }
  return std::nullopt;
}

}  // namespace zavc::sign
