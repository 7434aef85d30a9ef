// The account client against the local HTTPS account API: the whole life of
// an account on two computers, and the ways a server can fail.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "account_test_support.hpp"
#include "zavc/account/saved.hpp"
#include "zavc/account/sync.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::server;
using zavc::test::run_task;
using zavc::test::wait_until;

namespace {

// Not ASCII, so sign-up, the book key and the deletion are all exercised with a UTF-8 password.
const char* k_book_password = "Пароль для книги";

// Times a few minutes ago: removals older than 180 days would be dropped.
std::uint64_t ago(std::uint64_t seconds) {
  // The time is taken once per process. Calls with the same argument therefore give the same
  // value, and an expected book built later still equals the synced one; a clock read at each call
  // could differ by a second.
  static const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  return now - seconds;
}

// The third field is the same hour-old time for all items, so that items made in separate calls
// compare equal. `changed` is an absolute time, which callers mostly get from ago().
account::BookItem item(std::string target, std::string name, std::uint64_t changed) {
  return account::BookItem{std::move(target), std::move(name), ago(3600), changed};
}

// Two computers of one person: each has its data folder and device key.
struct Computer {
  zavc::test::TempDir data;
  account::LinkDevice device;
  // Empty until sign_in succeeds. sync() reads it without a check, so sign_in must come first.
  std::optional<account::Saved> saved;
  account::Book book;

  // Signs in, or registers when `create` is set, and links this computer's device in the same
  // call. The address has stray spaces and capitals on purpose: both computers must still reach
  // one account.
  Result<account::Me> sign_in(const account::AccountClient& c, bool create) {
    auto r = run_task(account::login(c, "  Alice@Example.COM ", account::SecretText(k_book_password), create, device));
    if (!r) return fail(r.error());
    // The file is written before `saved` is set, so a failed write leaves the computer signed out
    // in memory too.
    if (auto stored = account::store_saved(r->first, data / "account.json"); !stored) return fail(stored.error());
    saved = r->first;
    return r->second;
  }

  // Merges the local book with the server's. `book` is replaced only on success, so after a failed
  // sync the local changes are still there for the next try.
  Result<void> sync(const account::AccountClient& c) {
    auto key = account::book_key_from_hex(saved->book_key);
    if (!key) return fail(key.error());
    auto merged = run_task(account::sync_book(c, saved->token, *key, book));
    if (!merged) {
      // A 401 means the login is no longer valid, so its file is removed. Other failures keep it,
      // including those without an HTTP status. `saved` stays set in memory either way.
      if (account::api_status(merged.error()) == 401) account::forget_saved(data / "account.json");
      return fail(merged.error());
    }
    book = std::move(*merged);
    return {};
  }
};

}  // namespace

