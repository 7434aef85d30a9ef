// The profile cache and profiles.json.
#include "zavc/messenger/profiles.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <utility>

#include "zavc/core/clock.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::messenger::profiles {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Holds the user's own profile and other people's cards in memory and mirrors them to a JSON file.
// load turns the file into a ProfileCache, save writes a snapshot back, and both go through the
// Disk structure with decode_disk and encode_disk. A file that cannot be read is moved aside, or,
// if that fails, writing is blocked so that it survives. The remaining functions give picture
// paths, display forms and the age test that decides which cards to fetch again.
constexpr std::string_view k_target = "zavc_app::messenger::profiles";
constexpr std::string_view k_file = "profiles.json";

std::string lower_hex(std::string_view bytes) { return hex::encode(bytes); }

// An absent key reads as an empty string, while an error from the JSON getter is passed on.
Result<std::string> opt_string(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(auto v, json::get_opt_string(obj, key));
  return v.value_or(std::string());
}

Result<bool> opt_bool(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(auto v, json::get_opt_bool(obj, key));
  return v.value_or(false);
}

Result<Mine> decode_mine(const Json& obj) {
  if (!obj.is_object()) return fail("поле «mine»: ожидался объект");
  Mine m;
  // These four keys must be present. The avatar hash and staff flag below are optional and default
  // to empty and false.
  ZAVC_ASSIGN_OR_RETURN(m.nick, json::get_string(obj, "nick"));
  ZAVC_ASSIGN_OR_RETURN(m.name, json::get_string(obj, "name"));
  ZAVC_ASSIGN_OR_RETURN(m.bio, json::get_string(obj, "bio"));
  ZAVC_ASSIGN_OR_RETURN(m.discoverable, json::get_bool(obj, "discoverable"));
  ZAVC_ASSIGN_OR_RETURN(m.avatar, opt_string(obj, "avatar"));
  ZAVC_ASSIGN_OR_RETURN(m.staff, opt_bool(obj, "staff"));
  return m;
}

Result<Card> decode_card(const Json& obj) {
  if (!obj.is_object()) return fail("карточка: ожидался объект");
  Card c;
  ZAVC_ASSIGN_OR_RETURN(const std::uint64_t id, json::get_u64(obj, "id"));
  // Checked before narrowing: 4294967296 would otherwise turn into ID 0 and take another card's
  // place.
  if (id > std::numeric_limits<std::uint32_t>::max()) return fail("поле «id»: число больше 32 бит");
  c.id = static_cast<std::uint32_t>(id);
  ZAVC_ASSIGN_OR_RETURN(c.nick, opt_string(obj, "nick"));
  ZAVC_ASSIGN_OR_RETURN(c.name, opt_string(obj, "name"));
  ZAVC_ASSIGN_OR_RETURN(c.bio, opt_string(obj, "bio"));
  ZAVC_ASSIGN_OR_RETURN(c.staff, opt_bool(obj, "staff"));
  ZAVC_ASSIGN_OR_RETURN(c.avatar, opt_string(obj, "avatar"));
  ZAVC_ASSIGN_OR_RETURN(auto fetched, json::get_opt_u64(obj, "fetched_ms"));
  // A card without a fetch time gets 0, which makes it look very old and so due for a refresh.
  c.fetched_ms = fetched.value_or(0);
  return c;
}

}  // namespace

ProfileCache::ProfileCache(fs::path folder, std::function<void()> change_hook, Mine mine, Cards cards)
    : folder_(std::move(folder)),
      change_hook_(std::move(change_hook)),
      mine_(std::move(mine)),
      cards_(std::move(cards)) {}

void ProfileCache::notify_changed() const {
  // The hook is optional; an empty std::function would throw if called.
  if (change_hook_) change_hook_();
}

Disk ProfileCache::snapshot() const {
  Disk d;
  // Both locks are held to the end, so the profile and cards belong to one moment. Code that needs
  // both must take them in this order, mine before cards, or two threads can deadlock.
  std::lock_guard mine_lock(mine_mutex_);
  d.mine = mine_;
  std::lock_guard cards_lock(cards_mutex_);
  d.cards.reserve(cards_.size());
  for (const auto& [id, c] : cards_) d.cards.push_back(c);
  return d;
}

