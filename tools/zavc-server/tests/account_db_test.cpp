// The account API on a database file it shares with the mail boxes, each on
// a connection of its own as in the server program: a flood of mail does not
// turn logins and book syncs into server errors, the writers of both take
// turns, and a database held too long makes the server busy, not broken.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account_test_support.hpp"
#include "db/sqlite_db.hpp"
#include "mail/mail_store.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::server;
using zavc::test::run_task;

namespace {

const char* k_owner_password = "correct horse 1";

// Every request comes from 127.0.0.1: no limit may end the rounds early.
AccountLimits roomy_limits() {
  AccountLimits l;
  l.address_failures = l.network_failures = l.account_failures = l.stranger_failures = 1000;
  return l;
}

// One sync of the address book as the client makes it: fetch, then store
// over the fetched version. "ok", or the text the client would show.
std::string sync_book(const account::AccountClient& c, const std::string& token, const std::string& blob) {
  auto book = run_task(account::fetch_book(c, token));
  if (!book) return book.error().full();
  auto req = c.request("PUT", "/api/v1/account/addressbook", token);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = R"({"blob":")" + account::base64_encode(blob) + R"(","version":)" + std::to_string(book->version) + "}";
  auto put = run_task(account::check_reply(c, std::move(req)));
  return put ? "ok" : put.error().full();
}

std::string wrong_login(const account::AccountClient& c) {
  auto r = run_task(account::login(c, "owner@example.org", account::SecretText("wrong password"), false, std::nullopt));
  return r ? "вошёл" : r.error().full();
}

std::string make_owner(const account::AccountClient& c) {
  auto made =
      run_task(account::login(c, "owner@example.org", account::SecretText(k_owner_password), true, std::nullopt));
  if (!made) throw std::runtime_error(made.error().full());
  return made->first.token;
}

}  // namespace

// A thousand mail items stored and acknowledged back to back while the
// owner mistypes the password and syncs the address book, fourteen times:
// each wrong password reads as one and every sync goes through.
TEST(AccountDatabase, LoginsAndSyncsHoldUpUnderAMailFlood) {
  test::TempDir dir;
  const std::string path = (dir / "server.db").string();
  fixture::LocalServer s(nullptr, roomy_limits(), path);
  auto mail = mail::MailStore::open(path);
  ASSERT_TRUE(mail) << mail.error().full();
  auto c = s.client();
  const std::string token = make_owner(c);

  std::atomic<bool> done{false};
  std::atomic<int> stored{0};
  std::atomic<int> mail_errors{0};
  std::vector<std::thread> flood;
  for (std::uint32_t box = 1; box <= 2; ++box) {
    flood.emplace_back([&, box] {
      mail::StoredItem item;
      item.from = 7;
      item.blob = std::string(512, 'm');
      for (int n = 0; !done.load() || stored.load() < 1000; ++n) {
        auto id = (*mail)->put(box, item);
        if (!id) {
          ++mail_errors;
          continue;
        }
        ++stored;
        if (n % 20 == 19 && !(*mail)->remove_up_to(box, *id)) ++mail_errors;
      }
    });
  }

  std::vector<std::string> logins, syncs;
  for (int round = 0; round < 14; ++round) {
    logins.push_back(wrong_login(c));
    syncs.push_back(sync_book(c, token, "book " + std::to_string(round)));
  }
  done = true;
  for (auto& t : flood) t.join();

  EXPECT_EQ(logins, std::vector<std::string>(14, "неверный адрес или пароль"));
  EXPECT_EQ(syncs, std::vector<std::string>(14, "ok"));
  EXPECT_GE(stored.load(), 1000);
  EXPECT_EQ(mail_errors.load(), 0);
}

