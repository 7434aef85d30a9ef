// SQLite state of the rendezvous service: issued IDs, visibility settings
// and last-seen times. Every statement binds its values.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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
  std::mutex mutex_;
  sqlite3* db_;
  bool owned_;
};

}  // namespace zavc::server::rdv
