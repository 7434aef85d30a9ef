// The server's SQLite pieces shared by its stores: opening a database
// connection, the writers' turns, a prepared statement that finalises
// itself, running the schema and the error texts.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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
  if (fd < 0) return fail(Error("не открыть базу сервера", ::zavc::system_reason(errno)));
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) return fail(Error("не закрыть базу сервера от других", ::zavc::system_reason(err)));
  return {};
}

// Writers to one database file take turns, in the order they came, whatever
// connection of this process they write on. SQLite's own wait only polls:
// a connection writing back to back kept another from its turn for seconds.
class WriteTurns {
 public:
  void take() {
    std::unique_lock lock(m_);
    const std::uint64_t mine = next_++;
    turn_.wait(lock, [&] { return serving_ == mine; });
  }
  void give() {
    {
      std::lock_guard lock(m_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0, serving_ = 0;
};

// The turns of the file this connection writes to; none for a database in
// memory, which no other connection reaches.
inline std::shared_ptr<WriteTurns> write_turns(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return nullptr;
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<WriteTurns>, std::less<>> by_file;
  std::lock_guard lock(m);
  auto& turns = by_file[file];
  if (!turns) turns = std::make_shared<WriteTurns>();
  return turns;
}

// This connection's turn to write, held while in scope. Taken after the
// store's own lock, never before it.
class WriteTurn {
 public:
  explicit WriteTurn(sqlite3* db) : turns_(write_turns(db)) {
    if (turns_) turns_->take();
  }
  ~WriteTurn() {
    if (turns_) turns_->give();
  }
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;

 private:
  std::shared_ptr<WriteTurns> turns_;
};

// A connection to the server's database. A file database keeps its
// journal in WAL mode, so reads go on while another connection writes, and
// a statement waits up to `busy_wait` for the other connection's write
// before it fails.
inline Result<std::shared_ptr<sqlite3>> open_database(const std::string& path,
                                                      std::chrono::milliseconds busy_wait = std::chrono::seconds(5)) {
  ZAVC_TRY(make_private(path));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "нет памяти";
    if (db) sqlite3_close(db);
    return fail(Error("не открыть базу сервера", Error(msg)));
  }
  std::shared_ptr<sqlite3> shared(db, [](sqlite3* d) { sqlite3_close(d); });
  sqlite3_busy_timeout(db, static_cast<int>(busy_wait.count()));
  // The mode stays with the file; a database in memory has no other reader.
  if (path != ":memory:" && !path.empty()) ZAVC_TRY(exec(db, "PRAGMA journal_mode = WAL", "не открыть базу сервера"));
  return shared;
}

}  // namespace zavc::server::db
