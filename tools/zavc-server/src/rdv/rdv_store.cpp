// SQLite state of the rendezvous service.
#include "rdv/rdv_store.hpp"

#include "db/sqlite_db.hpp"

#include <sqlite3.h>

#include <cstring>

#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::server::rdv {

namespace {

using db::Stmt;

}  // namespace

// Works on the caller's connection when one is given, and path is then ignored; otherwise opens
// its own and closes it in the destructor. The tables are created only when absent, so a second
// open keeps the issued IDs.
Result<std::unique_ptr<RdvStore>> RdvStore::open(const std::string& path, sqlite3* given) {
  sqlite3* db = given;
  bool owned = false;
  if (!db) {
    ZAVC_TRY(server::db::make_private(path));
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite can hand back a handle even when the open fails. Its message belongs to that
      // handle, so it is copied before the close.
      std::string msg = db ? sqlite3_errmsg(db) : "нет памяти";
      if (db) sqlite3_close(db);
      return fail(Error("не открыть базу сервера", Error(msg)));
    }
    owned = true;
  }
  // From here the store owns the connection if it was opened above, so a failed CREATE closes it
  // on the way out.
  std::unique_ptr<RdvStore> store(new RdvStore(db, owned));
  ZAVC_TRY(store->exec(
      "CREATE TABLE IF NOT EXISTS rdv_devices (device_key BLOB PRIMARY KEY, device_id INTEGER UNIQUE NOT NULL, "
      "issued_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rdv_presence (device_id INTEGER PRIMARY KEY, visibility INTEGER NOT NULL DEFAULT 0, "
      "allowed BLOB, last_seen INTEGER NOT NULL DEFAULT 0);"));
  return store;
}

RdvStore::~RdvStore() {
  if (owned_) sqlite3_close(db_);
}

Result<void> RdvStore::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "";
    sqlite3_free(err);
    return fail(Error("ошибка базы сервера", Error(msg)));
  }
  return {};
}

// Under mutex_.
std::optional<std::uint32_t> RdvStore::read_id(const Key& key) {
  Stmt st(db_, "SELECT device_id FROM rdv_devices WHERE device_key = ?1");
  if (!st) return std::nullopt;
  sqlite3_bind_blob(st.s, 1, key.data(), 32, SQLITE_STATIC);
  if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
  return static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 0));
}

// The shared cache lock is dropped before mutex_ is taken: the order is mutex_ first, then
// cache_mutex_, and taking them the other way round could deadlock. A key without an ID is not
// cached, so each such call asks the database.
std::optional<std::uint32_t> RdvStore::id_of(const Key& key) {
  {
    std::shared_lock seen(cache_mutex_);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  }
  std::lock_guard lock(mutex_);
  auto id = read_id(key);
  if (id) {
    std::unique_lock keep(cache_mutex_);
    ids_[key] = *id;
    keys_[*id] = key;
  }
  return id;
}

std::optional<Key> RdvStore::key_of(std::uint32_t id) {
  {
    std::shared_lock seen(cache_mutex_);
    if (auto it = keys_.find(id); it != keys_.end()) return it->second;
  }
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT device_key FROM rdv_devices WHERE device_id = ?1");
  if (!st) return std::nullopt;
  sqlite3_bind_int64(st.s, 1, id);
  // The length is checked before the copy, which reads exactly 32 bytes.
  if (sqlite3_step(st.s) != SQLITE_ROW || sqlite3_column_bytes(st.s, 0) != 32) return std::nullopt;
  Key k{};
  std::memcpy(k.data(), sqlite3_column_blob(st.s, 0), 32);
  std::unique_lock keep(cache_mutex_);
  keys_[id] = k;
  ids_[k] = id;
  return k;
}

