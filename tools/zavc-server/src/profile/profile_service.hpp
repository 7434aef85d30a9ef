// The server's profile feature ("profile/1"): a device sets its own profile
// (the owner is the session's registered device, never a field of the
// request), anyone registered fetches up to 8 profiles by ID or searches by
// nickname prefix or by ID. Device keys come from the rendezvous registry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "profile/profile_store.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::server::profile {

inline constexpr std::size_t k_max_get_ids = 8;
// Keeps a reply of full profiles well inside one 16 KiB frame.
inline constexpr std::size_t k_max_search_results = 8;

enum class ProfileError : std::uint8_t { TooManyIds, Database };

// The registry's device key of an ID; none for an unknown ID.
using KeyOf = std::function<std::optional<std::array<std::uint8_t, 32>>(std::uint32_t)>;

class ProfileService {
 public:
  // clock: the times of updated_at_unix; the system clock when null.
  static Result<std::shared_ptr<ProfileService>> open(std::unique_ptr<ProfileStore> store,
                                                      core::Clock* clock = nullptr);

  proto::ProfileSetResult set(std::uint32_t owner, const proto::ProfileSetRequest& req, const KeyOf& key_of);
  // Profiles in the order asked, each ID once; a registered device without a
  // profile comes back with its key and empty texts; unknown IDs are left
  // out. The picture travels only with `single` and one ID.
  Result<proto::Profiles> get(const proto::ProfileGetRequest& req, const KeyOf& key_of);
  // "@prefix" or a bare prefix: discoverable nicknames; a device ID in any
  // typed form: that device, as get gives it.
  Result<proto::Profiles> search(std::string_view query, const KeyOf& key_of);

  // The reply to a ProfileSet, ProfileGet or ProfileSearch of the registered
  // device self_id; refusals are Error replies.
  proto::RdvServerMsg answer(std::uint32_t self_id, const proto::RdvClientMsg& req, const KeyOf& key_of);

  ProfileStore& store() { return *store_; }

 private:
  ProfileService(std::unique_ptr<ProfileStore> store, core::Clock* clock) : store_(std::move(store)), clock_(clock) {}
  Result<std::optional<proto::Profile>> profile_of(std::uint32_t id, bool with_avatar, const KeyOf& key_of);

  std::unique_ptr<ProfileStore> store_;
  core::Clock* clock_;
  // One profile change at a time: the nickname check and the write belong together.
  std::mutex set_mutex_;
};

}  // namespace zavc::server::profile
