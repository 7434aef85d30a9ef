// SQLite mailboxes of the mail service.
#include "mail/mail_store.hpp"

#include "db/sqlite_db.hpp"

#include <sqlite3.h>

#include <cstring>

namespace zavc::server::mail {

using db::open_database;
using db::Stmt;

// The store either borrows the `given` connection, leaving `own` null and `path` unused, or opens
// `path` and shares ownership of it through `own_`. The schema statements can be run again, so
// opening an existing database keeps its rows.
Result<std::unique_ptr<MailStore>> MailStore::open(const std::string& path, sqlite3* given) {
  std::shared_ptr<sqlite3> own;
  if (!given) {
    ZAVC_ASSIGN_OR_RETURN(own, open_database(path));
  }
  // The raw pointer is taken here because the next line moves `own` away and leaves it null.
  sqlite3* db = given ? given : own.get();
  std::unique_ptr<MailStore> store(new MailStore(db, std::move(own)));
  // AUTOINCREMENT: an id deleted by an acknowledgement is never handed out
  // again, so a device's cursor stays valid across deletes and restarts.
  ZAVC_TRY(
      db::exec(store->db_,
               "CREATE TABLE IF NOT EXISTS mail_items (id INTEGER PRIMARY KEY AUTOINCREMENT, to_id INTEGER NOT NULL, "
               "from_id INTEGER NOT NULL, from_key BLOB NOT NULL, blob BLOB NOT NULL, received_at INTEGER NOT NULL, "
               "from_net TEXT NOT NULL DEFAULT '');"
               "CREATE INDEX IF NOT EXISTS mail_items_to ON mail_items (to_id, id);"
               // Who wrote to whom: the owner's mail from the peer is no stranger's.
               "CREATE TABLE IF NOT EXISTS mail_written (owner INTEGER NOT NULL, peer INTEGER NOT NULL, "
               "at INTEGER NOT NULL, PRIMARY KEY (owner, peer)) WITHOUT ROWID;",
               "ошибка базы почты"));
  // A box an older server kept has no networks: its items count as of one
  // network of their own.
  bool has_networks = false;
  {
    // CREATE TABLE IF NOT EXISTS leaves an existing table's columns as they are, so the column is
    // looked up by itself. On a table just created the count is 1 and the ALTER, which would fail
    // on a duplicate column, is skipped.
    Stmt columns(store->db_, "SELECT COUNT(*) FROM pragma_table_info('mail_items') WHERE name = 'from_net'");
    if (!columns || sqlite3_step(columns.s) != SQLITE_ROW) return fail(db::error(store->db_, "ошибка базы почты"));
    has_networks = sqlite3_column_int64(columns.s, 0) != 0;
  }
  if (!has_networks) {
    // SQLite adds a NOT NULL column only with a non-null default; the rows already there read as
    // ''.
    ZAVC_TRY(db::exec(store->db_, "ALTER TABLE mail_items ADD COLUMN from_net TEXT NOT NULL DEFAULT ''",
                      "ошибка базы почты"));
  }
  return store;
}

MailStore::~MailStore() = default;

// Stores without looking at any room limit. mutex_ is not recursive: the public methods take it,
// while insert and count_items expect it held, so code under the lock must call those two and
// never put or count.
Result<std::uint64_t> MailStore::put(std::uint32_t to, const StoredItem& item) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  return insert(to, item);
}

// Three results: an error when the database fails, no id when the box has no room, an id when the
// item is stored. `stranger` is set before the first refusal, so the caller learns it for refused
// items too.
Result<Placed> MailStore::put_within(std::uint32_t to, const StoredItem& item, const Room& room) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  ZAVC_ASSIGN_OR_RETURN(auto n, count_items(to, item.from, item.from_network));
  Placed placed;
  placed.stranger = !n.known;
  // The counts leave out the new item, hence >=: with a cap of 5000, 4999 waiting items let one
  // more in and 5000 refuse it. These two limits bind known senders and strangers alike.
  if (n.all >= room.cap || n.from >= room.share) return placed;
  if (!n.known) {
    const bool in_room = n.strangers < room.strangers && n.network < room.network;
    // Throw-away IDs may have filled the strangers' room: a newcomer's
    // first texts still find a place of their own.
    const bool first = n.from < room.first_items && n.strangers < room.strangers + room.first_room &&
                       n.network < room.network + room.first_room_network;
    // Take strangers 2500, network 500, first_items 5, first_room 250 and first_room_network 50.
    // With 2600 strangers' items waiting, a sender holding 4 still gets in if its network holds
    // under 550, and one holding 5 is refused. At 2750 every stranger is refused.
    if (!in_room && !first) return placed;
  }
  ZAVC_ASSIGN_OR_RETURN(std::uint64_t id, insert(to, item));
  placed.id = id;
  return placed;
}

