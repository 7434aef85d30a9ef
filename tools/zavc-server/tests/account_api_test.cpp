// The server side of the account API: its rules on accounts, sessions, device
// links and book versions, driven through the real client over HTTPS.
#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "zavc/account/link.hpp"
#include "zavc/core/json.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::server;
using zavc::test::run_task;

namespace {

// Fifteen characters, so it passes the ten-character minimum that AccountsAndPasswords checks. The
// logins and the account deletion below reuse it as the right password.
const char* k_password = "correct horse 1";

// The `true` asks login to create the account. A failure is thrown, because gtest's ASSERT macros
// cannot be used in a function that returns a value; the exception then fails the calling test.
std::string register_account(const account::AccountClient& c, const std::string& email) {
  auto r = run_task(account::login(c, email, account::SecretText(k_password), true, std::nullopt));
  if (!r) throw std::runtime_error(r.error().full());
  return r->first.token;
}

// Builds the request by hand instead of calling the typed client functions, so a test chooses the
// exact body, malformed ones included. check_reply turns a refusal into an error, from which
// api_status reads the HTTP status.
Result<account::HttpResponse> send(const account::AccountClient& c, std::string method, std::string path,
                                   std::string token, std::string body = {}) {
  auto req = c.request(method, path, token);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(body);
  return run_task(account::check_reply(c, std::move(req)));
}

// With `signing_key` 0 the device signs its own link. Another number signs with that fixture key
// while the text still names `d.id`, which gives a proof whose signer and device do not match.
std::string link_body(const account::LinkDevice& d, std::uint64_t account_id, std::uint8_t signing_key = 0) {
  auto key = signing_key ? fixture::device_key(signing_key) : d.key;
  return R"({"link":")" + account::make_link_text(*key, {account_id, d.id.value(), 1}) + "\"}";
}

}  // namespace

// A rule is a kind, then an optional `*count`, then an optional `@METHOD path`. Without a count
// `times` is -1, which sets no limit, and without a target the path stays empty.
TEST(AccountServer, FaultRules) {
  auto full = parse_fault_rule("409*3@PUT /api/v1/account/addressbook");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, FaultKind::Conflict409);
  EXPECT_EQ(full->times, 3);
  EXPECT_EQ(full->method, "PUT");
  EXPECT_EQ(full->path, "/api/v1/account/addressbook");
  auto any = parse_fault_rule("502html");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->kind, FaultKind::Html502);
  EXPECT_EQ(any->times, -1);
  EXPECT_TRUE(any->path.empty());
  EXPECT_EQ(parse_fault_rule("hang@GET /api/v1/account")->kind, FaultKind::Hang);
  EXPECT_EQ(parse_fault_rule("notjson*1")->kind, FaultKind::NotJson);
  // Among the refused rules are an unknown kind, a count of zero, a count that is not a number and
  // a method without a path.
  for (const char* bad : {"404", "409*0", "409*x", "500@GET", ""}) EXPECT_FALSE(parse_fault_rule(bad)) << bad;

  // Rules are tried in the order they were added, and a used-up one is passed over. The first PUT
  // takes one of the two 409s, the GET does not match that rule and falls to the 500, the second
  // PUT takes the last 409 and the third gets the 500.
  AccountFaults faults;
  faults.add(*parse_fault_rule("409*2@PUT /b"));
  faults.add(*parse_fault_rule("500"));
  EXPECT_EQ(faults.take("PUT", "/b"), FaultKind::Conflict409);
  EXPECT_EQ(faults.take("GET", "/b"), FaultKind::Error500);
  EXPECT_EQ(faults.take("PUT", "/b"), FaultKind::Conflict409);
  EXPECT_EQ(faults.take("PUT", "/b"), FaultKind::Error500);
  // The 500 rule has no count and would go on answering, so it takes clear() to end it.
  faults.clear();
  EXPECT_EQ(faults.take("PUT", "/b"), std::nullopt);
}