Result<Disk> decode_disk(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("не UTF-8");
  ZAVC_ASSIGN_OR_RETURN(const Json doc, json::parse_strict(text));
  if (!doc.is_object()) return fail("ожидался объект");
  Disk disk;
  if (auto it = doc.find("mine"); it != doc.end()) {
    ZAVC_ASSIGN_OR_RETURN(disk.mine, decode_mine(*it));
  }
  if (auto it = doc.find("cards"); it != doc.end()) {
    if (!it->is_array()) return fail("поле «cards»: ожидался массив");
    disk.cards.reserve(it->size());
    for (const Json& c : *it) {
      // One bad card fails the whole document, so load never continues with part of a file and
      // then saves over the rest.
      ZAVC_ASSIGN_OR_RETURN(Card card, decode_card(c));
      disk.cards.push_back(std::move(card));
    }
  }
  return disk;
}

Result<std::string> encode_disk(const Disk& disk) {
  Json mine = Json::object();
  mine["nick"] = disk.mine.nick;
  mine["name"] = disk.mine.name;
  mine["bio"] = disk.mine.bio;
  mine["discoverable"] = disk.mine.discoverable;
  mine["avatar"] = disk.mine.avatar;
  mine["staff"] = disk.mine.staff;
  Json cards = Json::array();
  for (const Card& c : disk.cards) {
    Json j = Json::object();
    j["id"] = c.id;
    j["nick"] = c.nick;
    j["name"] = c.name;
    j["bio"] = c.bio;
    j["staff"] = c.staff;
    j["avatar"] = c.avatar;
    j["fetched_ms"] = c.fetched_ms;
    cards.push_back(std::move(j));
  }
  Json doc = Json::object();
  doc["mine"] = std::move(mine);
  doc["cards"] = std::move(cards);
  // An exception from the dump becomes an ordinary error, which save logs instead of letting it
  // escape.
  try {
    return json::dump(doc);
  } catch (const std::exception&) {
    return fail("профили: текст не в UTF-8");
  }
}

std::shared_ptr<ProfileCache> load(const fs::path& folder, std::function<void()> change_hook) {
  const fs::path path = folder / k_file;
  Disk disk;
  bool blocked = false;
  struct stat st {};
  // Only ENOENT counts as a missing file and gives an empty cache without a warning. lstat does
  // not follow links, so a dangling link counts as present and goes through the read below.
  const bool missing = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  if (!missing) {
    auto bytes = core::read_file(path);
    auto parsed = bytes ? decode_disk(*bytes) : Result<Disk>(std::unexpected(bytes.error()));
    if (parsed) {
      disk = std::move(*parsed);
    } else {
      // Kept instead of being replaced by the next save.
      ZLOG_WARN(k_target, "профили не прочитаны — файл отложен", log::kv("error", parsed.error().full()));
      blocked = !store::set_aside(path);
    }
  }
  Cards cards;
  for (Card& c : disk.cards) {
    const std::uint32_t id = c.id;
    cards.insert_or_assign(id, std::move(c));  // a later duplicate wins
  }
  auto cache = std::make_shared<ProfileCache>(folder, std::move(change_hook), std::move(disk.mine), std::move(cards));
  // Set before the cache is handed out, so no caller can save over the file that could not be
  // moved.
  if (blocked) cache->block_writes();
  return cache;
}

Cards read_cards(const fs::path& folder) {
  Cards cards;
  auto bytes = core::read_file(folder / k_file);
  // Unlike load, this has no side effects: a missing or damaged file gives an empty map and stays
  // where it is.
  if (!bytes) return cards;
  auto disk = decode_disk(*bytes);
  if (!disk) return cards;
  for (Card& c : disk->cards) {
    const std::uint32_t id = c.id;
    cards.insert_or_assign(id, std::move(c));  // a later duplicate wins, as on load
  }
  return cards;
}

Mine mine(const ProfileCache& cache) {
  // Returns a copy, so the caller can keep it while the cache changes.
  return cache.with_mine([](const Mine& m) { return m; });
}

