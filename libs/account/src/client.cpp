/*
 * Talks to the account server: builds JSON requests, sends them through an HttpTransport and turns
 * the replies into checked values or errors. An AccountClient comes from create or with_transport,
 * which both refuse an unfit base address, and is then passed by value to coroutines such as login
 * and fetch_book. These build a request with request(), hand it to check_reply and, where the
 * answer matters, decode the body of a 2xx reply. The later calls need the token that login
 * returns in Saved.
 */
#include "zavc/account/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdlib>

#include <fmt/format.h>

#include "zavc/account/link.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/text.hpp"

namespace zavc::account {
namespace {

// Owns one curl URL handle for the length of a scope. curl_url() gives null when memory runs out,
// so checked_base tests u before using it.
struct CurlUrl {
  CURLU* u = curl_url();
  ~CurlUrl() { curl_url_cleanup(u); }
  // Gives a part as an owned string, or nullopt when the URL lacks it. curl allocates the text it
  // returns, so it is copied and then released with curl_free.
  std::optional<std::string> get(CURLUPart part) const {
    char* v = nullptr;
    if (curl_url_get(u, part, &v, 0) != CURLUE_OK || v == nullptr) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  }
};

// Decides from the text of the host alone, with no name lookup: a name other than "localhost" is
// refused even if it would resolve to this computer.
bool is_loopback_host(std::string host) {
  if (text::ascii_lower(host) == "localhost") return true;
  // An IPv6 host in a URL stands in brackets, which inet_pton does not accept: "[::1]" becomes
  // "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Plain http would carry the password and the token readable on the way;
// it is allowed only to a server on this computer.
Result<std::string> checked_base(std::string_view base) {
  // Trailing slashes go because request() appends paths that begin with "/"; a base ending in "/"
  // would otherwise give "//api/v1/...". The trimmed text is what gets returned, not a form
  // rebuilt by curl.
  std::string b(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  CurlUrl url;
  if (url.u == nullptr || curl_url_set(url.u, CURLUPART_URL, b.c_str(), 0) != CURLUE_OK)
    return fail("неверный адрес сервера аккаунтов");
  auto scheme = url.get(CURLUPART_SCHEME);
  auto host = url.get(CURLUPART_HOST);
  if (!scheme || !host) return fail("неверный адрес сервера аккаунтов");
  if (*scheme == "https") return b;
  if (*scheme == "http" && is_loopback_host(*host)) return b;
  return fail("адрес сервера аккаунтов должен начинаться с https:// (http — только для этого компьютера)");
}

// Wraps the precise cause, such as a missing field, in one general message for a reply that
// arrived but cannot be used.
Error bad_reply(Error cause) { return Error("сервер прислал неверный ответ", std::move(cause)); }

// Accepts nothing but a JSON object at the top level, so the decoders can look up fields in the
// result directly. A valid array or number is a bad reply too.
Result<json::Json> parse_object(std::string_view body) {
  auto parsed = json::parse_strict(body);
  if (!parsed) return fail(bad_reply(parsed.error()));
  if (!parsed->is_object()) return fail(bad_reply(Error("ответ — не объект")));
  return std::move(*parsed);
}

// Its errors are left unwrapped, because decode_me puts bad_reply around whatever goes wrong while
// it reads.
Result<Device> device_from_json(const json::Json& v) {
  if (!v.is_object()) return fail("устройство — не объект");
  Device d;
  ZAVC_ASSIGN_OR_RETURN(d.id, json::get_string(v, "id"));
  ZAVC_ASSIGN_OR_RETURN(d.linked_at, json::get_i64(v, "linked_at"));
  ZAVC_ASSIGN_OR_RETURN(d.last_seen_day, json::get_i64(v, "last_seen_day"));
  ZAVC_ASSIGN_OR_RETURN(auto platform, json::get_i64(v, "platform"));
  // Read as 64 bits and checked before narrowing, so 2147483648 is an error instead of turning
  // into a negative platform.
  if (platform < INT32_MIN || platform > INT32_MAX) return fail("поле «platform»: вне диапазона");
  d.platform = static_cast<std::int32_t>(platform);
  ZAVC_ASSIGN_OR_RETURN(d.online, json::get_bool(v, "online"));
  return d;
}

std::string credentials_body(std::string_view email, std::string_view password) {
  std::string body;
  // Room is taken up front because a growing string would leave a copy of the password in the
  // buffer it frees, where the wipe in ~HttpRequest cannot reach. The fixed text needs 22 of the
  // 32 bytes: 9 for the email key, 12 for the password key and 1 for the closing brace.
  body.reserve(32 + detail::json_string_room(email) + detail::json_string_room(password));
  body += "{\"email\":";
  detail::append_json_string(body, email);
  body += ",\"password\":";
  detail::append_json_string(body, password);
  body += '}';
  return body;
}

void set_json_body(HttpRequest& req, std::string body) {
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(body);
}

// Link proofs carry an unsigned time. A clock set before 1970 gives 0 here, where a plain cast of
// -5 would give a huge number.
std::uint64_t unix_secs(core::Clock& clock) {
  auto s = clock.unix_secs();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

// Walks inward while the nodes report an HttpStatus and returns the last that does, with its own
// text. If the first two nodes report 401 and the third nothing, the second one's text is used. An
// outermost error without a status ends the search at once.
std::optional<ApiError> ApiError::from(const Error& e) {
  // The node that carries the status is the innermost one that has it.
  for (const Error* x = &e; x != nullptr; x = x->cause()) {
    auto status = x->kind<HttpStatus>();
    if (!status) return std::nullopt;
    if (x->cause() == nullptr || !x->cause()->kind<HttpStatus>())
      return ApiError{static_cast<std::uint16_t>(*status), x->text()};
  }
  return std::nullopt;
}

// Reads the status from the outermost error alone, with no walk along the causes and no text; use
// ApiError::from when the server's message is needed.
std::optional<std::uint16_t> api_status(const Error& e) {
  auto s = e.kind<HttpStatus>();
  if (!s) return std::nullopt;
  return static_cast<std::uint16_t>(*s);
}

Result<AccountClient> AccountClient::create(std::string_view base, ClientOptions options) {
  ZAVC_ASSIGN_OR_RETURN(auto b, checked_base(base));
  core::Clock* clock = options.clock;
  // Must happen before options.http is moved away below. A clock set for the transport itself
  // wins; otherwise time-outs and link proofs run on the same clock, which lets a test drive both.
  if (options.http.clock == nullptr) options.http.clock = clock;
  ZAVC_ASSIGN_OR_RETURN(auto http, make_curl_transport(std::move(options.http)));
  return AccountClient(std::move(b), std::move(http), clock != nullptr ? clock : &core::system_clock());
}

// Takes a ready transport in place of curl, but the base address goes through the same check as in
// create.
Result<AccountClient> AccountClient::with_transport(std::string_view base, std::shared_ptr<HttpTransport> http,
                                                    core::Clock* clock) {
  ZAVC_ASSIGN_OR_RETURN(auto b, checked_base(base));
  return AccountClient(std::move(b), std::move(http), clock != nullptr ? clock : &core::system_clock());
}

HttpRequest AccountClient::request(std::string_view method, std::string_view path, std::string_view token) const {
  HttpRequest r;
  r.method = std::string(method);
  r.url = base_ + std::string(path);
  // An empty token means no Authorization header, which is how login asks before it has a token.
  if (!token.empty()) {
    std::string auth;
    // "Bearer " is 7 bytes, so the string is filled without reallocating and no stray copy of the
    // token is left behind.
    auth.reserve(7 + token.size());
    auth += "Bearer ";
    auth += token;
    r.headers.emplace_back("Authorization", std::move(auth));
  }
  return r;
}

std::string base_url_from_env(std::string_view default_base) {
  const char* v = std::getenv("ZAVC_SERVER_URL");
  // A value that is not valid UTF-8 is ignored as if the variable were unset. The address itself
  // is judged later, by checked_base.
  if (v != nullptr && text::is_valid_utf8(v)) return v;
  return std::string(default_base);
}

// The variable names a PEM file and does not hold the certificate. Unset or empty gives an empty
// string, which the curl transport takes as no extra certificates; a file that cannot be read is
// an error, with 1 MiB (1 << 20 bytes) as the limit.
Result<std::string> extra_ca_pem_from_env() {
  const char* ca = std::getenv("ZAVC_SERVER_CA");
  if (ca == nullptr || *ca == '\0') return std::string();
  return core::read_file(ca, 1 << 20);
}

// The common path for every request here. Client and request are taken by value because a
// coroutine's parameters live in its frame: references could dangle once the caller's temporaries
// are gone after the first suspension.
core::Task<Result<HttpResponse>> detail::check_reply(AccountClient client, HttpRequest request) {
  auto reply = co_await client.http().send(std::move(request));
  if (!reply) co_return fail(fmt::format("сервер аккаунтов недоступен ({})", reply.error().full()));
  // A redirect also counts as a failure, since the curl transport hands back a 3xx reply instead
  // of following it.
  if (reply->status >= 200 && reply->status <= 299) co_return std::move(*reply);
  std::string message = fmt::format("сервер ответил {}", reply->status);
  // The server's own "error" text replaces the general message when the body is an object holding
  // such a string. Any other body, for instance an HTML page from a proxy, leaves the message with
  // the status number.
  if (auto parsed = json::parse_strict(reply->body); parsed && parsed->is_object()) {
    auto it = parsed->find("error");
    if (it != parsed->end() && it->is_string()) message = it->get<std::string>();
  }
  co_return fail(ApiError{reply->status, std::move(message)}.to_error());
}

Result<std::string> decode_session_token(std::string_view body) {
  ZAVC_ASSIGN_OR_RETURN(auto root, parse_object(body));
  auto token = json::get_string(root, "token");
  if (!token) return fail(bad_reply(token.error()));
  // The expiry is required and must be an integer, but its value is not passed on to the caller.
  if (auto expires = json::get_i64(root, "expires_at"); !expires) return fail(bad_reply(expires.error()));
  return std::move(*token);
}

Result<Me> decode_me(std::string_view body) {
  ZAVC_ASSIGN_OR_RETURN(auto root, parse_object(body));
  // The macro returns from the function around it, so the reads sit in a lambda: any failed field
  // leaves the lambda, and bad_reply is added in one place below. One malformed device fails the
  // whole reply.
  auto read = [&]() -> Result<Me> {
    Me me;
    ZAVC_ASSIGN_OR_RETURN(me.id, json::get_u64(root, "id"));
    ZAVC_ASSIGN_OR_RETURN(me.email, json::get_string(root, "email"));
    ZAVC_ASSIGN_OR_RETURN(me.created_at, json::get_i64(root, "created_at"));
    ZAVC_ASSIGN_OR_RETURN(const json::Json* devices, json::get_array(root, "devices"));
    for (const auto& v : *devices) {
      ZAVC_ASSIGN_OR_RETURN(auto d, device_from_json(v));
      me.devices.push_back(std::move(d));
    }
    return me;
  };
  auto me = read();
  if (!me) return fail(bad_reply(me.error()));
  return me;
}

Result<FetchedBook> decode_book_reply(std::string_view body) {
  ZAVC_ASSIGN_OR_RETURN(auto root, parse_object(body));
  FetchedBook out;
  auto version = json::get_i64(root, "version");
  if (!version) return fail(bad_reply(version.error()));
  out.version = *version;
  auto blob = json::get_opt_string(root, "blob");
  if (!blob) return fail(bad_reply(blob.error()));
  // The version is required but the blob is not: without one, out.blob keeps its initial value and
  // the call still succeeds. A blob that is present but is not valid base64 is an error.
  if (*blob) {
    auto bytes = base64_decode(**blob);
    if (!bytes) return fail("сервер вернул повреждённую книгу");
    out.blob = std::move(*bytes);
  }
  return out;
}

core::Task<Result<std::pair<Saved, Me>>> login(AccountClient client, std::string email, SecretText password,
                                               bool create, std::optional<LinkDevice> device) {
  // The length and address form are checked just when creating an account; at sign-in the server
  // decides, so an existing short password can still be tried.
  if (create && text::count_chars(password.view()) < k_min_password_chars)
    co_return fail(fmt::format("Пароль должен быть не короче {} символов", k_min_password_chars));
  std::string normal = normalize_email(email);
  if (create && !email_form_ok(normal)) co_return fail("неверный адрес почты");

  HttpRequest req = client.request("POST", create ? "/api/v1/account/register" : "/api/v1/account/login");
  // Has to come before the password is moved into derive below. The normalized address goes both
  // to the server and into the key derivation, so different spellings that normalize alike give
  // the same key.
  set_json_body(req, credentials_body(normal, password.view()));
  auto reply = co_await check_reply(client, std::move(req));
  if (!reply) co_return fail(reply.error());
  auto token = decode_session_token(reply->body);
  if (!token) co_return fail(token.error());

  // Named first: g++ 12 copies a lambda temporary inside co_await bitwise,
  // which would free the password's buffer twice.
  auto derive = [normal, pw = std::move(password)]() { return derive_book_key(normal, pw.view()); };
  // Derivation runs on the blocking pool to keep the event loop free, and only after the server
  // has accepted the credentials, so a wrong password does not cost that work.
  auto key = co_await core::spawn_blocking(derive);
  if (!key) co_return fail(key.error());

  // The account id is needed for the link proof, so the account is read before linking. It is read
  // again afterwards because the first copy was taken before the device was linked.
  auto me = co_await fetch_me(client, *token);
  if (!me) co_return fail(me.error());
  if (device) {
    auto linked = co_await link_device(client, *token, device->key, me->id, device->id);
    if (!linked) co_return fail(linked.error());
    me = co_await fetch_me(client, *token);
    if (!me) co_return fail(me.error());
  }

  std::pair<Saved, Me> out;
  out.first.email = std::move(normal);
  out.first.token = std::move(*token);
  out.first.account_id = me->id;
  out.first.book_key = book_key_to_hex(*key);
  // The hex copy in Saved is now the one in use, so the raw key is wiped instead of waiting for
  // the end of the scope.
  key->wipe();
  out.second = std::move(*me);
  co_return out;
}

core::Task<Result<Me>> fetch_me(AccountClient client, std::string token) {
  auto reply = co_await check_reply(client, client.request("GET", "/api/v1/account", token));
  if (!reply) co_return fail(reply.error());
  co_return decode_me(reply->body);
}

core::Task<Result<void>> link_device(AccountClient client, std::string token,
                                     std::shared_ptr<const sign::DeviceKey> key, std::uint64_t account_id,
                                     sign::DeviceId id) {
  // The proof ties together the account, the device id and the client clock's current time, so a
  // clock that is far off ends up in what the server receives.
  LinkProof proof{account_id, id.value(), unix_secs(client.clock())};
  std::string body = "{\"link\":";
  detail::append_json_string(body, make_link_text(*key, proof));
  body += '}';
  HttpRequest req = client.request("POST", "/api/v1/account/devices", token);
  set_json_body(req, std::move(body));
  auto reply = co_await check_reply(client, std::move(req));
  if (!reply) co_return fail(reply.error());
  co_return Result<void>{};
}

core::Task<Result<void>> unlink_device(AccountClient client, std::string token, std::string device_id) {
  // The id is a path segment: escape it so that "/", "?" or ".." in a text
  // cannot point the request at another endpoint.
  std::string_view id = text::trim(device_id);
  char* escaped = curl_easy_escape(nullptr, id.data(), static_cast<int>(id.size()));
  if (escaped == nullptr) co_return fail("нет памяти");
  // The escaped text is copied into path before curl_free releases it.
  std::string path = std::string("/api/v1/account/devices/") + escaped;
  curl_free(escaped);
  auto reply = co_await check_reply(client, client.request("DELETE", path, token));
  if (!reply) co_return fail(reply.error());
  co_return Result<void>{};
}

core::Task<Result<void>> logout(AccountClient client, std::string token) {
  auto reply = co_await check_reply(client, client.request("POST", "/api/v1/account/logout", token));
  if (!reply) co_return fail(reply.error());
  co_return Result<void>{};
}

core::Task<Result<void>> delete_account(AccountClient client, std::string token, SecretText password) {
  std::string body;
  // Reserved for the same reason as in credentials_body: the password must not be left in an
  // outgrown buffer. The fixed text takes 13 of the 16 bytes.
  body.reserve(16 + detail::json_string_room(password.view()));
  body += "{\"password\":";
  detail::append_json_string(body, password.view());
  body += '}';
  HttpRequest req = client.request("DELETE", "/api/v1/account", token);
  set_json_body(req, std::move(body));
  auto reply = co_await check_reply(client, std::move(req));
  if (!reply) co_return fail(reply.error());
  co_return Result<void>{};
}

// A failed request passes its error on unchanged, so a caller can still look for an HTTP status in
// it; a body that does not decode gives a bad-reply or damaged-book error instead.
core::Task<Result<FetchedBook>> fetch_book(AccountClient client, std::string token) {
  auto reply = co_await check_reply(client, client.request("GET", "/api/v1/account/addressbook", token));
  if (!reply) co_return fail(reply.error());
  co_return decode_book_reply(reply->body);
}

}  // namespace zavc::account
