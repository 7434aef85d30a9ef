/*
 * Runs the account client's calls against a scripted transport and checks both the requests they
 * send and the values or errors they return. A fixture joins the transport, a manual clock and the
 * client. A test queues replies in the order the call will consume them, runs the call to its end
 * with run_task, then reads the recorded requests back. Pure helpers, such as the reply decoders
 * and the link encoder, are called directly with literal input.
 */
#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "zavc/account/client.hpp"
#include "zavc/account/link.hpp"
#include "zavc/core/json.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::account;
using zavc::account::fake::FakeHttp;
using zavc::test::run_task;

namespace {

struct Fixture {
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  core::ManualClock clock;
  // Declared last because members initialise in declaration order: the transport and the clock
  // must exist before the client takes them. The client reads the clock later through the pointer,
  // so a test can still move the time after construction.
  AccountClient client = *AccountClient::with_transport("https://acc.example", http, &clock);
};

const std::string k_me = R"({"id":7,"email":"alice@example.com","created_at":1,"devices":[]})";

// The seed is fixed, so separate calls give equal keys. A test can sign with one call's key and
// verify with another's.
std::shared_ptr<const sign::DeviceKey> device_key() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(0x42);
  return std::make_shared<const sign::DeviceKey>(sign::DeviceKey::from_seed(seed));
}

// Builds a nine-digit id from the eight-digit body 10'000'000: the body times ten is 100'000'000,
// and the check digit fills the last place. Without the right digit, check would give nothing to
// dereference.
sign::DeviceId some_id() { return *sign::device_id::check(100'000'000 + sign::device_id::damm_digit(10'000'000)); }

}  // namespace

