// SQLite table of the server's profiles, one row per device ID, with the
// avatar picture and its SHA-256 beside the texts. Every statement binds
// its values.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"

struct sqlite3;

namespace zavc::server::profile {

struct Record {
  std::uint32_t device_id = 0;
  std::string nick;  // stored form; empty when none
  std::string name;
  std::string bio;
  bool discoverable = false;
  bool staff = false;
  std::string avatar;         // JPEG bytes; read only when asked for
  std::string avatar_sha256;  // 32 raw bytes; empty without a picture
  std::uint64_t updated_at = 0;
};

enum class AvatarChange : std::uint8_t { Keep, Replace, Remove };

class ProfileStore {
 public:
  static Result<std::unique_ptr<ProfileStore>> open(const std::string& path);
  static Result<std::unique_ptr<ProfileStore>> open(std::shared_ptr<sqlite3> db);

  Result<std::optional<Record>> get(std::uint32_t id, bool with_avatar);
  // The device holding a nickname with this look-alike key, if any.
  Result<std::optional<std::uint32_t>> holder_of(const std::string& key);
  // Creates or replaces the texts and flags of r's row (the staff mark is
  // the server's and stays); the avatar follows `change`. A key another
  // device holds gives false.
  Result<bool> put(const Record& r, const std::string& key, AvatarChange change);
  // Discoverable profiles whose nickname starts with prefix: the exact
  // match first, then in nickname order.
  Result<std::vector<Record>> by_nick_prefix(const std::string& prefix, std::size_t limit);
  Result<void> set_staff(std::uint32_t id, bool staff);

 private:
  explicit ProfileStore(std::shared_ptr<sqlite3> db) : keep_(std::move(db)), db_(keep_.get()) {}
  std::mutex mutex_;
  std::shared_ptr<sqlite3> keep_;
  sqlite3* db_;
};

}  // namespace zavc::server::profile
