// SQLite state of the profile service.
#include "profile/profile_store.hpp"

#include "db/sqlite_db.hpp"

#include <sqlite3.h>

namespace zavc::server::profile {

namespace {

using db::Stmt;

constexpr const char* k_columns = "device_id, nick, name, bio, discoverable, staff, avatar_sha256, updated_at";

Record read_row(const Stmt& st) {
  Record r;
  r.device_id = static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 0));
  r.nick = st.column(1);
  r.name = st.column(2);
  r.bio = st.column(3);
  r.discoverable = sqlite3_column_int(st.s, 4) != 0;
  r.staff = sqlite3_column_int(st.s, 5) != 0;
  r.avatar_sha256 = st.column(6);
  r.updated_at = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 7));
  return r;
}

}  // namespace

Result<std::unique_ptr<ProfileStore>> ProfileStore::open(const std::string& path) {
  ZAVC_ASSIGN_OR_RETURN(auto db, db::open_database(path));
  return open(std::move(db));
}

Result<std::unique_ptr<ProfileStore>> ProfileStore::open(std::shared_ptr<sqlite3> db) {
  if (!db) return fail("нет базы профилей");
  std::unique_ptr<ProfileStore> store(new ProfileStore(std::move(db)));
  // nick_key is NULL without a nickname, so any number of devices may have none.
  ZAVC_TRY(db::exec(
      store->db_,
      "CREATE TABLE IF NOT EXISTS profile_records (device_id INTEGER PRIMARY KEY, nick TEXT NOT NULL DEFAULT '', "
      "nick_key TEXT UNIQUE, name TEXT NOT NULL DEFAULT '', bio TEXT NOT NULL DEFAULT '', "
      "discoverable INTEGER NOT NULL DEFAULT 0, staff INTEGER NOT NULL DEFAULT 0, avatar BLOB, avatar_sha256 BLOB, "
      "updated_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX IF NOT EXISTS profile_records_nick ON profile_records (nick);",
      "ошибка базы профилей"));
  return store;
}

Result<std::optional<Record>> ProfileStore::get(std::uint32_t id, bool with_avatar) {
  std::lock_guard lock(mutex_);
  std::string sql = std::string("SELECT ") + k_columns + ", avatar FROM profile_records WHERE device_id = ?1";
  Stmt st(db_, sql.c_str());
  if (!st) return fail(db::error(db_, "профиль не прочитан"));
  sqlite3_bind_int64(st.s, 1, id);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_DONE) return std::optional<Record>();
  if (rc != SQLITE_ROW) return fail(db::error(db_, "профиль не прочитан"));
  Record r = read_row(st);
  if (with_avatar) r.avatar = st.column(8);
  return std::optional<Record>(std::move(r));
}

Result<std::optional<std::uint32_t>> ProfileStore::holder_of(const std::string& key) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT device_id FROM profile_records WHERE nick_key = ?1");
  if (!st) return fail(db::error(db_, "ник не проверен"));
  st.text(1, key);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_DONE) return std::optional<std::uint32_t>();
  if (rc != SQLITE_ROW) return fail(db::error(db_, "ник не проверен"));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 0)));
}

Result<bool> ProfileStore::put(const Record& r, const std::string& key, AvatarChange change) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  // One statement, so the row never shows half a change; the UNIQUE key
  // settles two devices racing for look-alike nicknames.
  const char* sql =
      "INSERT INTO profile_records (device_id, nick, nick_key, name, bio, discoverable, avatar, avatar_sha256, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT (device_id) DO UPDATE SET nick = excluded.nick, nick_key = excluded.nick_key, "
      "name = excluded.name, bio = excluded.bio, discoverable = excluded.discoverable, "
      "avatar = CASE ?10 WHEN 0 THEN avatar ELSE excluded.avatar END, "
      "avatar_sha256 = CASE ?10 WHEN 0 THEN avatar_sha256 ELSE excluded.avatar_sha256 END, "
      "updated_at = excluded.updated_at";
  Stmt st(db_, sql);
  if (!st) return fail(db::error(db_, "профиль не записан"));
  sqlite3_bind_int64(st.s, 1, r.device_id);
  st.text(2, r.nick);
  if (key.empty()) {
    sqlite3_bind_null(st.s, 3);
  } else {
    st.text(3, key);
  }
  st.text(4, r.name);
  st.text(5, r.bio);
  sqlite3_bind_int(st.s, 6, r.discoverable ? 1 : 0);
  bool replace = change == AvatarChange::Replace;
  std::string none;
  st.blob(7, replace ? r.avatar : none);
  st.blob(8, replace ? r.avatar_sha256 : none);
  sqlite3_bind_int64(st.s, 9, static_cast<sqlite3_int64>(r.updated_at));
  sqlite3_bind_int(st.s, 10, change == AvatarChange::Keep ? 0 : 1);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_DONE) return true;
  // The only constraint the upsert can break is the nickname key's.
  if (rc == SQLITE_CONSTRAINT) return false;
  return fail(db::error(db_, "профиль не записан"));
}

Result<std::vector<Record>> ProfileStore::by_nick_prefix(const std::string& prefix, std::size_t limit) {
  std::lock_guard lock(mutex_);
  // Nicknames use only characters below "~", so [prefix, prefix + "~") is
  // exactly the ones that start with it, and the index serves the range.
  std::string sql = std::string("SELECT ") + k_columns +
                    " FROM profile_records WHERE discoverable = 1 AND nick >= ?1 AND nick < ?2 "
                    "ORDER BY nick <> ?1, nick LIMIT ?3";
  Stmt st(db_, sql.c_str());
  if (!st) return fail(db::error(db_, "поиск не удался"));
  std::string upper = prefix + "~";
  st.text(1, prefix);
  st.text(2, upper);
  sqlite3_bind_int64(st.s, 3, static_cast<sqlite3_int64>(limit));
  std::vector<Record> out;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(read_row(st));
  if (rc != SQLITE_DONE) return fail(db::error(db_, "поиск не удался"));
  return out;
}

Result<void> ProfileStore::set_staff(std::uint32_t id, bool staff) {
  std::lock_guard lock(mutex_);
  db::WriteTurn turn(db_);
  Stmt st(db_,
          "INSERT INTO profile_records (device_id, staff) VALUES (?1, ?2) "
          "ON CONFLICT (device_id) DO UPDATE SET staff = excluded.staff");
  if (!st) return fail(db::error(db_, "отметка не записана"));
  sqlite3_bind_int64(st.s, 1, id);
  sqlite3_bind_int(st.s, 2, staff ? 1 : 0);
  if (sqlite3_step(st.s) != SQLITE_DONE) return fail(db::error(db_, "отметка не записана"));
  return {};
}

}  // namespace zavc::server::profile
