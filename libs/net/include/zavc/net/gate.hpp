// The admission gate: the host's short-lived promises that a viewer key may
// open one session with a given token and rights. Pairing admits, the
// session start takes (once), ending a viewer's sessions revokes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "zavc/core/clock.hpp"

namespace zavc::net::gate {

using Key32 = std::array<std::uint8_t, 32>;
using Token = std::array<std::uint8_t, 32>;

// Rights bits of an admission (stored and handed back unchanged).
inline constexpr std::uint64_t k_right_view = 1u << 0;
inline constexpr std::uint64_t k_right_input = 1u << 1;
inline constexpr std::uint64_t k_right_clipboard = 1u << 2;
inline constexpr std::uint64_t k_right_files = 1u << 3;
inline constexpr std::uint64_t k_right_call_only = 1u << 4;

inline constexpr auto k_admission_time = std::chrono::seconds(60);

struct Entry {
  Token token{};
  Key32 viewer_key{};
  std::uint64_t rights = 0;
  core::SteadyTime expires{};
};

// One per network node. Every operation holds the lock only for the list work.
class Gate {
 public:
  explicit Gate(core::Clock& clock = core::system_clock()) : clock_(&clock) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Live and expired entries not yet purged (tests).
  std::size_t size() const;

 private:
  friend void admit(Gate&, const Key32&, const Token&, std::uint64_t);
  friend std::optional<std::uint64_t> take(Gate&, const Key32&, const Token&);
  friend void revoke_key(Gate&, const Key32&);
  void purge_locked(core::SteadyTime now);

  core::Clock* clock_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Admits the key with this token and rights for 60 seconds.
void admit(Gate& gate, const Key32& viewer_key, const Token& token, std::uint64_t rights);
// The rights of the first live entry with this token and key, which is
// removed; nothing for an unknown, expired, used or foreign token.
std::optional<std::uint64_t> take(Gate& gate, const Key32& viewer_key, const Token& token);
// Removes every entry of the key, live or expired.
void revoke_key(Gate& gate, const Key32& viewer_key);

}  // namespace zavc::net::gate