TEST(AccountClient, BaseAddressRules) {
  auto http = std::make_shared<FakeHttp>();
  // Trailing slashes are dropped however many there are, so joining a path that begins with a
  // slash leaves exactly one between host and path.
  for (const char* base : {"https://acc.example", "https://acc.example/", "https://acc.example///"}) {
    auto c = AccountClient::with_transport(base, http);
    ASSERT_TRUE(c) << base;
    EXPECT_EQ(c->request("GET", "/api/v1/account").url, "https://acc.example/api/v1/account") << base;
  }
  struct Case {
    const char* base;
    bool ok;
  } cases[] = {
      {"https://acc.example:8443/prefix", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.8.9.10", true},
      {"http://[::1]:9000/", true},
      {"http://LOCALHOST:1", true},
      {"http://acc.example", false},
      {"http://127.example.com", false},
      {"http://10.0.0.1", false},
      {"ftp://127.0.0.1", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AccountClient::with_transport(c.base, http).has_value(), c.ok) << c.base;
}

TEST(AccountClient, ReplyChecks) {
  Fixture f;
  // An empty text marks a reply that must succeed. A missing status on a failure means that no
  // HTTP answer arrived, so the error wraps the transport's own text in brackets. With an answer,
  // the text is the server's "error" string, or a generic one with the status when the body holds
  // no such string.
  struct Case {
    const char* what;
    Result<HttpResponse> reply;
    std::optional<std::uint16_t> status;
    std::string text;
  } cases[] = {
      {"2xx", fake::reply(204, ""), std::nullopt, ""},
      {"server text", fake::reply(403, R"({"error":"Так нельзя","code":5})"), 403, "Так нельзя"},
      {"html gateway", fake::reply(502, "<html><body>Bad Gateway</body></html>"), 502, "сервер ответил 502"},
      {"error is a number", fake::reply(400, R"({"error":5})"), 400, "сервер ответил 400"},
      {"empty body", fake::reply(500, ""), 500, "сервер ответил 500"},
      {"json array", fake::reply(409, R"(["error"])"), 409, "сервер ответил 409"},
      {"time-out", fail(std::string(k_no_answer)), std::nullopt, "сервер аккаунтов недоступен (нет ответа)"},
      {"no connection", fail("нет соединения"), std::nullopt, "сервер аккаунтов недоступен (нет соединения)"},
  };
  for (auto& c : cases) {
    // The reply is moved out of the table, which is why the loop takes its cases by non-const
    // reference.
    f.http->push(std::move(c.reply));
    auto r = run_task(check_reply(f.client, f.client.request("GET", "/x")));
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.what;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().full(), c.text) << c.what;
    EXPECT_EQ(api_status(r.error()), c.status) << c.what;
    // A transport failure has no status to report, so ApiError::from is dereferenced just for
    // failures that carry one.
    if (c.status) {
      EXPECT_EQ(ApiError::from(r.error())->message, c.text) << c.what;
    }
  }
}

TEST(AccountClient, PasswordLengthCountsCharacters) {
  Fixture f;
  // The fourth argument chooses registration when true and login when false, as the two addresses
  // at the end show. Nine characters are refused locally, before a request goes out.
  auto short_reg = run_task(login(f.client, "a@b.c", SecretText("123456789"), true, std::nullopt));
  ASSERT_FALSE(short_reg);
  EXPECT_EQ(short_reg.error().text(), "Пароль должен быть не короче 10 символов");
  EXPECT_TRUE(f.http->seen().empty());

  // Ten Cyrillic letters are 20 bytes and pass; a login has no length rule.
  f.http->push(409, R"({"error":"занято"})");
  // The server's 409 text coming back proves that the password passed the local check and the
  // request was sent.
  auto cyr = run_task(login(f.client, "a@b.c", SecretText("абвгдеёжзи"), true, std::nullopt));
  ASSERT_FALSE(cyr);
  EXPECT_EQ(cyr.error().text(), "занято");
  f.http->push(401, R"({"error":"неверный пароль"})");
  auto shortlogin = run_task(login(f.client, "a@b.c", SecretText("abc"), false, std::nullopt));
  ASSERT_FALSE(shortlogin);
  // Two requests, not three: the refused nine-character registration left no trace, so index 0 is
  // the Cyrillic one.
  ASSERT_EQ(f.http->seen().size(), 2u);
  EXPECT_EQ(f.http->seen()[0].url, "https://acc.example/api/v1/account/register");
  EXPECT_EQ(f.http->seen()[1].url, "https://acc.example/api/v1/account/login");
}

TEST(AccountClient, LoginSendsNormalisedAddressAndLinks) {
  Fixture f;
  // Replies in the order the login asks for them: the session token, the account, the accepted
  // link, then the account again. The second read is needed because linking changes the device
  // list.
  f.http->push(200, R"({"token":"tok-1","expires_at":99})");
  f.http->push(200, k_me);
  f.http->push(204, "");
  f.http->push(
      200,
      R"({"id":7,"email":"alice@example.com","created_at":1,"devices":[{"id":"100-000-00x","linked_at":5,"last_seen_day":3,"platform":2,"online":true}]})");
  // The address is trimmed and lower-cased before it is sent, while the password must go out
  // exactly as typed, inner spaces and capitals included.
  auto r = run_task(login(f.client, "  Alice@Example.COM ", SecretText("Верный конь 42"), false,
                          LinkDevice{some_id(), device_key()}));
  ASSERT_TRUE(r) << r.error().full();
  const auto& [saved, me] = *r;
  EXPECT_EQ(saved.email, "alice@example.com");
  EXPECT_EQ(saved.token, "tok-1");
  EXPECT_EQ(saved.account_id, 7u);
  // Pinned as 64 hex digits, which is 32 bytes. A change in how the key is derived fails here, and
  // it would matter: a book sealed under one key cannot be opened with another.
  EXPECT_EQ(saved.book_key, "4c513aa0393e39f8d75b0153bd8d46ced033abd2940547295224780fb0bff6e7");
  // The first account reply lists no devices, so a count of one shows that the returned account
  // comes from the read after linking.
  EXPECT_EQ(me.devices.size(), 1u);

  const auto& seen = f.http->seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"email":"alice@example.com","password":"Верный конь 42"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // There is no token yet at this point. A header that was not sent reads as an empty string.
  EXPECT_EQ(seen[0].header("Authorization"), "");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[2].url, "https://acc.example/api/v1/account/devices");

  // The link names the account and this device, signed by its key, and
  // carries no public key.
  auto body = json::parse_strict(seen[2].body);
  ASSERT_TRUE(body);
  // One member means that nothing travels beside the signed link.
  EXPECT_EQ(body->size(), 1u);
  auto link = parse_link_text((*body)["link"].get<std::string>());
  ASSERT_TRUE(link);
  // The account number 7 comes from the account reply, since the token reply has none, and the
  // time comes from the fixture's clock.
  EXPECT_EQ(link->proof, (LinkProof{7, some_id().value(), static_cast<std::uint64_t>(f.clock.unix_secs())}));
  EXPECT_TRUE(sign::crypto::verify(device_key()->verifying_key(), sign::SignContext::AccountLink, link->envelope));
}

