// Proof of work for the rendezvous registration: SHA-256("zavc/v1/pow" 0
// challenge key nonce_be64) with at least `difficulty` leading zero bits.
// The node solves it, the server checks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace zavc::sign {

// Above this many bits the search fails at once.
inline constexpr std::uint32_t k_max_pow_bits = 40;

// The first nonce from 0 up that meets the difficulty; `cancel` set to true
// stops the search.
std::optional<std::uint64_t> solve_pow(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t, 32> key,
                                       std::uint32_t difficulty, const std::atomic<bool>* cancel = nullptr);
bool check_pow(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t, 32> key, std::uint32_t difficulty,
               std::uint64_t nonce);

}  // namespace zavc::sign
