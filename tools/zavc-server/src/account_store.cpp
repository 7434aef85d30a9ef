#include "account_store.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/sqlite_db.hpp"

namespace zavc::server {
namespace {

constexpr const char* k_schema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  token_hash BLOB PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  device_id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  linked_at INTEGER NOT NULL,
  last_seen_day INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS address_books(
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  blob BLOB NOT NULL);
-- Added later: an older database gains it here. Newest last by rowid.
CREATE TABLE IF NOT EXISTS known_addresses(
  account BLOB NOT NULL,
  address TEXT NOT NULL,
  UNIQUE(account, address));
)sql";

// A statement that found the database held by another connection past the
// wait is Busy: the request may come again, nothing is broken.
StoreError failure_of(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreError::Busy : StoreError::Failed;
}

Error db_error(sqlite3* db, std::string_view what) {
  return Error(failure_of(db), fmt::format("база аккаунтов: {}: {}", what, sqlite3_errmsg(db)));
}

// One prepared statement; values are always bound, never spliced into SQL.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v) {
    ok_ = ok_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK;
    return *this;
  }
  Stmt& bind_text(int i, std::string_view v) {
    ok_ = ok_ && sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Stmt& bind_blob(int i, std::string_view v) {
    ok_ = ok_ && sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return ok_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  Result<void> run(std::string_view what) {
    int rc = step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(db_error(db_, what));
    return {};
  }
  std::int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  std::string text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

Result<std::optional<AccountRow>> read_account(Stmt& st, std::string_view what, sqlite3* db) {
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<AccountRow>();
  if (rc != SQLITE_ROW) return fail(db_error(db, what));
  AccountRow row{static_cast<std::uint64_t>(st.i64(0)), st.text(1), st.text(2), st.i64(3)};
  return std::optional<AccountRow>(std::move(row));
}

}  // namespace

Result<std::unique_ptr<AccountStore>> AccountStore::open(const std::string& path, std::chrono::milliseconds busy_wait) {
  auto db = server::db::open_database(path, busy_wait);
  if (!db) return fail(StoreError::Failed, "база аккаунтов не открылась: " + db.error().full());
  std::unique_ptr<AccountStore> store(new AccountStore(std::move(*db)));
  ZAVC_TRY(store->exec(k_schema));
  return store;
}

AccountStore::~AccountStore() = default;

Result<void> AccountStore::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : "ошибка";
    sqlite3_free(msg);
    return fail(failure_of(db_), fmt::format("база аккаунтов: {}", text));
  }
  return {};
}

Result<std::uint64_t> AccountStore::create_account(std::string_view email, std::string_view password_hash,
                                                   std::int64_t now) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "INSERT INTO accounts(email, password_hash, created_at) VALUES(?1, ?2, ?3)");
  st.bind_text(1, email).bind_text(2, password_hash).bind(3, now);
  int rc = st.step();
  if (rc == SQLITE_CONSTRAINT) return fail(StoreError::Conflict, "аккаунт с этим адресом уже есть");
  if (rc != SQLITE_DONE) return fail(db_error(db_, "аккаунт не создан"));
  return static_cast<std::uint64_t>(sqlite3_last_insert_rowid(db_));
}

Result<std::optional<AccountRow>> AccountStore::find_by_email(std::string_view email) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT id, email, password_hash, created_at FROM accounts WHERE email = ?1");
  st.bind_text(1, email);
  return read_account(st, "поиск аккаунта", db_);
}

Result<std::optional<AccountRow>> AccountStore::find_by_id(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT id, email, password_hash, created_at FROM accounts WHERE id = ?1");
  st.bind(1, static_cast<std::int64_t>(id));
  return read_account(st, "поиск аккаунта", db_);
}

Result<void> AccountStore::delete_account(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM accounts WHERE id = ?1");
  st.bind(1, static_cast<std::int64_t>(id));
  return st.run("аккаунт не удалён");
}

Result<void> AccountStore::add_token(std::string_view token_hash, std::uint64_t account_id, std::int64_t expires_at,
                                     std::int64_t now) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt old(db_, "DELETE FROM tokens WHERE expires_at <= ?1");
  old.bind(1, now);
  ZAVC_TRY(old.run("старые сессии не удалены"));
  Stmt st(db_, "INSERT INTO tokens(token_hash, account_id, expires_at) VALUES(?1, ?2, ?3)");
  st.bind_blob(1, token_hash).bind(2, static_cast<std::int64_t>(account_id)).bind(3, expires_at);
  return st.run("сессия не сохранена");
}

Result<std::optional<std::uint64_t>> AccountStore::account_for_token(std::string_view token_hash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT account_id FROM tokens WHERE token_hash = ?1 AND expires_at > ?2");
  st.bind_blob(1, token_hash).bind(2, now);
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<std::uint64_t>();
  if (rc != SQLITE_ROW) return fail(db_error(db_, "поиск сессии"));
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.i64(0)));
}

Result<bool> AccountStore::remove_token(std::string_view token_hash) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM tokens WHERE token_hash = ?1");
  st.bind_blob(1, token_hash);
  ZAVC_TRY(st.run("сессия не закрыта"));
  return sqlite3_changes(db_) > 0;
}

