// The profile cache: the own profile and the fetched profiles of other
// devices, mirrored in profiles.json, with the avatar files beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::core {
class Clock;
}
namespace zavc::proto {
class Profile;
}

namespace zavc::messenger::profiles {

struct Mine {
  std::string nick;
  std::string name;
  std::string bio;
  bool discoverable = false;
  std::string avatar;  // lower-case hex SHA-256 of the own picture; empty without one
  bool staff = false;
  bool operator==(const Mine&) const = default;
};

struct Card {
  std::uint32_t id = 0;
  std::string nick;
  std::string name;
  std::string bio;
  bool staff = false;
  std::string avatar;            // lower-case hex SHA-256; empty without a picture
  std::uint64_t fetched_ms = 0;  // last full fetch; 0 = never
  bool operator==(const Card&) const = default;
};

// The content of profiles.json.
struct Disk {
  Mine mine;
  std::vector<Card> cards;
};

using Cards = std::map<std::uint32_t, Card>;

// Shared by the UI thread and the runtime's tasks. When both locks are
// needed the mine lock is taken first; neither is held across I/O.
class ProfileCache {
 public:
  ProfileCache(std::filesystem::path folder, std::function<void()> change_hook, Mine mine, Cards cards);

  const std::filesystem::path& folder() const { return folder_; }
  // Set when a damaged file could not be moved aside: no save may replace it.
  void block_writes() { write_blocked_.store(true); }
  bool writes_blocked() const { return write_blocked_.load(); }
  // Posts a refresh of the messenger screens; called after a change was saved.
  void notify_changed() const;

  // Runs fn(Mine&) / fn(Cards&) under the matching lock.
  template <class F>
  decltype(auto) with_mine(F&& fn) {
    std::lock_guard lock(mine_mutex_);
    return fn(mine_);
  }
  template <class F>
  decltype(auto) with_cards(F&& fn) {
    std::lock_guard lock(cards_mutex_);
    return fn(cards_);
  }
  template <class F>
  decltype(auto) with_mine(F&& fn) const {
    std::lock_guard lock(mine_mutex_);
    return fn(static_cast<const Mine&>(mine_));
  }
  template <class F>
  decltype(auto) with_cards(F&& fn) const {
    std::lock_guard lock(cards_mutex_);
    return fn(static_cast<const Cards&>(cards_));
  }

  // Both under their locks, mine first.
  Disk snapshot() const;

 private:
  std::filesystem::path folder_;
  std::function<void()> change_hook_;
  std::atomic<bool> write_blocked_{false};
  mutable std::mutex mine_mutex_;
  Mine mine_;
  mutable std::mutex cards_mutex_;
  Cards cards_;
};

// Maximum card ages of the profile refreshes: most of them, and the people
// of the conversation open on screen.
inline constexpr std::uint64_t k_card_max_age_ms = 600'000;
inline constexpr std::uint64_t k_open_chat_card_max_age_ms = 30'000;

// Reads profiles.json in folder. A missing file gives an empty cache; a file
// that cannot be read or parsed is moved to the first free
// "profiles.json.broken[.N]" (logged) so that the next save does not
// destroy it; when it cannot be moved, saves are refused instead.
std::shared_ptr<ProfileCache> load(const std::filesystem::path& folder, std::function<void()> change_hook);

// The cards as profiles.json holds them now, for readers beside the cache's
// owner (the contacts page): the file is never moved or written, and a
// missing or damaged one gives no cards. Blocking.
Cards read_cards(const std::filesystem::path& folder);

Mine mine(const ProfileCache& cache);
std::optional<Card> card(const ProfileCache& cache, std::uint32_t id);

// Stores server profiles as cards with fetched_ms 0, so the next refresh
// fetches them in full. Does not save.
void store_cards(ProfileCache& cache, std::span<const proto::Profile> profiles);

// Writes profiles.json atomically; a failure, or a cache whose damaged file
// stays in place, is logged ("профили не сохранены") and otherwise ignored.
void save(const ProfileCache& cache);

// avatars/<id>.jpg in folder, or avatars/me.jpg without an ID.
std::filesystem::path avatar_path(const std::filesystem::path& folder, std::optional<std::uint32_t> id);

// "482 913 053" for a valid device ID, the plain number otherwise.
std::string format_id(std::uint32_t id);

// The avatar colour of a device, 0 to 359, the same in every list: the ID
// times 0x9e3779b1 kept to 32 bits (spreading neighbouring IDs apart), then
// modulo 360.
int avatar_hue(std::uint32_t id);

// A card is due for a fresh fetch when there is none, or when it is older
// than max_age_ms (a card exactly that old is still fresh). now_ms before
// 1970 counts as 0.
bool is_due(const std::optional<Card>& card, std::int64_t now_ms, std::uint64_t max_age_ms);
// The due IDs among ids, ascending and without duplicates, by clock's time.
std::vector<std::uint32_t> due_ids(const ProfileCache& cache, std::span<const std::uint32_t> ids,
                                   std::uint64_t max_age_ms, const core::Clock& clock);

// The file form: compact JSON, keys in field order.
Result<std::string> encode_disk(const Disk& disk);
Result<Disk> decode_disk(std::string_view text);

}  // namespace zavc::messenger::profiles
