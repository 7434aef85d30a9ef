// Rates: a bucket that lets `burst` requests pass at once and then one per
// interval, and a bounded table of them by key. Times come from the caller,
// so tests move a manual clock instead of waiting.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>

#include "zavc/core/clock.hpp"

namespace zavc::core {

class TokenBucket {
 public:
  TokenBucket(std::size_t burst, Duration every) : burst_(std::max<std::size_t>(burst, 1)), every_(every) {}

  // Zero when one request may pass now (and counts it); else how long
  // until one may.
  Duration take(SteadyTime now) {
    // The time at which the bucket would be full again if nothing more came.
    const SteadyTime due = std::max(due_, now);
    const Duration room = every_ * static_cast<long>(burst_ - 1);
    if (due - now > room) return due - now - room;
    due_ = due + every_;
    return Duration::zero();
  }
  // Nothing taken is still counted: the bucket may be forgotten.
  bool full(SteadyTime now) const { return due_ <= now; }
  SteadyTime due() const { return due_; }

 private:
  std::size_t burst_;
  Duration every_;
  SteadyTime due_{};
};

// One bucket per key, at most `cap` of them: full buckets are forgotten
// first, then those nearest to full, so a flood of new keys never grows
// the table and only ever frees the keys that asked least.
template <class Key>
class RateTable {
 public:
  RateTable(std::size_t burst, Duration every, std::size_t cap)
      : burst_(burst), every_(every), cap_(std::max<std::size_t>(cap, 1)) {}

  Duration take(const Key& key, SteadyTime now) {
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
      if (buckets_.size() >= cap_) make_room(now);
      it = buckets_.emplace(key, TokenBucket(burst_, every_)).first;
    }
    return it->second.take(now);
  }
  std::size_t size() const { return buckets_.size(); }

 private:
  void make_room(SteadyTime now) {
    std::erase_if(buckets_, [now](const auto& kv) { return kv.second.full(now); });
    if (buckets_.size() < cap_) return;
    auto nearest = std::min_element(buckets_.begin(), buckets_.end(),
                                    [](const auto& a, const auto& b) { return a.second.due() < b.second.due(); });
    buckets_.erase(nearest);
  }

  std::size_t burst_;
  Duration every_;
  std::size_t cap_;
  std::map<Key, TokenBucket> buckets_;
};

}  // namespace zavc::core