TEST(AccountClient, RefusedLinkFailsTheLogin) {
  Fixture f;
  // Three replies are enough: the refusal of the link ends the login, so the account is not read a
  // second time. The token and account already received do not turn the result into a success.
  f.http->push(200, R"({"token":"t","expires_at":0})");
  f.http->push(200, k_me);
  f.http->push(403, R"({"error":"подпись устройства не подтверждена"})");
  auto r = run_task(login(f.client, "a@b.c", SecretText("password12"), false, LinkDevice{some_id(), device_key()}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "подпись устройства не подтверждена");
  EXPECT_EQ(api_status(r.error()), 403);
}

TEST(AccountClient, LinkBeforeEpochLeavesTimeOut) {
  // The payload is in protobuf wire form, where a varint field's tag is its number times eight:
  // 0x08, 0x10 and 0x18 for fields 1 to 3. Zero fields are omitted, so {5, 0, 0} takes two bytes
  // and all zeros take none.
  EXPECT_EQ(encode_link_payload({5, 0, 0}), std::string("\x08\x05", 2));
  EXPECT_EQ(encode_link_payload({0, 0, 0}), "");
  EXPECT_EQ(encode_link_payload({1, 2, 3}), std::string("\x08\x01\x10\x02\x18\x03", 6));

  Fixture f;
  // Five seconds before the epoch. A direct cast to unsigned would give 18446744073709551611, so
  // the time is held at zero and then left out of the payload like the other zero fields.
  f.clock.set_wall(core::WallTime(std::chrono::seconds(-5)));
  f.http->push(204, "");
  ASSERT_TRUE(run_task(link_device(f.client, "t", device_key(), 9, some_id())));
  auto body = json::parse_strict(f.http->seen()[0].body);
  auto link = parse_link_text((*body)["link"].get<std::string>());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->proof.signed_at_unix, 0u);
  EXPECT_EQ(link->envelope.payload, encode_link_payload({9, some_id().value(), 0}));
}

TEST(AccountClient, RequestShapes) {
  Fixture f;
  // One handler answers all four calls, so no replies have to be queued or counted.
  f.http->on_request([](const fake::SeenRequest&) -> Result<HttpResponse> { return fake::reply(200, "{}"); });
  ASSERT_TRUE(run_task(unlink_device(f.client, "t", " \t100-004-005 ")));
  // The id is escaped as a single path segment. Unescaped, the slash, "?" and "#" would change
  // which address the DELETE reaches; as %2F, %3F and %23 they stay part of the id. The call
  // before it shows that outer whitespace is trimmed.
  ASSERT_TRUE(run_task(unlink_device(f.client, "t", "../account?x=1#y z")));
  ASSERT_TRUE(run_task(logout(f.client, "t")));
  // The password holds a quote and a backslash, so the body is right only if both are
  // JSON-escaped.
  ASSERT_TRUE(run_task(delete_account(f.client, "t", SecretText("pa\"ss\\"))));
  const auto& seen = f.http->seen();
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].url, "https://acc.example/api/v1/account/devices/100-004-005");
  EXPECT_EQ(seen[1].url, "https://acc.example/api/v1/account/devices/..%2Faccount%3Fx%3D1%23y%20z");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].url, "https://acc.example/api/v1/account/logout");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[3].url, "https://acc.example/api/v1/account");
  EXPECT_EQ(seen[3].body, R"({"password":"pa\"ss\\"})");
}