namespace {
// Correspondents kept per owner; past them by a stretch, the oldest go.
constexpr int k_written_per_owner = 4096;
// The slack spares a delete on each new peer: 4352 rows are left alone, the 4353rd brings the
// owner back to 4096, and the next cut comes 257 new peers later.
constexpr int k_written_slack = 256;
}  // namespace

// Refreshes the time of a known pair, or adds the pair and then trims the owner's list. Only a new
// row can make the list longer, so a refresh returns before the count.
Result<void> MailStore::note_written(std::uint32_t owner, std::uint32_t peer, std::uint64_t at_unix) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  // Binds the values in order to ?1, ?2 and so on; SQLite numbers parameters from 1. It suits only
  // statements that return no rows, since a row would count as a failure.
  auto step = [&](const char* sql, std::initializer_list<sqlite3_int64> values) -> Result<void> {
    Stmt st(db_, sql);
    if (!st) return fail(db::error(db_, "переписка не сохранена"));
    int i = 0;
    for (auto v : values) sqlite3_bind_int64(st.s, ++i, v);
    if (sqlite3_step(st.s) != SQLITE_DONE) return fail(db::error(db_, "переписка не сохранена"));
    return {};
  };
  const auto at = static_cast<sqlite3_int64>(at_unix);
  {
    // RETURNING rather than the connection's change count: the connection
    // may be shared with other services.
    Stmt known(db_, "UPDATE mail_written SET at = ?3 WHERE owner = ?1 AND peer = ?2 RETURNING peer");
    if (!known) return fail(db::error(db_, "переписка не сохранена"));
    sqlite3_bind_int64(known.s, 1, owner);
    sqlite3_bind_int64(known.s, 2, peer);
    sqlite3_bind_int64(known.s, 3, at);
    const int rc = sqlite3_step(known.s);
    // The primary key allows one matching row at most, and SQLite makes the whole change before it
    // hands out the first RETURNING row, so one step is enough. SQLITE_DONE means the pair is new.
    if (rc == SQLITE_ROW) return {};
    if (rc != SQLITE_DONE) return fail(db::error(db_, "переписка не сохранена"));
  }
  ZAVC_TRY(step("INSERT INTO mail_written (owner, peer, at) VALUES (?1, ?2, ?3)", {owner, peer, at}));
  Stmt count(db_, "SELECT COUNT(*) FROM mail_written WHERE owner = ?1");
  if (!count) return fail(db::error(db_, "переписка не сохранена"));
  sqlite3_bind_int64(count.s, 1, owner);
  if (sqlite3_step(count.s) != SQLITE_ROW) return fail(db::error(db_, "переписка не сохранена"));
  // In the delete below, LIMIT -1 means no limit and is there because SQLite takes OFFSET only
  // with LIMIT. The newest 4096 are skipped and the rest go, equal times being settled by the
  // lower peer. A peer dropped here counts as a stranger again.
  if (sqlite3_column_int64(count.s, 0) <= k_written_per_owner + k_written_slack) return {};
  // An owner writing to endless IDs keeps only its newest correspondents.
  return step(
      "DELETE FROM mail_written WHERE owner = ?1 AND peer IN (SELECT peer FROM mail_written WHERE owner = ?1 "
      "ORDER BY at DESC, peer LIMIT -1 OFFSET ?2)",
      {owner, k_written_per_owner});
}

// Writes the item for put and put_within. The id comes from the database; `item.id` is not read.
Result<std::uint64_t> MailStore::insert(std::uint32_t to, const StoredItem& item) {
  // RETURNING: the connection may be shared, so the last-insert id of the
  // connection could belong to another service's statement.
  Stmt st(db_,
          "INSERT INTO mail_items (to_id, from_id, from_key, blob, received_at, from_net) VALUES (?1, ?2, ?3, ?4, ?5, "
          "?6) RETURNING id");
  if (!st) return fail(db::error(db_, "почта не сохранена"));
  sqlite3_bind_int64(st.s, 1, to);
  sqlite3_bind_int64(st.s, 2, item.from);
  // SQLITE_STATIC makes SQLite read the caller's memory without copying it, so `item` must stay
  // unchanged until the statement is finished; here it outlives `st`.
  sqlite3_bind_blob(st.s, 3, item.from_key.data(), static_cast<int>(item.from_key.size()), SQLITE_STATIC);
  sqlite3_bind_blob(st.s, 4, item.blob.data(), static_cast<int>(item.blob.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 5, static_cast<sqlite3_int64>(item.received_at_unix));
  st.text(6, item.from_network);
  if (sqlite3_step(st.s) != SQLITE_ROW) return fail(db::error(db_, "почта не сохранена"));
  const auto id = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 0));
  // The first step gave the id; this one runs the statement to its end, so a late error is
  // reported instead of an id.
  if (sqlite3_step(st.s) != SQLITE_DONE) return fail(db::error(db_, "почта не сохранена"));
  return id;
}