// The mail boxes' connection writes back to back for two senders; the
// accounts' connection writes fifty times meanwhile, and each of its
// writes waits for a few mail writes at most, those already waiting when it
// came: the writers take turns. (Polling for the lock, one waited for
// thousands.)
TEST(AccountDatabase, WritersOfTwoConnectionsTakeTurns) {
  test::TempDir dir;
  const std::string path = (dir / "server.db").string();
  auto accounts = AccountStore::open(path);
  ASSERT_TRUE(accounts) << accounts.error().full();
  auto mail = mail::MailStore::open(path);
  ASSERT_TRUE(mail) << mail.error().full();
  auto id = (*accounts)->create_account("owner@example.org", "hash", 1);
  ASSERT_TRUE(id) << id.error().full();

  std::atomic<bool> done{false};
  std::atomic<int> mail_writes{0};
  std::vector<std::thread> flood;
  for (std::uint32_t box = 1; box <= 2; ++box) {
    flood.emplace_back([&, box] {
      mail::StoredItem item;
      item.blob = "m";
      while (!done.load()) {
        if ((*mail)->put(box, item)) ++mail_writes;
      }
    });
  }
  ASSERT_TRUE(test::wait_until([&] { return mail_writes.load() > 10; }, std::chrono::seconds(10)));
  std::vector<int> passed;
  for (int i = 0; i < 50; ++i) {
    const int before = mail_writes.load();
    auto put = (*accounts)->put_book(*id, i, "book");
    passed.push_back(put ? mail_writes.load() - before : -1);
  }
  done = true;
  for (auto& t : flood) t.join();
  for (int n : passed) {
    EXPECT_GE(n, 0) << "a write failed";
    EXPECT_LE(n, 10) << "mail writes that went ahead";
  }
}

// Another connection holds the database with a write of its own for longer
// than a statement waits: a wrong password still reads as one (reads go on
// beside a write), and a sync that cannot store its book in time is told the
// server is busy, with the wait, not that it broke. Once the write ends the
// sync goes through.
TEST(AccountDatabase, AWriteHeldElsewhereMakesTheServerBusyNotBroken) {
  test::TempDir dir;
  const std::string path = (dir / "server.db").string();
  AccountApiOptions o;
  o.database = path;
  o.database_wait = std::chrono::milliseconds(50);
  fixture::LocalServer s(std::move(o));
  auto c = s.client();
  const std::string token = make_owner(c);
  auto other = db::open_database(path);
  ASSERT_TRUE(other) << other.error().full();
  ASSERT_TRUE(db::exec(other->get(), "CREATE TABLE held (x); BEGIN EXCLUSIVE; INSERT INTO held VALUES (1);", "held"));

  EXPECT_EQ(wrong_login(c), "неверный адрес или пароль");
  auto req = c.request("PUT", "/api/v1/account/addressbook", token);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = R"({"blob":")" + account::base64_encode("book") + R"(","version":0})";
  auto busy = run_task(account::check_reply(c, std::move(req)));
  ASSERT_FALSE(busy);
  EXPECT_EQ(account::api_status(busy.error()), 503);
  EXPECT_EQ(busy.error().full(), "Сервер сейчас занят. Попробуйте через 1 мин.");

  ASSERT_TRUE(db::exec(other->get(), "COMMIT", "held"));
  EXPECT_EQ(sync_book(c, token, "book"), "ok");
}

// A database an older server made, without the known addresses: opened
// again, its accounts are there and it keeps addresses, the newest few of
// each account.
TEST(AccountDatabase, AnOlderDatabaseGainsTheKnownAddresses) {
  test::TempDir dir;
  const std::string path = (dir / "server.db").string();
  {
    auto older = db::open_database(path);
    ASSERT_TRUE(older) << older.error().full();
    ASSERT_TRUE(db::exec(older->get(),
                         "CREATE TABLE accounts(id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, "
                         "password_hash TEXT NOT NULL, created_at INTEGER NOT NULL);"
                         "INSERT INTO accounts(email, password_hash, created_at) VALUES('owner@example.org', 'h', 1);",
                         "older"));
  }
  auto store = AccountStore::open(path);
  ASSERT_TRUE(store) << store.error().full();
  auto row = (*store)->find_by_email("owner@example.org");
  ASSERT_TRUE(row && *row);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*store)->remember_address("owner", "192.0.2." + std::to_string(i), 3));
  ASSERT_TRUE((*store)->remember_address("owner", "192.0.2.3", 3)) << "again";
  std::vector<bool> known;
  for (int i = 0; i < 4; ++i) known.push_back(*(*store)->knows_address("owner", "192.0.2." + std::to_string(i)));
  EXPECT_EQ(known, (std::vector<bool>{false, true, true, true}));
  EXPECT_FALSE(*(*store)->knows_address("other", "192.0.2.3"));
  ASSERT_TRUE((*store)->forget_addresses("owner"));
  EXPECT_FALSE(*(*store)->knows_address("owner", "192.0.2.3"));
}