TEST(AccountE2e, TwoComputersShareOneBook) {
  fixture::LocalServer s;
  auto client = s.client();
  Computer laptop{.device = s.device(10000400, 1)};  // "100-004-005"
  Computer desktop{.device = s.device(48291305, 2)};

  auto me = laptop.sign_in(client, true);
  ASSERT_TRUE(me) << me.error().full();
  ASSERT_EQ(me->devices.size(), 1u);
  EXPECT_EQ(me->devices[0].id, "100-004-005");
  EXPECT_EQ(me->email, "alice@example.com");
  EXPECT_EQ(account::load_saved(laptop.data / "account.json"), laptop.saved);

  me = desktop.sign_in(client, false);
  ASSERT_TRUE(me) << me.error().full();
  ASSERT_EQ(me->devices.size(), 2u);
  // Devices are listed in the order they were linked, so the desktop is at index 1. The unlinking
  // further down relies on this.
  EXPECT_EQ(me->devices[1].id, sign::device_id::fmt(desktop.device.id));
  EXPECT_EQ(desktop.saved->book_key, laptop.saved->book_key);  // same e-mail and password, same key

  const std::uint64_t mum = ago(300), removed = ago(200);
  // The dacha was last changed 300 seconds ago and the desktop removes it 200 seconds ago. The
  // later event wins the merge, so the removal stands.
  laptop.book.items = {item("482-913-053", "Мама", mum), item("pc.local:7844", "Дача", ago(300))};
  ASSERT_TRUE(laptop.sync(client));
  EXPECT_EQ(s.api->requests("PUT", "/api/v1/account/addressbook"), 1u);

  // The desktop removed the dacha later than the laptop last changed it.
  desktop.book.deleted = {{"pc.local:7844", removed}};
  desktop.book.items = {item("111-222-333", "Работа", ago(250))};
  ASSERT_TRUE(desktop.sync(client));
  // The removal stays in the book as a record of its own. The laptop still holds the dacha, and
  // without that record its next sync would have no sign that the item was removed.
  account::Book expected{{item("111-222-333", "Работа", ago(250)), item("482-913-053", "Мама", mum)},
                         {{"pc.local:7844", removed}}};
  EXPECT_EQ(desktop.book, expected);

  ASSERT_TRUE(laptop.sync(client));
  EXPECT_EQ(laptop.book, expected);
  // Taken after the laptop's merge, so that the next sync alone is measured.
  std::size_t puts = s.api->requests("PUT", "/api/v1/account/addressbook");
  ASSERT_TRUE(laptop.sync(client));  // nothing new: no upload
  EXPECT_EQ(s.api->requests("PUT", "/api/v1/account/addressbook"), puts);

  ASSERT_TRUE(run_task(account::unlink_device(client, laptop.saved->token, me->devices[1].id)));
  auto after = run_task(account::fetch_me(client, laptop.saved->token));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->devices.size(), 1u);
  EXPECT_EQ(after->devices[0].id, sign::device_id::fmt(laptop.device.id));

  // Logging out ends the session on the server; the saved file is a separate matter and is removed
  // by the next line.
  ASSERT_TRUE(run_task(account::logout(client, desktop.saved->token)));
  account::forget_saved(desktop.data / "account.json");
  EXPECT_FALSE(account::load_saved(desktop.data / "account.json"));

  ASSERT_TRUE(run_task(account::delete_account(client, laptop.saved->token, account::SecretText(k_book_password))));
  // The account is gone but the laptop still holds its token, so this sync takes the 401 branch of
  // Computer::sync.
  auto gone = laptop.sync(client);
  ASSERT_FALSE(gone);
  EXPECT_EQ(account::api_status(gone.error()), 401);
  EXPECT_FALSE(account::load_saved(laptop.data / "account.json"));  // a 401 forgot the login
}

TEST(AccountE2e, ConflictsAndServerFaults) {
  fixture::LocalServer s;
  auto client = s.client();
  Computer pc{.device = s.device(48291305, 1)};
  ASSERT_TRUE(pc.sign_in(client, true));
  pc.book.items = {item("a", "A", 1)};

  // Each 409 makes the client fetch the book again, merge and store anew. Three conflicts and one
  // success make four GETs and four PUTs; the requests answered by a fault are counted too.
  s.api->faults().add(*parse_fault_rule("409*3@PUT /api/v1/account/addressbook"));
  auto synced = pc.sync(client);
  ASSERT_TRUE(synced) << synced.error().full();
  EXPECT_EQ(s.api->requests("GET", "/api/v1/account/addressbook"), 4u);
  EXPECT_EQ(s.api->requests("PUT", "/api/v1/account/addressbook"), 4u);

  // A new item gives the sync something to upload. With an unchanged book there would be no PUT
  // and the fault would never be met.
  pc.book.items.push_back(item("b", "B", 2));
  // Four conflicts use up all the client's attempts, so the sync gives up. They also use up the
  // rule, which leaves the next PUT to the 500 below.
  s.api->faults().add(*parse_fault_rule("409*4@PUT /api/v1/account/addressbook"));
  auto lost = pc.sync(client);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text(), "книгу одновременно меняют на другом компьютере — попробуйте ещё раз");

  s.api->faults().add(*parse_fault_rule("500*1@PUT /api/v1/account/addressbook"));
  // Item "b" is still not stored, so this sync has a PUT to make. The count rises by one only: a
  // 500 is not retried as a 409 is.
  std::size_t before = s.api->requests("PUT", "/api/v1/account/addressbook");
  auto failed = pc.sync(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "сервер ответил 500");
  EXPECT_EQ(s.api->requests("PUT", "/api/v1/account/addressbook"), before + 1);

  s.api->faults().add(*parse_fault_rule("502html*1@GET /api/v1/account"));
  auto gateway = run_task(account::fetch_me(client, pc.saved->token));
  ASSERT_FALSE(gateway);
  EXPECT_EQ(gateway.error().text(), "сервер ответил 502");
  s.api->faults().add(*parse_fault_rule("notjson*1@GET /api/v1/account"));
  auto garbage = run_task(account::fetch_me(client, pc.saved->token));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text(), "сервер прислал неверный ответ");
  // The reply arrived but could not be read, so the error carries no HTTP status and cannot be
  // taken for a 401 that ends the login.
  EXPECT_FALSE(account::api_status(garbage.error()));
}

