// The account server's storage in SQLite: accounts with their password
// hashes, session tokens (kept as SHA-256, never as sent), linked devices,
// one sealed address book per account with its version, and the addresses
// each account was logged in to from.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

struct sqlite3;

namespace zavc::server {

// Busy: another connection held the database past the wait.
enum class StoreError { Conflict, NotFound, Busy, Failed };

struct AccountRow {
  std::uint64_t id = 0;
  std::string email;
  std::string password_hash;  // Argon2id encoded form
  std::int64_t created_at = 0;
};

struct LinkedDevice {
  std::uint32_t device_id = 0;
  std::int64_t linked_at = 0;
  std::int64_t last_seen_day = 0;
};

struct StoredBook {
  std::int64_t version = 0;
  std::optional<std::string> blob;
};

class AccountStore {
 public:
  // ":memory:" for a store that lives as long as the object. A statement
  // waits up to `busy_wait` for another connection's write.
  static Result<std::unique_ptr<AccountStore>> open(const std::string& path,
                                                    std::chrono::milliseconds busy_wait = std::chrono::seconds(5));
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // StoreError::Conflict when the e-mail is taken.
  Result<std::uint64_t> create_account(std::string_view email, std::string_view password_hash, std::int64_t now);
  Result<std::optional<AccountRow>> find_by_email(std::string_view email);
  Result<std::optional<AccountRow>> find_by_id(std::uint64_t id);
  // Removes the account with its tokens, devices and book.
  Result<void> delete_account(std::uint64_t id);

  // Also drops the sessions that have expired by `now`.
  Result<void> add_token(std::string_view token_hash, std::uint64_t account_id, std::int64_t expires_at,
                         std::int64_t now);
  // The account of a token that has not expired at `now`.
  Result<std::optional<std::uint64_t>> account_for_token(std::string_view token_hash, std::int64_t now);
  Result<bool> remove_token(std::string_view token_hash);
  // Ends every session of the account.
  Result<std::size_t> revoke_tokens(std::uint64_t account_id);

  // A device belongs to one account: linking it again to the same account
  // keeps its first link time, linking it to another account moves it.
  Result<void> link_device(std::uint64_t account_id, std::uint32_t device_id, std::int64_t now, std::int64_t day);
  Result<bool> unlink_device(std::uint64_t account_id, std::uint32_t device_id);
  Result<std::vector<LinkedDevice>> devices(std::uint64_t account_id);

  // The addresses logins to an account came from, by the account the guard
  // counts (the digest of its e-mail); the newest `keep` stay.
  Result<bool> knows_address(std::string_view account, std::string_view address);
  Result<void> remember_address(std::string_view account, std::string_view address, std::size_t keep);
  Result<void> forget_addresses(std::string_view account);

  Result<StoredBook> book(std::uint64_t account_id);
  // Stores the blob when the stored version is still `expected`; the new
  // version, or StoreError::Conflict.
  Result<std::int64_t> put_book(std::uint64_t account_id, std::int64_t expected, std::string_view blob);

 private:
  explicit AccountStore(std::shared_ptr<sqlite3> db) : own_(std::move(db)), db_(own_.get()) {}
  Result<void> exec(const char* sql);
  std::shared_ptr<sqlite3> own_;
  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace zavc::server