// Only `all` is used, so the default sender and network of count_items do not matter.
Result<std::uint64_t> MailStore::count(std::uint32_t to) {
  std::lock_guard lock(mutex_);
  ZAVC_ASSIGN_OR_RETURN(auto n, count_items(to));
  return n.all;
}

// One query gives all five values. A pair has at most one row in mail_written, so the join never
// counts an item twice, and a null w.peer marks a stranger's item. If owner 1 wrote only to 2 and
// holds two items from 2 and three from 3, asking about 3 gives all 5, from 3, strangers 3 and
// known false. SUM over an empty box is null, which COALESCE turns into 0.
Result<MailStore::Counts> MailStore::count_items(std::uint32_t to, std::uint32_t from, const std::string& network) {
  Stmt st(db_,
          "SELECT COUNT(*), COALESCE(SUM(m.from_id = ?2), 0), COALESCE(SUM(w.peer IS NULL), 0), "
          "EXISTS (SELECT 1 FROM mail_written WHERE owner = ?1 AND peer = ?2), "
          "COALESCE(SUM(w.peer IS NULL AND m.from_net = ?3), 0) "
          "FROM mail_items m LEFT JOIN mail_written w ON w.owner = ?1 AND w.peer = m.from_id WHERE m.to_id = ?1");
  if (!st) return fail(db::error(db_, "ящик не прочитан"));
  sqlite3_bind_int64(st.s, 1, to);
  sqlite3_bind_int64(st.s, 2, from);
  st.text(3, network);
  if (sqlite3_step(st.s) != SQLITE_ROW) return fail(db::error(db_, "ящик не прочитан"));
  Counts c;
  c.all = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 0));
  c.from = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 1));
  c.strangers = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 2));
  c.known = sqlite3_column_int64(st.s, 3) != 0;
  c.network = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 4));
  return c;
}

Result<std::vector<StoredItem>> MailStore::page(std::uint32_t to, std::uint64_t after, std::uint32_t limit) {
  std::lock_guard lock(mutex_);
  Stmt st(db_,
          "SELECT id, from_id, from_key, blob, received_at FROM mail_items WHERE to_id = ?1 AND id > ?2 "
          "ORDER BY id LIMIT ?3");
  if (!st) return fail(db::error(db_, "ящик не прочитан"));
  sqlite3_bind_int64(st.s, 1, to);
  // Ids above the signed range cannot exist; such a cursor reads nothing.
  if (after > static_cast<std::uint64_t>(INT64_MAX)) return std::vector<StoredItem>{};
  sqlite3_bind_int64(st.s, 2, static_cast<sqlite3_int64>(after));
  sqlite3_bind_int64(st.s, 3, limit);
  std::vector<StoredItem> out;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    StoredItem item;
    item.id = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 0));
    item.from = static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 1));
    // The copy has a fixed length, so a stored key of another size is not copied.
    if (sqlite3_column_bytes(st.s, 2) == 32) std::memcpy(item.from_key.data(), sqlite3_column_blob(st.s, 2), 32);
    // SQLite returns a null pointer for a zero-length blob, and assign must not be given one.
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(st.s, 3));
    item.blob.assign(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 3)));
    item.received_at_unix = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 4));
    out.push_back(std::move(item));
  }
  // An error midway drops the items already read, so a broken read is not taken for a short last
  // page.
  if (rc != SQLITE_DONE) return fail(db::error(db_, "ящик не прочитан"));
  return out;
}

Result<std::uint64_t> MailStore::remove_up_to(std::uint32_t to, std::uint64_t up_to) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM mail_items WHERE to_id = ?1 AND id <= ?2 RETURNING id");
  if (!st) return fail(db::error(db_, "почта не удалена"));
  sqlite3_bind_int64(st.s, 1, to);
  // Cast directly, a bound above INT64_MAX would turn negative and match nothing. Clamped, it
  // covers every item of the box, whereas page reads nothing for such a cursor.
  const auto bound = up_to > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<sqlite3_int64>(up_to);
  sqlite3_bind_int64(st.s, 2, bound);
  std::uint64_t n = 0;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) ++n;
  if (rc != SQLITE_DONE) return fail(db::error(db_, "почта не удалена"));
  return n;
}

}  // namespace zavc::server::mail
