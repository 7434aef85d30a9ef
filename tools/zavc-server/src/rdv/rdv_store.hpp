// SQLite state of the rendezvous service: issued IDs, visibility settings
// and last-seen times. Every statement binds its values. What every request
// reads (an ID's key, its visibility) is also kept in memory behind a
// reader-writer lock, so connections served in parallel read it side by
// side instead of queueing for the one database connection.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zavc/core/error.hpp"

struct sqlite3;

namespace zavc::server::rdv {

using Key = std::array<std::uint8_t, 32>;

struct Visibility {
  std::uint32_t mode = 0;
  std::vector<std::uint32_t> allowed;
};

class RdvStore {
 public:
  static Result<std::unique_ptr<RdvStore>> open(const std::string& path, sqlite3* given);
  ~RdvStore();
  // The key's ID, issued now when it has none (random, Damm check digit).
  Result<std::uint32_t> id_for(const Key& key, std::uint64_t now_unix);
  std::optional<std::uint32_t> id_of(const Key& key);
  std::optional<Key> key_of(std::uint32_t id);
  void set_visibility(std::uint32_t id, const Visibility& v);
  Visibility visibility(std::uint32_t id);
  void set_last_seen(std::uint32_t id, std::uint64_t t);
  std::uint64_t last_seen(std::uint32_t id);

 private:
  RdvStore(sqlite3* db, bool owned) : db_(db), owned_(owned) {}
  Result<void> exec(const char* sql);
  std::optional<std::uint32_t> read_id(const Key& key);
  // Held across each statement; a cache entry read from the database is
  // stored under it too, so it cannot overtake a newer write.
  std::mutex mutex_;
  sqlite3* db_;
  bool owned_;
  // An issued ID never changes its key, and visibility changes only here.
  std::shared_mutex cache_mutex_;
  std::unordered_map<std::uint32_t, Key> keys_;
  std::map<Key, std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, Visibility> visibility_;
};

}  // namespace zavc::server::rdv