TEST(AccountServer, AccountsAndPasswords) {
  fixture::LocalServer s;
  auto c = s.client();
  register_account(c, "Bob@Example.org");

  auto again = run_task(account::login(c, " bob@example.ORG", account::SecretText(k_password), true, std::nullopt));
  ASSERT_FALSE(again);
  EXPECT_EQ(account::api_status(again.error()), 409);
  EXPECT_EQ(again.error().text(), "аккаунт с этим адресом уже есть");

  // The first address has an account, the second has none. Both must give the same status and
  // text, or the reply would tell which addresses are registered.
  for (const char* email : {"bob@example.org", "nobody@example.org"}) {
    auto wrong = run_task(account::login(c, email, account::SecretText("wrong password"), false, std::nullopt));
    ASSERT_FALSE(wrong) << email;
    EXPECT_EQ(account::api_status(wrong.error()), 401) << email;
    EXPECT_EQ(wrong.error().text(), "неверный адрес или пароль") << email;
  }

  // Only an Argon2id hash is kept.
  auto row = s.api->store().find_by_email("bob@example.org");
  // The outer check is that the lookup worked, the inner one that it found a row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->password_hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  EXPECT_EQ((*row)->password_hash.find(k_password), std::string::npos);

  // The server keeps the length rules too, each with its own text.
  auto raw = send(c, "POST", "/api/v1/account/register", "", R"({"email":"x@y.z","password":"short"})");
  ASSERT_FALSE(raw);
  EXPECT_EQ(account::api_status(raw.error()), 400);
  EXPECT_EQ(raw.error().text(), "Пароль должен быть не короче 10 символов");
  // One byte over the limit of 1024.
  auto long_pw = run_task(account::login(c, "x@y.z", account::SecretText(std::string(1025, 'p')), true, std::nullopt));
  ASSERT_FALSE(long_pw);
  EXPECT_EQ(account::api_status(long_pw.error()), 400);
  EXPECT_EQ(long_pw.error().text(), "Пароль должен быть не длиннее 1024 байт");
  // The password is long enough here, so the address without an @ is what gets refused.
  auto no_at = send(c, "POST", "/api/v1/account/register", "", R"({"email":"nobody","password":"long enough 1"})");
  ASSERT_FALSE(no_at);
  EXPECT_EQ(account::api_status(no_at.error()), 400);
}

TEST(AccountServer, SessionsEndOnLogoutRevokeAndExpiry) {
  // The server takes its time from this clock, so a month can pass at once.
  core::ManualClock clock;
  fixture::LocalServer s(&clock);
  auto c = s.client();
  std::string first = register_account(c, "a@b.c");
  auto second = run_task(account::login(c, "a@b.c", account::SecretText(k_password), false, std::nullopt));
  ASSERT_TRUE(second);
  // The token works before the logout, so the 401 that follows is the logout's doing.
  ASSERT_TRUE(run_task(account::fetch_me(c, first)));

  ASSERT_TRUE(run_task(account::logout(c, first)));
  auto after = run_task(account::fetch_me(c, first));
  ASSERT_FALSE(after);
  EXPECT_EQ(account::api_status(after.error()), 401);
  EXPECT_TRUE(run_task(account::fetch_me(c, second->first.token)));  // the other session lives on
  EXPECT_EQ(account::api_status(run_task(account::logout(c, first)).error()), 401);

  // The clock has stood still since the logins, so this puts the second session one second past
  // thirty days.
  clock.advance(std::chrono::hours(24 * 30) + std::chrono::seconds(1));
  EXPECT_EQ(account::api_status(run_task(account::fetch_me(c, second->first.token)).error()), 401);

  auto third = run_task(account::login(c, "a@b.c", account::SecretText(k_password), false, std::nullopt));
  ASSERT_TRUE(third);
  auto id = s.api->store().find_by_email("a@b.c");
  // The count is 1 because the third session is the one left to revoke: the first was logged out
  // and the second has expired.
  EXPECT_EQ(*s.api->store().revoke_tokens((*id)->id), 1u);
  EXPECT_EQ(account::api_status(run_task(account::fetch_me(c, third->first.token)).error()), 401);
  EXPECT_EQ(account::api_status(run_task(account::fetch_me(c, "")).error()), 401);
}

