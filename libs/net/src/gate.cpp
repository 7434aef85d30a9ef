// The admission gate's list operations.
#include "zavc/net/gate.hpp"

#include <algorithm>

#include "zavc/sign/bytes.hpp"

namespace zavc::net::gate {

namespace {

bool same(const std::array<std::uint8_t, 32>& a, const std::array<std::uint8_t, 32>& b) {
  return sign::constant_time_equal(a, b);
}

}  // namespace

std::size_t Gate::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Gate::purge_locked(core::SteadyTime now) {
  // An entry is live strictly before its expiry.
  std::erase_if(entries_, [now](const Entry& e) { return e.expires <= now; });
}

void admit(Gate& gate, const Key32& viewer_key, const Token& token, std::uint64_t rights) {
  std::lock_guard lock(gate.mutex_);
  auto now = gate.clock_->now();
  gate.purge_locked(now);
  gate.entries_.push_back(Entry{token, viewer_key, rights, now + k_admission_time});
}

std::optional<std::uint64_t> take(Gate& gate, const Key32& viewer_key, const Token& token) {
  std::lock_guard lock(gate.mutex_);
  gate.purge_locked(gate.clock_->now());
  for (auto it = gate.entries_.begin(); it != gate.entries_.end(); ++it) {
    if (same(it->token, token) && same(it->viewer_key, viewer_key)) {
      auto rights = it->rights;
      gate.entries_.erase(it);
      return rights;
    }
  }
  return std::nullopt;
}

void revoke_key(Gate& gate, const Key32& viewer_key) {
  std::lock_guard lock(gate.mutex_);
  std::erase_if(gate.entries_, [&](const Entry& e) { return same(e.viewer_key, viewer_key); });
}

}  // namespace zavc::net::gate