Result<std::uint32_t> RdvStore::id_for(const Key& key, std::uint64_t now_unix) {
  if (auto id = id_of(key)) return *id;
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  // Issued meanwhile by another connection of the same key.
  if (auto id = read_id(key)) return *id;
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::array<std::uint8_t, 4> rnd{};
    ZAVC_TRY(sign::crypto::random_bytes(rnd));
    std::uint32_t r = static_cast<std::uint32_t>(rnd[0]) << 24 | rnd[1] << 16 | rnd[2] << 8 | rnd[3];
    // Eight digits without a leading zero, from 10'000'000 to 99'999'999, then the check digit as
    // the ninth. For r = 90'000'005 the remainder is 5, first8 is 10'000'005 and the ID is
    // 100'000'050 plus the digit. The largest result stays below 2^32.
    std::uint32_t first8 = 10'000'000 + r % 90'000'000;
    std::uint32_t id = first8 * 10 + sign::device_id::damm_digit(first8);
    Stmt st(db_, "INSERT INTO rdv_devices (device_key, device_id, issued_at) VALUES (?1, ?2, ?3)");
    if (!st) break;
    sqlite3_bind_blob(st.s, 1, key.data(), 32, SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, id);
    sqlite3_bind_int64(st.s, 3, static_cast<sqlite3_int64>(now_unix));
    // The insert fails when the number is already taken, since device_id is UNIQUE; the loop then
    // draws another. The caches learn of the ID only once its row is stored.
    if (sqlite3_step(st.s) == SQLITE_DONE) {
      std::unique_lock keep(cache_mutex_);
      ids_[key] = id;
      keys_[id] = key;
      return id;
    }
  }
  return fail("не удалось выдать ID");
}

void RdvStore::set_visibility(std::uint32_t id, const Visibility& v) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  std::vector<std::uint8_t> blob;
  for (auto a : v.allowed) {
    // Each ID takes four bytes, high byte first: 123456789 becomes 07 5B CD 15. visibility()
    // unpacks the same layout, so the two must change together.
    for (int i = 3; i >= 0; --i) blob.push_back(static_cast<std::uint8_t>(a >> (8 * i)));
  }
  // The upsert names only its own two columns, so a stored last_seen survives a change of
  // visibility.
  Stmt st(db_,
          "INSERT INTO rdv_presence (device_id, visibility, allowed) VALUES (?1, ?2, ?3) "
          "ON CONFLICT(device_id) DO UPDATE SET visibility = ?2, allowed = ?3");
  if (!st) return;
  sqlite3_bind_int64(st.s, 1, id);
  sqlite3_bind_int64(st.s, 2, v.mode);
  sqlite3_bind_blob(st.s, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  // The cache follows what the database holds: unchanged when the write failed.
  std::unique_lock keep(cache_mutex_);
  if (sqlite3_step(st.s) == SQLITE_DONE) {
    visibility_[id] = v;
  } else {
    // Dropping the entry makes the next visibility() read the row again.
    visibility_.erase(id);
  }
}

Visibility RdvStore::visibility(std::uint32_t id) {
  {
    std::shared_lock seen(cache_mutex_);
    if (auto it = visibility_.find(id); it != visibility_.end()) return it->second;
  }
  std::lock_guard lock(mutex_);
  Visibility v;
  Stmt st(db_, "SELECT visibility, allowed FROM rdv_presence WHERE device_id = ?1");
  if (!st) return v;
  sqlite3_bind_int64(st.s, 1, id);
  const int step = sqlite3_step(st.s);
  if (step != SQLITE_ROW && step != SQLITE_DONE) return v;  // not kept: read again next time
  // A device without a row gets mode 0 and an empty list, and that answer is cached as well,
  // sparing the next query.
  if (step == SQLITE_ROW) {
    v.mode = static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 0));
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.s, 1));
    int n = sqlite3_column_bytes(st.s, 1);
    // A NULL blob gives an empty list, and a tail shorter than four bytes is ignored.
    for (int i = 0; p && i + 4 <= n; i += 4) {
      v.allowed.push_back(static_cast<std::uint32_t>(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]);
    }
  }
  std::unique_lock keep(cache_mutex_);
  visibility_[id] = v;
  return v;
}

// Touches last_seen alone; a row first made here takes visibility 0 from the column default.
void RdvStore::set_last_seen(std::uint32_t id, std::uint64_t t) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  Stmt st(db_,
          "INSERT INTO rdv_presence (device_id, last_seen) VALUES (?1, ?2) "
          "ON CONFLICT(device_id) DO UPDATE SET last_seen = ?2");
  if (!st) return;
  sqlite3_bind_int64(st.s, 1, id);
  sqlite3_bind_int64(st.s, 2, static_cast<sqlite3_int64>(t));
  sqlite3_step(st.s);
}

// Not cached, unlike the visibility in the same row. 0 stands for no row and for a failed read
// alike.
std::uint64_t RdvStore::last_seen(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT last_seen FROM rdv_presence WHERE device_id = ?1");
  if (!st) return 0;
  sqlite3_bind_int64(st.s, 1, id);
  if (sqlite3_step(st.s) != SQLITE_ROW) return 0;
  return static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 0));
}

}  // namespace zavc::server::rdv
