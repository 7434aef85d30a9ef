// The messenger's profile requests on the server session ("profile/1") and
// the fetch pass that keeps the profile cache's cards and pictures fresh.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::messenger {

namespace social {

// Saves the own profile as given; the status is the caller's to judge.
core::Task<Result<proto::ProfileSetResult>> profile_set(const NetPort& net, proto::ProfileSetRequest request);
// One device's profile with its picture; none when the server has none.
core::Task<Result<std::optional<proto::Profile>>> profile_get(const NetPort& net, std::uint32_t id);
// Profiles found by a nickname ("@prefix") or an ID; the text is trimmed.
core::Task<Result<std::vector<proto::Profile>>> send_request(const NetPort& net, std::string_view text);

}  // namespace social

namespace profiles {

// Device IDs a fetch pass is asking for, so two passes at the same time
// never ask for the same ID. Shared by every pass on one cache.
class InFlight {
 public:
  // Takes the IDs not taken yet and returns them.
  std::vector<std::uint32_t> take(std::span<const std::uint32_t> ids);
  void release(std::span<const std::uint32_t> ids);
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::uint32_t> ids_;
};

// Batch requests carry at most this many IDs.
inline constexpr std::size_t k_fetch_chunk = 8;

struct RefreshDeps {
  const NetPort& net;
  ProfileCache& cache;
  InFlight& in_flight;
  const core::Clock& clock;
};

// One fetch pass over ids with the given maximum card age: asks for the due
// ones in chunks, stores their cards (an empty card for an ID without a
// profile), downloads pictures that are missing or changed into avatars/,
// saves profiles.json and calls the change hook once. A failed request
// abandons the pass without touching the cache.
core::Task<void> refresh_cards(std::uint64_t max_age_ms, RefreshDeps deps, std::vector<std::uint32_t> ids);

// The own profile as the server has it (asked with its picture): the picture
// goes to avatars/me.jpg (deleted when there is none; a picture that is not
// the one named is not written), and Mine takes the six fields. Saves and
// calls the change hook only when Mine changed; true then. Blocking.
bool take_own_profile(ProfileCache& cache, const proto::Profile& profile);

}  // namespace profiles
}  // namespace zavc::messenger