TEST(AccountE2e, UntrustedCertificateIsRefused) {
  fixture::LocalServer s;
  // The `false` leaves the local server's certificate out of what this client trusts.
  auto stranger = s.client(nullptr, false);
  auto r = run_task(account::fetch_me(stranger, "t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "сервер аккаунтов недоступен (сертификат сервера не прошёл проверку)");
  // The handshake failed before the request was sent, so the token never left the client.
  EXPECT_EQ(s.api->requests("GET", "/api/v1/account"), 0u);
}

// The system store is OpenSSL's default one, which honours SSL_CERT_FILE.
TEST(AccountE2e, SystemTrustStoreIsUsed) {
  fixture::LocalServer s;
  zavc::test::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the client reads it.
  std::ofstream(dir / "ca.pem") << s.api->certificate_pem();
  ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
  // The variable is set only while the client is created, so the trust store has to be loaded here
  // and not at the first request.
  auto system_only = s.client(nullptr, false);
  ::unsetenv("SSL_CERT_FILE");
  auto r = run_task(account::fetch_me(system_only, "t"));
  ASSERT_FALSE(r);
  // A 401 for the made-up token is an HTTP answer, which shows that the certificate was accepted.
  EXPECT_EQ(account::api_status(r.error()), 401);
}

TEST(AccountE2e, TransportFailuresNameNoAddress) {
  // A port nobody listens on.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays 0, so the system picks a free one. getsockname reads it back, and after the
  // close a connection to it is refused.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  auto c = account::AccountClient::create("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  ASSERT_TRUE(c);
  auto r = run_task(account::fetch_me(*c, "t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "сервер аккаунтов недоступен (нет соединения)");
}

// Both time-outs run on the injected clock: no test waits for them.
TEST(AccountE2e, SilentServersTimeOut) {
  fixture::LocalServer s;
  core::ManualClock clock;
  auto client = s.client(&clock);
  s.api->faults().add(*parse_fault_rule("hang@GET /api/v1/account"));
  // The request blocks until it is answered or timed out, so it runs on another thread while this
  // one moves the clock.
  auto pending = std::async(std::launch::async, [&] { return run_task(account::fetch_me(client, "t")); });
  // Both must hold before the clock moves: the server has the request and the client's timer is
  // asleep. A timer started after the advance would miss it.
  ASSERT_TRUE(wait_until([&] { return s.api->faults().hanging() == 1 && clock.sleepers() == 1; }));
  clock.advance(std::chrono::seconds(29));
  // At 29 seconds the request must still be waiting; the one second more makes the limit of 30.
  ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(1));
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "сервер аккаунтов недоступен (нет ответа)");
  s.api->faults().clear();

  // A listener that takes the connection but never answers the handshake.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing calls accept, yet the system completes the TCP connection for a listening socket. The
  // client thus gets as far as the TLS handshake and waits there.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  account::ClientOptions o;
  o.clock = &clock;
  auto mute = account::AccountClient::create("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), o);
  ASSERT_TRUE(mute);
  auto connecting = std::async(std::launch::async, [&] { return run_task(account::fetch_me(*mute, "t")); });
  ASSERT_TRUE(wait_until([&] { return clock.sleepers() == 1; }));
  // Connecting has a shorter limit than waiting for a reply: 10 seconds against 30.
  clock.advance(std::chrono::seconds(10));
  auto c = connecting.get();
  ::close(fd);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "сервер аккаунтов недоступен (нет ответа)");
}
