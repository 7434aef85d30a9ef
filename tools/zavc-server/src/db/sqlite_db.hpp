// The server's SQLite pieces shared by its stores: opening the one database
// connection, a prepared statement that finalises itself, running the schema
// and the error texts.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "zavc/core/error.hpp"

namespace zavc::server::db {

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s != nullptr; }
  void text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  // An empty value is stored as NULL.
  void blob(int i, const std::string& v) {
    if (v.empty()) {
      sqlite3_bind_null(s, i);
    } else {
      sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
  }
  std::string column(int i) const {
    const void* p = sqlite3_column_blob(s, i);
    int n = sqlite3_column_bytes(s, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
};

// `what`, caused by the connection's last error.
inline Error error(sqlite3* db, const char* what) { return Error(what, Error(sqlite3_errmsg(db))); }

// Runs statements that return no rows (a store's schema); `what` names the
// failure.
inline Result<void> exec(sqlite3* db, const char* sql, const char* what) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "";
    sqlite3_free(err);
    return fail(Error(what, Error(msg)));
  }
  return {};
}

// A database file only its owner may read (accounts, password hashes,
// mail): made 0600 before SQLite opens it, whose journals then take the
// same mode, and one left wider by an older server narrowed.
inline Result<void> make_private(const std::string& path) {
  if (path.empty() || path == ":memory:") return {};
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error("не открыть базу сервера", Error(std::strerror(errno))));
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) return fail(Error("не закрыть базу сервера от других", Error(std::strerror(err))));
  return {};
}

// The connection every store of one server shares; a busy wait of 5 s so a
// reader never fails at once while another statement writes.
inline Result<std::shared_ptr<sqlite3>> open_database(const std::string& path) {
  ZAVC_TRY(make_private(path));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "нет памяти";
    if (db) sqlite3_close(db);
    return fail(Error("не открыть базу сервера", Error(msg)));
  }
  sqlite3_busy_timeout(db, 5000);
  return std::shared_ptr<sqlite3>(db, [](sqlite3* d) { sqlite3_close(d); });
}

}  // namespace zavc::server::db
