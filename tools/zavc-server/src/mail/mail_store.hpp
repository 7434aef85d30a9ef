// SQLite mailboxes of the mail service: one table of items with
// increasing ids that are never reused, read and deleted per recipient.
// Every statement binds its values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"

struct sqlite3;

namespace zavc::server::mail {

struct StoredItem {
  std::uint64_t id = 0;
  std::uint32_t from = 0;
  std::array<std::uint8_t, 32> from_key{};
  std::string blob;
  std::uint64_t received_at_unix = 0;
  std::string from_network;  // the sender's network when it sent the item; stored, not read back
};

// The room of one box: all items, one sender's, and those of senders the
// box's owner never wrote to (strangers): together, and from one network.
// A stranger holding fewer than `first_items` there finds room past those
// two in `first_room`, `first_room_network` of it per network.
struct Room {
  std::uint64_t cap = 0;
  std::uint64_t share = 0;
  std::uint64_t strangers = 0;
  std::uint64_t network = 0;
  std::uint64_t first_items = 0;
  std::uint64_t first_room = 0;
  std::uint64_t first_room_network = 0;
};

struct Placed {
  std::optional<std::uint64_t> id;  // none: no room
  bool stranger = false;            // the owner never wrote to the sender
};

class MailStore {
 public:
  // With `given` the caller keeps the connection open for the store's lifetime.
  static Result<std::unique_ptr<MailStore>> open(const std::string& path, sqlite3* given = nullptr);
  ~MailStore();
  MailStore(const MailStore&) = delete;
  MailStore& operator=(const MailStore&) = delete;

  // The new item's id.
  Result<std::uint64_t> put(std::uint32_t to, const StoredItem& item);
  // As put, but only within the box's room (no id: full). Counted and
  // stored under one lock: parallel senders cannot pass.
  Result<Placed> put_within(std::uint32_t to, const StoredItem& item, const Room& room);
  // `owner` wrote to `peer`: the peer's items to the owner are no stranger's.
  // The newest few thousand of each owner are kept.
  Result<void> note_written(std::uint32_t owner, std::uint32_t peer, std::uint64_t at_unix);
  Result<std::uint64_t> count(std::uint32_t to);
  // Items of `to` with ids above `after`, oldest first, at most `limit`.
  Result<std::vector<StoredItem>> page(std::uint32_t to, std::uint64_t after, std::uint32_t limit);
  // Deletes the items of `to` up to and including `up_to`; the number deleted.
  Result<std::uint64_t> remove_up_to(std::uint32_t to, std::uint64_t up_to);

 private:
  MailStore(sqlite3* db, std::shared_ptr<sqlite3> own) : db_(db), own_(std::move(own)) {}
  // Under mutex_.
  Result<std::uint64_t> insert(std::uint32_t to, const StoredItem& item);
  struct Counts {
    std::uint64_t all = 0, from = 0, strangers = 0, network = 0;
    bool known = false;  // `to` wrote to `from`
  };
  // The items waiting for `to`: all, those `from` sent, those of senders
  // `to` never wrote to, and of those the ones sent from `network`; and
  // whether `from` is one it wrote to.
  Result<Counts> count_items(std::uint32_t to, std::uint32_t from = 0, const std::string& network = {});
  std::mutex mutex_;
  sqlite3* db_;
  std::shared_ptr<sqlite3> own_;  // set when the store opened the connection
};

}  // namespace zavc::server::mail