TEST(AccountClient, ReplyRecords) {
  // Unknown keys and a different key order are accepted. The id is 2^64 - 1, which a double cannot
  // hold exactly, so it must be read as an unsigned 64-bit integer.
  auto me =
      decode_me(R"({"devices":[{"id":"100-004-005","linked_at":1,"last_seen_day":2,"platform":7,"online":false,"x":1}],
                          "created_at":3,"email":"e","id":18446744073709551615,"extra":[1]})");
  ASSERT_TRUE(me) << me.error().full();
  EXPECT_EQ(me->id, 18446744073709551615u);
  EXPECT_EQ(me->devices.at(0).platform, 7);

  // In order: no created_at, a device without "online", a platform of 2^32 that would wrap to 0 if
  // cut to 32 bits, a negative id, text that is not JSON, and an array instead of an object.
  for (
      const char* bad :
      {R"({"id":1,"email":"e","devices":[]})",
       R"({"id":1,"email":"e","created_at":1,"devices":[{"id":"x","linked_at":1,"last_seen_day":2,"platform":1}]})",
       R"({"id":1,"email":"e","created_at":1,"devices":[{"id":"x","linked_at":1,"last_seen_day":2,"platform":4294967296,"online":true}]})",
       R"({"id":-1,"email":"e","created_at":1,"devices":[]})", "not json", "[]"})
    EXPECT_FALSE(decode_me(bad)) << bad;

  // The expiry is not returned and may even be negative, yet a reply without it is refused.
  EXPECT_EQ(*decode_session_token(R"({"expires_at":-1,"token":"abc"})"), "abc");
  EXPECT_FALSE(decode_session_token(R"({"token":"abc"})"));

  // A missing blob and a null one mean the same: the server has a version but no book.
  for (const char* none : {R"({"version":3})", R"({"version":3,"blob":null})"}) {
    auto b = decode_book_reply(none);
    ASSERT_TRUE(b) << none;
    EXPECT_EQ(b->version, 3);
    EXPECT_FALSE(b->blob) << none;
  }
  auto empty = decode_book_reply(R"({"version":1,"blob":""})");
  ASSERT_TRUE(empty && empty->blob);
  EXPECT_EQ(*empty->blob, "");
  EXPECT_EQ(*decode_book_reply(R"({"version":1,"blob":"AQID"})")->blob, "\x01\x02\x03");
  // Decoding is strict. The cases are missing padding, data after padding, too little padding,
  // stray bits in the last symbol ("R" is 010001, and its low four bits must be zero), the URL
  // alphabet, and a line feed after valid text.
  for (const char* broken : {"AQI", "AQI=x", "AQ=", "AR==", "A-_/", "AQID\\n"}) {
    auto b = decode_book_reply(std::string(R"({"version":1,"blob":")") + broken + "\"}");
    ASSERT_FALSE(b) << broken;
    EXPECT_EQ(b.error().text(), "сервер вернул повреждённую книгу") << broken;
  }
  EXPECT_FALSE(decode_book_reply(R"({"blob":null})"));
  EXPECT_FALSE(decode_book_reply(R"({"version":1,"blob":7})"));
}

TEST(AccountClient, LinkTextDecoding) {
  auto key = device_key();
  std::string text = make_link_text(*key, {7, some_id().value(), 99});
  auto ok = parse_link_text(text);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->proof, (LinkProof{7, some_id().value(), 99}));

  // These are wire bytes before base64. 0x0a tags field 1 as length-delimited and 0x08 tags it as
  // a varint. The second case claims five bytes where one is left, and in the third 0xff says that
  // another byte follows.
  for (std::string bad : {
           std::string("\x08\x01", 2),          // payload as a varint: wrong wire type
           std::string("\x0a\x05\x08", 3),      // length runs past the end
           std::string("\x0a\x02\x08\xff", 4),  // payload whose varint is cut off
       })
    EXPECT_FALSE(parse_link_text(base64_encode(bad))) << base64_encode(bad);
  EXPECT_FALSE(parse_link_text("not base64"));
  // The length is a multiple of four and "A" is a base64 symbol, so the refusal cannot be put down
  // to malformed base64.
  EXPECT_FALSE(parse_link_text(std::string(5000, 'A')));
}