std::optional<Card> card(const ProfileCache& cache, std::uint32_t id) {
  return cache.with_cards([id](const Cards& cards) -> std::optional<Card> {
    auto it = cards.find(id);
    if (it == cards.end()) return std::nullopt;
    return it->second;
  });
}

void store_cards(ProfileCache& cache, std::span<const proto::Profile> profiles) {
  cache.with_cards([&](Cards& cards) {
    for (const proto::Profile& p : profiles) {
      Card c;
      c.id = p.device_id();
      c.nick = p.nick();
      c.name = p.name();
      c.bio = p.bio();
      c.staff = p.staff();
      c.avatar = lower_hex(p.avatar_sha256());
      // Zero marks the card as not yet fetched in full, so the next refresh treats it as due and
      // then looks at the picture too.
      c.fetched_ms = 0;
      // Replaces the whole card, including any earlier fetch time.
      cards.insert_or_assign(c.id, std::move(c));
    }
  });
}

void save(const ProfileCache& cache) {
  if (cache.writes_blocked()) {
    ZLOG_WARN(k_target, "профили не сохранены", log::kv("error", "повреждённый файл не удалось отложить"));
    return;
  }
  // Works on a copy, so encoding and disk writes run without holding the cache's locks.
  const Disk disk = cache.snapshot();
  (void)core::create_private_dir(cache.folder());
  auto bytes = encode_disk(disk);
  // An encoding error takes the same path as a write error, and in that case the file is not
  // touched.
  auto written =
      bytes ? core::write_file_atomic(cache.folder() / k_file, *bytes) : Result<void>(std::unexpected(bytes.error()));
  if (!written) ZLOG_WARN(k_target, "профили не сохранены");
}

fs::path avatar_path(const fs::path& folder, std::optional<std::uint32_t> id) {
  const fs::path dir = folder / "avatars";
  // No ID means the user's own picture; ID 42 gives avatars/42.jpg.
  if (!id) return dir / "me.jpg";
  return dir / fmt::format("{}.jpg", *id);
}

std::string format_id(std::uint32_t id) {
  auto checked = sign::device_id::check(id);
  // A number that is not a valid device ID is shown as plain digits.
  if (!checked) return fmt::format("{}", id);
  return sign::device_id::spaced(*checked);
}

// Gives each ID a fixed hue from 0 to 359. The unsigned product wraps at 32 bits by design of the
// type: ID 1 gives 2654435761, and modulo 360 that is 241.
int avatar_hue(std::uint32_t id) { return static_cast<int>(static_cast<std::uint32_t>(id * 0x9e3779b1u) % 360u); }

namespace {
bool older_than(std::uint64_t fetched_ms, std::int64_t now_ms, std::uint64_t max_age_ms) {
  const std::uint64_t now = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  // A fetch time ahead of the clock counts as age 0 instead of wrapping. The limit itself is not
  // yet too old: with now 5000 and a maximum of 2000, a card from 3000 is kept and one from 2999
  // is due.
  return (now > fetched_ms ? now - fetched_ms : 0) > max_age_ms;
}
}  // namespace

bool is_due(const std::optional<Card>& card, std::int64_t now_ms, std::uint64_t max_age_ms) {
  // An absent card is due whatever the age limit.
  return !card || older_than(card->fetched_ms, now_ms, max_age_ms);
}

std::vector<std::uint32_t> due_ids(const ProfileCache& cache, std::span<const std::uint32_t> ids,
                                   std::uint64_t max_age_ms, const core::Clock& clock) {
  // Read once, so all IDs are judged against the same moment.
  const std::int64_t now = clock.unix_ms();
  std::vector<std::uint32_t> due = cache.with_cards([&](const Cards& cards) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t id : ids) {
      auto it = cards.find(id);
      if (it == cards.end() || older_than(it->second.fetched_ms, now, max_age_ms)) out.push_back(id);
    }
    return out;
  });
  // Sorting is needed by unique, and refresh_cards later runs a binary search over the result: 7,
  // 3, 7 becomes 3, 7.
  std::sort(due.begin(), due.end());
  due.erase(std::unique(due.begin(), due.end()), due.end());
  return due;
}

}  // namespace zavc::messenger::profiles