Result<std::size_t> AccountStore::revoke_tokens(std::uint64_t account_id) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM tokens WHERE account_id = ?1");
  st.bind(1, static_cast<std::int64_t>(account_id));
  ZAVC_TRY(st.run("сессии не закрыты"));
  return static_cast<std::size_t>(sqlite3_changes(db_));
}

Result<void> AccountStore::link_device(std::uint64_t account_id, std::uint32_t device_id, std::int64_t now,
                                       std::int64_t day) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_,
          "INSERT INTO devices(device_id, account_id, linked_at, last_seen_day) VALUES(?1, ?2, ?3, ?4) "
          "ON CONFLICT(device_id) DO UPDATE SET "
          "linked_at = CASE WHEN account_id = excluded.account_id THEN linked_at ELSE excluded.linked_at END, "
          "account_id = excluded.account_id, last_seen_day = excluded.last_seen_day");
  st.bind(1, device_id).bind(2, static_cast<std::int64_t>(account_id)).bind(3, now).bind(4, day);
  return st.run("устройство не привязано");
}

Result<bool> AccountStore::unlink_device(std::uint64_t account_id, std::uint32_t device_id) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM devices WHERE account_id = ?1 AND device_id = ?2");
  st.bind(1, static_cast<std::int64_t>(account_id)).bind(2, device_id);
  ZAVC_TRY(st.run("устройство не отвязано"));
  return sqlite3_changes(db_) > 0;
}

Result<std::vector<LinkedDevice>> AccountStore::devices(std::uint64_t account_id) {
  std::lock_guard lock(mutex_);
  Stmt st(db_,
          "SELECT device_id, linked_at, last_seen_day FROM devices WHERE account_id = ?1 "
          "ORDER BY linked_at, device_id");
  st.bind(1, static_cast<std::int64_t>(account_id));
  std::vector<LinkedDevice> out;
  for (;;) {
    int rc = st.step();
    if (rc == SQLITE_DONE) return out;
    if (rc != SQLITE_ROW) return fail(db_error(db_, "список устройств"));
    out.push_back({static_cast<std::uint32_t>(st.i64(0)), st.i64(1), st.i64(2)});
  }
}

Result<bool> AccountStore::knows_address(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT 1 FROM known_addresses WHERE account = ?1 AND address = ?2");
  st.bind_blob(1, account).bind_text(2, address);
  int rc = st.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(db_error(db_, "поиск адреса"));
  return rc == SQLITE_ROW;
}

Result<void> AccountStore::remember_address(std::string_view account, std::string_view address, std::size_t keep) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt add(db_, "INSERT OR IGNORE INTO known_addresses(account, address) VALUES(?1, ?2)");
  add.bind_blob(1, account).bind_text(2, address);
  ZAVC_TRY(add.run("адрес не сохранён"));
  Stmt old(db_,
           "DELETE FROM known_addresses WHERE account = ?1 AND rowid NOT IN "
           "(SELECT rowid FROM known_addresses WHERE account = ?1 ORDER BY rowid DESC LIMIT ?2)");
  old.bind_blob(1, account).bind(2, static_cast<std::int64_t>(keep));
  return old.run("старые адреса не удалены");
}

Result<void> AccountStore::forget_addresses(std::string_view account) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  Stmt st(db_, "DELETE FROM known_addresses WHERE account = ?1");
  st.bind_blob(1, account);
  return st.run("адреса не удалены");
}

Result<StoredBook> AccountStore::book(std::uint64_t account_id) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT version, blob FROM address_books WHERE account_id = ?1");
  st.bind(1, static_cast<std::int64_t>(account_id));
  int rc = st.step();
  if (rc == SQLITE_DONE) return StoredBook{};
  if (rc != SQLITE_ROW) return fail(db_error(db_, "чтение книги"));
  return StoredBook{st.i64(0), st.text(1)};
}

Result<std::int64_t> AccountStore::put_book(std::uint64_t account_id, std::int64_t expected, std::string_view blob) {
  std::lock_guard lock(mutex_);
  server::db::WriteTurn turn(db_);
  // Version 0 means "no book yet": only the first book may be stored then.
  // The store's lock keeps the write and the read of the new version together.
  Stmt st(db_, expected == 0 ? "INSERT INTO address_books(account_id, version, blob) VALUES(?1, 1, ?3) "
                               "ON CONFLICT(account_id) DO NOTHING"
                             : "UPDATE address_books SET version = version + 1, blob = ?3 "
                               "WHERE account_id = ?1 AND version = ?2");
  st.bind(1, static_cast<std::int64_t>(account_id)).bind_blob(3, blob);
  if (expected != 0) st.bind(2, expected);
  ZAVC_TRY(st.run("книга не сохранена"));
  if (sqlite3_changes(db_) == 0) return fail(StoreError::Conflict, "книгу уже изменили на другом устройстве");
  Stmt v(db_, "SELECT version FROM address_books WHERE account_id = ?1");
  v.bind(1, static_cast<std::int64_t>(account_id));
  if (v.step() != SQLITE_ROW) return fail(db_error(db_, "чтение книги"));
  return v.i64(0);
}

}  // namespace zavc::server