TEST(AccountServer, DeviceLinksNeedTheDevicesSignature) {
  fixture::LocalServer s;
  auto c = s.client();
  std::string token = register_account(c, "a@b.c");
  std::string other = register_account(c, "other@b.c");
  auto me = run_task(account::fetch_me(c, token));
  ASSERT_TRUE(me);
  auto device = s.device(10000400, 1);  // "100-004-00d": zero-padded groups
  // Built without s.device(), so the server has no such device on record and cannot check its
  // signature.
  account::LinkDevice unknown{fixture::device_id(22233344), fixture::device_key(2)};

  // The proof names the account it was made for. In the third row the device's signature is good,
  // but the session belongs to `other`, so the link is forbidden.
  struct Case {
    const char* what;
    std::string token;
    std::string body;
    std::uint16_t status;
  } cases[] = {
      {"unregistered device", token, link_body(unknown, me->id), 404},
      {"signed by another key", token, link_body(device, me->id, 3), 403},
      {"proof for another account", other, link_body(device, me->id), 403},
      {"not base64", token, R"({"link":"%%%"})", 400},
      {"no link", token, R"({"x":1})", 400},
      {"no session", "", link_body(device, me->id), 401},
  };
  for (const auto& k : cases) {
    auto r = send(c, "POST", "/api/v1/account/devices", k.token, k.body);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(account::api_status(r.error()), k.status) << k.what;
  }
  // No refused request may leave a link behind.
  ASSERT_TRUE(run_task(account::fetch_me(c, token))->devices.empty());

  ASSERT_TRUE(run_task(account::link_device(c, token, device.key, me->id, device.id)));
  auto listed = run_task(account::fetch_me(c, token));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->devices.size(), 1u);
  EXPECT_EQ(listed->devices[0].id, sign::device_id::fmt(device.id));
  // The comparison stops before the last group, because its final digit is not part of 10000400:
  // fmt adds it.
  EXPECT_EQ(listed->devices[0].id.substr(0, 8), "100-004-");
  // Linking again changes nothing.
  ASSERT_TRUE(run_task(account::link_device(c, token, device.key, me->id, device.id)));
  auto again = run_task(account::fetch_me(c, token));
  ASSERT_EQ(again->devices.size(), 1u);
  // The whole entry is compared, so linking again must not alter the stored one either.
  EXPECT_EQ(again->devices[0], listed->devices[0]);

  auto missing = run_task(account::unlink_device(c, token, sign::device_id::fmt(unknown.id)));
  EXPECT_EQ(account::api_status(missing.error()), 404);
  // Text that is not a device id is refused as malformed (400), unlike the well-formed but
  // unlinked id above (404), and must not lead to another path.
  auto bad = run_task(account::unlink_device(c, token, "../account"));
  EXPECT_EQ(account::api_status(bad.error()), 400);
  ASSERT_TRUE(run_task(account::fetch_me(c, token)));  // the account is still there
  ASSERT_TRUE(run_task(account::unlink_device(c, token, " " + sign::device_id::fmt(device.id) + " ")));
  EXPECT_TRUE(run_task(account::fetch_me(c, token))->devices.empty());
}

TEST(AccountServer, BookVersionsAndDeletion) {
  fixture::LocalServer s;
  auto c = s.client();
  std::string token = register_account(c, "a@b.c");
  auto empty = run_task(account::fetch_book(c, token));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->version, 0);
  EXPECT_FALSE(empty->blob);

  // `version` is the version the writer believes it replaces. A match stores the blob and raises
  // the version by one: "one" over 0 gives 1, and "two" over 1 gives 2.
  auto put = [&](std::string blob, std::int64_t version) {
    return send(c, "PUT", "/api/v1/account/addressbook", token,
                R"({"blob":")" + account::base64_encode(blob) + R"(","version":)" + std::to_string(version) + "}");
  };
  auto first = put("one", 0);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->body, R"({"version":1})");
  auto stale = put("two", 0);
  ASSERT_FALSE(stale);
  EXPECT_EQ(account::api_status(stale.error()), 409);
  // A version ahead of the stored one is refused as well: the two must be equal, so 5 against 1 is
  // a conflict just as 0 is.
  EXPECT_EQ(account::api_status(put("two", 5).error()), 409);
  ASSERT_TRUE(put("two", 1));
  auto got = run_task(account::fetch_book(c, token));
  EXPECT_EQ(got->version, 2);
  EXPECT_EQ(got->blob, "two");
  // Version 2 is the current one, so the size alone is at fault: 3 MiB of data, which base64 makes
  // 4 MiB.
  EXPECT_EQ(account::api_status(put(std::string(3u << 20, 'x'), 2).error()), 413);

  auto wrong = run_task(account::delete_account(c, token, account::SecretText("not it at all")));
  ASSERT_FALSE(wrong);
  // The session is good and only the password is wrong, hence 403. A 401 would say that the
  // session has ended.
  EXPECT_EQ(account::api_status(wrong.error()), 403);
  ASSERT_TRUE(run_task(account::delete_account(c, token, account::SecretText(k_password))));
  EXPECT_EQ(account::api_status(run_task(account::fetch_book(c, token)).error()), 401);
  auto gone = run_task(account::login(c, "a@b.c", account::SecretText(k_password), false, std::nullopt));
  EXPECT_EQ(account::api_status(gone.error()), 401);
  // The address is free again, with no book left over.
  std::string fresh = register_account(c, "a@b.c");
  EXPECT_FALSE(run_task(account::fetch_book(c, fresh))->blob);
}
