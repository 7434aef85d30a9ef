/*
 * Serves accounts, sessions, linked devices and the address book as JSON over HTTPS. start() opens
 * the store, builds the guard on it, makes a self-signed certificate, installs the routes and
 * binds the port, and then runs the listening loop on a thread that stop() joins. Routes go both
 * into the HTTPS library and into routes_, so handle() runs the same handlers without a socket. A
 * routed request is counted and offered to the fault switch first; its handler then checks the
 * input, asks the guard or the token table, and turns the store's answer into a reply. The store
 * is given hashes of tokens and passwords, not their text.
 */
#include "account_api.hpp"

#include <argon2.h>
#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <regex>

#include <fmt/format.h>

#include "zavc/account/book.hpp"
#include "zavc/account/link.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::server {
namespace {

constexpr std::string_view k_log = "zavc_server::account";
// Must leave room for the largest book in Base64 with its JSON around it: 2 MiB of blob becomes
// 2,796,204 characters, below the 4,194,304 allowed here. Raise it together with k_max_book.
constexpr std::size_t k_max_body = 4u << 20;
constexpr std::size_t k_workers = 64;
constexpr std::size_t k_max_book = 2u << 20;
constexpr std::size_t k_max_email = 254;
// Measured in bytes, while the minimum below is measured by text::count_chars, so the two limits
// are not in the same unit.
constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_min_password_chars = 10;

// Password hashes: Argon2id with the client's book-key costs (the memory
// in the options) and a random salt.
constexpr std::uint32_t k_hash_passes = 2;
constexpr std::size_t k_hash_len = 32;

// ---- certificate -----------------------------------------------------------

struct Credentials {
  // Owned here and freed by the destructor, which also copes with a half-filled object because
  // both free functions accept null.
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  std::string pem;
  ~Credentials() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy at the end of the list (-1), so the extension is freed here whether or not it was
// added.
bool add_ext(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A fresh P-256 key and a self-signed certificate for this computer's names.
Result<void> make_credentials(Credentials& c) {
  // Both pointers go straight into c, so an early return below leaves them to its destructor.
  c.key = EVP_EC_gen("P-256");
  c.cert = X509_new();
  if (c.key == nullptr || c.cert == nullptr) return fail("сертификат сервера не создан");
  // Each start makes a certificate with the same issuer name; 64 random bits as the serial number
  // keep two of them distinguishable.
  std::array<std::uint8_t, 8> serial{};
  if (!sign::crypto::random_bytes(serial)) return fail("нет случайных чисел");
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.cert)) != nullptr;
  BN_free(bn);
  // The version field counts from zero, so 2 means X.509 v3, which extensions require. The start
  // lies an hour in the past to tolerate a client whose clock runs behind; the end is 365 days
  // ahead.
  ok = ok && X509_set_version(c.cert, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(c.cert), 60L * 60 * 24 * 365) != nullptr &&
       X509_set_pubkey(c.cert, c.key) == 1;
  X509_NAME* name = X509_get_subject_name(c.cert);
  // The subject name is filled in before it is copied as the issuer. Signing comes last because
  // the signature covers all the fields above. X509_sign returns the signature's length, hence the
  // test for more than zero instead of for 1.
  ok = ok &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zavc-server"), -1,
                                  -1, 0) == 1 &&
       X509_set_issuer_name(c.cert, name) == 1 && add_ext(c.cert, NID_basic_constraints, "critical,CA:TRUE") &&
       add_ext(c.cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
       add_ext(c.cert, NID_ext_key_usage, "serverAuth") &&
       add_ext(c.cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
       X509_sign(c.cert, c.key, EVP_sha256()) > 0;
  if (!ok) return fail("сертификат сервера не создан");
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, c.cert) != 1) {
    BIO_free(bio);
    return fail("сертификат сервера не создан");
  }
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text must be copied into c.pem before the
  // BIO is freed.
  long len = BIO_get_mem_data(bio, &data);
  c.pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return {};
}

// ---- replies ---------------------------------------------------------------

void reply_json(httplib::Response& res, int status, const json::Json& body) {
  res.status = status;
  res.set_content(json::dump(body), "application/json");
}

void reply_error(httplib::Response& res, int status, std::string_view text) {
  json::Json body = json::Json::object();
  body["error"] = std::string(text);
  reply_json(res, status, body);
}

void reply_ok(httplib::Response& res) { reply_json(res, 200, json::Json::object()); }

// 429 or 503 with the wait, in the text for the person and in Retry-After.
void reply_wait(httplib::Response& res, int status, std::string_view text, core::Duration wait) {
  // Rounded up so that the client does not come back too early, and at least one second: 1.2 s
  // gives 2, and a zero wait gives 1.
  const auto secs = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
  res.set_header("Retry-After", std::to_string(secs));
  reply_error(res, status, fmt::format("{} Попробуйте через {}.", text, wait_text(wait)));
}

void reply_busy(httplib::Response& res) { reply_wait(res, 503, "Сервер сейчас занят.", std::chrono::minutes(1)); }

// Returns nothing once it has written the 400, so the caller must return without touching res.
// Valid JSON that is not an object, such as an array, is refused too.
std::optional<json::Json> body_object(const httplib::Request& req, httplib::Response& res) {
  auto parsed = json::parse_strict(req.body);
  if (!parsed || !parsed->is_object()) {
    reply_error(res, 400, "неверный запрос");
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Follows the same contract as body_object: an empty result means that the 400 is already in res.
std::optional<std::string> string_field(const json::Json& body, std::string_view key, httplib::Response& res) {
  auto v = json::get_string(body, key);
  if (!v) {
    reply_error(res, 400, "неверный запрос");
    return std::nullopt;
  }
  return std::move(*v);
}

// A database another connection held past the wait is a busy server, not a
// broken one: the client is told to come again.
void internal_error(httplib::Response& res, const Error& e) {
  if (e.is(StoreError::Busy)) {
    ZLOG_WARN(k_log, "аккаунты: база занята", log::kv("error", e.full()));
    return reply_busy(res);
  }
  ZLOG_WARN(k_log, "аккаунты: ошибка хранилища", log::kv("error", e.full()));
  // The detail of the error goes to the log; the client gets a fixed text.
  reply_error(res, 500, "внутренняя ошибка сервера");
}

// ---- secrets ---------------------------------------------------------------

std::string token_hash(std::string_view token) {
  // Gives the 32 raw digest bytes, not hex. There is no salt, so equal input gives an equal
  // string, which finding a token by its hash relies on. Login and account deletion also use it on
  // e-mails, and both must derive the same key for the guard's addresses.
  auto d = sign::crypto::sha256(token);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// 32 random bytes become 64 hex characters. The raw copy is wiped; the returned string is the
// caller's to handle.
Result<std::string> new_token() {
  std::array<std::uint8_t, 32> raw{};
  ZAVC_TRY(sign::crypto::random_bytes(raw));
  std::string out = hex::encode(raw);
  sign::wipe(raw);
  return out;
}

// The costs go into the encoded hash: a check reads them from there.
Result<std::string> hash_password(std::string_view password, std::uint32_t memory_kib) {
  std::array<std::uint8_t, 16> salt{};
  ZAVC_TRY(sign::crypto::random_bytes(salt));
  // argon2_encodedlen counts the terminating zero, which the library writes into the buffer. The
  // resize below cuts the string at that zero, so the stored hash has no trailing zero bytes.
  std::string encoded(argon2_encodedlen(k_hash_passes, memory_kib, 1, salt.size(), k_hash_len, Argon2_id), '\0');
  int rc = argon2id_hash_encoded(k_hash_passes, memory_kib, 1, password.data(), password.size(), salt.data(),
                                 salt.size(), k_hash_len, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(fmt::format("пароль не обработан: {}", argon2_error_message(rc)));
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  return encoded;
}

// Every result other than ARGON2_OK counts as a mismatch, including a hash that cannot be decoded
// or a failed memory allocation.
bool password_matches(const std::string& encoded, std::string_view password) {
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

// The guard's known addresses in the account database: a restart keeps them.
// A failed read takes the address for a stranger's.
class StoredKnownAddresses final : public KnownAddresses {
 public:
  // Holds a reference, so the store must outlive the guard that owns this object.
  explicit StoredKnownAddresses(AccountStore& store) : store_(store) {}
  bool knows(const std::string& account, const std::string& address) override {
    auto known = store_.knows_address(account, address);
    if (!known) ZLOG_WARN(k_log, "аккаунты: известные адреса не прочитаны", log::kv("error", known.error().full()));
    return known && *known;
  }
  // A failed write is logged and goes no further: the login that led here still succeeds, and the
  // address may be taken for a stranger's next time.
  void remember(const std::string& account, const std::string& address, std::size_t keep) override {
    if (auto r = store_.remember_address(account, address, keep); !r)
      ZLOG_WARN(k_log, "аккаунты: адрес не запомнен", log::kv("error", r.error().full()));
  }

 private:
  AccountStore& store_;
};

std::string fault_page() {
  return "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>";
}

}  // namespace

// ---- directory -------------------------------------------------------------

void MemoryDeviceDirectory::add(sign::DeviceId id, const sign::Key32& key, DevicePresence presence) {
  std::lock_guard lock(mutex_);
  // Adding an ID again replaces its key and its presence together.
  devices_[id.value()] = {key, presence};
}

std::optional<sign::Key32> MemoryDeviceDirectory::key_for(sign::DeviceId id) const {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(id.value());
  if (it == devices_.end()) return std::nullopt;
  return it->second.first;
}

// An unknown ID yields a default presence, not an error. The account route then falls back to the
// day stored with the link.
DevicePresence MemoryDeviceDirectory::presence(sign::DeviceId id) const {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(id.value());
  return it == devices_.end() ? DevicePresence{} : it->second.second;
}

// ---- forwarded clients -----------------------------------------------------

std::uint64_t ForwardedClients::add(std::uint16_t front_port, std::string address) {
  std::lock_guard lock(mutex_);
  // The ticket grows under the lock, so two registrations of one port get different numbers. A
  // second registration overwrites the address of the first.
  by_port_[front_port] = {++next_, std::move(address)};
  return next_;
}

// The ticket guards against port reuse. Say port 50000 was added with ticket 1, then added again
// with ticket 2 before the first connection was cleaned up: remove(50000, 1) sees 2 and leaves the
// newer address in place.
void ForwardedClients::remove(std::uint16_t front_port, std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (auto it = by_port_.find(front_port); it != by_port_.end() && it->second.first == ticket) by_port_.erase(it);
}

std::optional<std::string> ForwardedClients::find(std::uint16_t front_port) const {
  std::lock_guard lock(mutex_);
  auto it = by_port_.find(front_port);
  if (it == by_port_.end()) return std::nullopt;
  return it->second.second;
}

// ---- faults ----------------------------------------------------------------

Result<FaultRule> parse_fault_rule(std::string_view text) {
  // Reads kind, then an optional *count, then an optional @METHOD path. "409*2@PUT
  // /api/v1/account/addressbook" gives Conflict409, two times, for that method and path. The part
  // after @ is split off first, so a star within a path is not taken for a count. Parts left out
  // keep the defaults of FaultRule.
  FaultRule rule;
  std::string_view head = text;
  if (auto at = text.find('@'); at != std::string_view::npos) {
    head = text.substr(0, at);
    std::string_view where = text.substr(at + 1);
    auto space = where.find(' ');
    if (space == std::string_view::npos) return fail(fmt::format("правило сбоя «{}»: нужен метод и путь", text));
    rule.method = std::string(where.substr(0, space));
    rule.path = std::string(where.substr(space + 1));
  }
  if (auto star = head.find('*'); star != std::string_view::npos) {
    std::string_view count = head.substr(star + 1);
    int n = 0;
    auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // from_chars stops at the first character that is not a digit, so "3x" is caught by comparing
    // p with the end. An empty count and an overflowing one set ec. Zero and negative counts are
    // refused because take() reads them as spent and unlimited.
    if (ec != std::errc() || p != count.data() + count.size() || n <= 0)
      return fail(fmt::format("правило сбоя «{}»: неверное число повторов", text));
    rule.times = n;
    head = head.substr(0, star);
  }
  if (head == "409")
    rule.kind = FaultKind::Conflict409;
  else if (head == "500")
    rule.kind = FaultKind::Error500;
  else if (head == "502html")
    rule.kind = FaultKind::Html502;
  else if (head == "notjson")
    rule.kind = FaultKind::NotJson;
  else if (head == "hang")
    rule.kind = FaultKind::Hang;
  else
    return fail(fmt::format("правило сбоя «{}»: неизвестный сбой", text));
  return rule;
}

void AccountFaults::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void AccountFaults::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  // Wakes the requests hanging now, without affecting later ones: those record the new number and
  // wait for the next clear().
  ++release_generation_;
  cv_.notify_all();
}

// The first rule that fits wins, in the order added. An empty method or path fits all, a positive
// count is used up by one, and a negative count lasts until clear(). With 409*1 and then 500*1 on
// one path, the first request gets 409, the second 500, and the third goes to the real handler.
std::optional<FaultKind> AccountFaults::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto& r : rules_) {
    if (r.times == 0) continue;
    if (!r.method.empty() && r.method != method) continue;
    if (!r.path.empty() && r.path != path) continue;
    if (r.times > 0) --r.times;
    return r.kind;
  }
  return std::nullopt;
}

void AccountFaults::hang() {
  std::unique_lock lock(mutex_);
  // Read under the lock that the wait releases, so a clear() before this point does not free the
  // request and one after it cannot be missed.
  auto generation = release_generation_;
  ++hanging_;
  cv_.wait(lock, [&] { return stopped_ || release_generation_ != generation; });
  // The wait returns holding the lock again, so the counter is changed under it.
  --hanging_;
}

std::size_t AccountFaults::hanging() const {
  std::lock_guard lock(mutex_);
  return hanging_;
}

void AccountFaults::stop() {
  std::lock_guard lock(mutex_);
  // Stays set, so a request that reaches hang() after this returns at once instead of blocking the
  // shutdown.
  stopped_ = true;
  cv_.notify_all();
}

// ---- server ----------------------------------------------------------------

struct AccountApi::Route {
  // One entry of the table that handle() walks; the same handler is also registered with the HTTPS
  // library.
  std::string method;
  std::regex path;
  std::function<void(const httplib::Request&, httplib::Response&)> handler;
};

AccountApi::AccountApi() = default;

// Runs the first route whose method is equal and whose pattern covers the whole path, on the
// caller's thread. The match fills req.matches, from which the unlink route takes the device ID.
// The method changes no table, but the handlers do change the store and the counts.
void AccountApi::handle(httplib::Request& req, httplib::Response& res) const {
  for (const auto& r : routes_) {
    if (r.method == req.method && std::regex_match(req.path, req.matches, r.path)) {
      r.handler(req, res);
      return;
    }
  }
  res.status = 404;
}

Result<std::unique_ptr<AccountApi>> AccountApi::start(AccountApiOptions options) {
  if (!options.devices) return fail("серверу аккаунтов нужен реестр устройств");
  if (options.clock == nullptr) options.clock = &core::system_clock();
  std::unique_ptr<AccountApi> api(new AccountApi());
  // Copied before options is moved away on the next line; from there on, only api->options_ holds
  // the settings.
  for (auto& rule : options.faults) api->faults_.add(rule);
  api->options_ = std::move(options);
  // The store has to be open before the guard is built, since the guard's known addresses refer to
  // it.
  ZAVC_ASSIGN_OR_RETURN(api->store_, AccountStore::open(api->options_.database, api->options_.database_wait));
  api->guard_ = std::make_unique<AccountGuard>(api->options_.limits, *api->options_.clock,
                                               std::make_shared<StoredKnownAddresses>(*api->store_));
  // The hash an unknown address is checked against: a login then costs the
  // same whether the address has an account or not.
  std::array<std::uint8_t, 32> nobody{};
  ZAVC_TRY(sign::crypto::random_bytes(nobody));
  ZAVC_ASSIGN_OR_RETURN(api->stand_in_hash_, hash_password(hex::encode(nobody), api->options_.hash_memory_kib));

  // Local to this function: the TLS context takes its own references to the certificate and key,
  // so freeing these at the end leaves the server working.
  Credentials creds;
  ZAVC_TRY(make_credentials(creds));
  api->cert_pem_ = creds.pem;
  api->server_ = std::make_unique<httplib::SSLServer>(creds.cert, creds.key);
  if (!api->server_->is_valid()) return fail("HTTPS-сервер аккаунтов не создан");
  // The library refuses a larger body with 413 before a handler sees it.
  api->server_->set_payload_max_length(k_max_body);
  // Headers and body go out in separate writes; without this each reply
  // waits for the client's delayed acknowledgement (about 40 ms).
  api->server_->set_tcp_nodelay(true);
  // Requests reach it through the front, which times each one and caps the
  // connections of a source; enough workers that those a source may hold
  // leave room for everyone else.
  api->server_->set_keep_alive_max_count(100);
  // The library takes ownership of the pool. A worker stays with its connection until that closes,
  // so 64 connections are served at a time, and a request held by the Hang fault occupies one of
  // them.
  api->server_->new_task_queue = [] { return new httplib::ThreadPool(k_workers); };
  // The front times each request as a whole (10 s) and cuts it there; a
  // pause shorter than that, as a loaded machine makes between two pieces
  // of a body, must not get the request answered half-read instead.
  api->server_->set_read_timeout(std::chrono::seconds(15));
  // Must come before the listening thread starts: the route tables are read without a lock
  // afterwards.
  api->install_routes();

  const auto& host = api->options_.host;
  // Port 0 lets the system choose one, and the choice is kept in port_ for base_url(). Both
  // failures end up as -1 and are reported below.
  int port = api->options_.port == 0 ? api->server_->bind_to_any_port(host)
                                     : (api->server_->bind_to_port(host, api->options_.port) ? api->options_.port : -1);
  if (port <= 0) return fail(fmt::format("сервер аккаунтов не занял порт на {}", host));
  api->port_ = port;
  // The port is already bound, so base_url() is right as soon as start() returns, and early
  // connections wait in the system's queue. The thread uses raw pointers into api, so it must be
  // joined before api is destroyed. The flag tells stop() that the loop ended, even if it did so
  // before anyone saw it running.
  api->thread_ = std::thread([server = api->server_.get(), ended = &api->listen_ended_] {
    server->listen_after_bind();
    ended->store(true);
  });
  ZLOG_INFO(k_log, "сервер аккаунтов запущен", log::kv("url", api->base_url()));
  return api;
}

AccountApi::~AccountApi() { stop(); }

void AccountApi::stop() {
  // Comes first: a worker waiting in hang() would otherwise keep the library from finishing its
  // pool, and the join below would not return.
  faults_.stop();
  // Not joinable on a second call or after a start() that failed early, so the destructor may
  // follow an explicit stop().
  if (thread_.joinable()) {
    // The library's stop does nothing until its loop has begun: one asked
    // for right after the start would be missed and the join never return.
    while (!server_->is_running() && !listen_ended_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
  }
}

std::string AccountApi::base_url() const {
  const auto& host = options_.host;
  return host.find(':') != std::string::npos ? fmt::format("https://[{}]:{}", host, port_)
                                             : fmt::format("https://{}:{}", host, port_);
}

// Looks up the exact path as it was requested, and includes requests that were answered by a
// fault. A path that matched no route was not counted.
std::size_t AccountApi::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(counts_mutex_);
  auto it = counts_.find(fmt::format("{} {}", method, path));
  return it == counts_.end() ? 0 : it->second;
}

// Has three outcomes: empty means that the busy reply is already written, false that the password
// does not match, true that it does. True also implies that row holds an account, so callers may
// dereference it.
std::optional<bool> AccountApi::check_password(const std::optional<AccountRow>& row, std::string_view password,
                                               httplib::Response& res) {
  // Registration refuses such a password, so no account created there can have it, and no hashing
  // is spent on it.
  if (password.size() > k_max_password) return false;
  bool matches = false;
  const std::string& hash = row ? row->password_hash : stand_in_hash_;
  if (!guard_->run_hash([&] { matches = password_matches(hash, password); })) {
    reply_busy(res);
    return std::nullopt;
  }
  return matches && row.has_value();
}

// True means that the reply is written and the handler must not run. Counting comes before the
// fault is chosen, so failed requests show up in requests() too.
bool AccountApi::apply_fault(const std::string& method, const std::string& path, httplib::Response& res) {
  {
    // The lock ends with this block. Held any longer, a request stuck in hang() would block the
    // counting of all the others.
    std::lock_guard lock(counts_mutex_);
    ++counts_[fmt::format("{} {}", method, path)];
  }
  auto fault = faults_.take(method, path);
  if (!fault) return false;
  switch (*fault) {
    case FaultKind::Conflict409:
      reply_error(res, 409, "книгу уже изменили на другом устройстве");
      break;
    case FaultKind::Error500:
      res.status = 500;
      break;
    case FaultKind::Html502:
      res.status = 502;
      res.set_content(fault_page(), "text/html");
      break;
    case FaultKind::NotJson:
      res.status = 200;
      res.set_content("это не JSON", "text/plain");
      break;
    case FaultKind::Hang:
      // Blocks this worker until the faults are cleared or stopped; the 503 is written after that.
      faults_.hang();
      res.status = 503;
      break;
  }
  return true;
}

void AccountApi::install_routes() {
  using httplib::Request;
  using httplib::Response;
  auto& srv = *server_;
  core::Clock& clock = *options_.clock;
  // Each route is the server's and handle()'s.
  auto route = [this, &srv](const char* method, const char* pattern, auto handler) {
    // The handler is copied into both tables, so it must not hold references to locals of
    // install_routes().
    routes_.push_back(Route{method, std::regex(pattern), handler});
    const std::string_view m(method);
    if (m == "GET") {
      srv.Get(pattern, handler);
    } else if (m == "POST") {
      srv.Post(pattern, handler);
    } else if (m == "PUT") {
      srv.Put(pattern, handler);
    } else {
      // Methods other than GET, POST and PUT land here, so a route with a new method needs its own
      // branch above.
      srv.Delete(pattern, handler);
    }
  };
  // A clock set before 1970 counts as zero, so the times stored are never negative.
  auto now = [&clock] { return std::max<std::int64_t>(clock.unix_secs(), 0); };

  // Every route first counts its request and applies a fault switch. Not a
  // pre-routing handler: that one answers before the body is read, and the
  // unread body would then be taken for the next request on the connection.
  auto guarded = [this](auto handler) {
    return [this, handler](const Request& req, Response& res) {
      if (!apply_fault(req.method, req.path, res)) handler(req, res);
    };
  };

  // The account of the bearer token, or a 401 already written.
  auto authenticate = [this, now](const Request& req, Response& res) -> std::optional<std::uint64_t> {
    std::string header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The header must be longer than the prefix, so "Bearer " with nothing after it falls through
    // to the 401.
    if (header.size() > prefix.size() && std::string_view(header).substr(0, prefix.size()) == prefix) {
      auto account = store_->account_for_token(token_hash(std::string_view(header).substr(prefix.size())), now());
      // Two layers: a failed Result is a storage error and becomes 503 or 500, while an empty
      // optional inside a good one means that no account came back for the token, which ends in
      // the 401 below.
      if (!account) {
        internal_error(res, account.error());
        return std::nullopt;
      }
      if (*account) return **account;
    }
    reply_error(res, 401, "сессия истекла — войдите снова");
    return std::nullopt;
  };

  // The client's address: for a request through the HTTPS front, the one
  // the front took it from.
  auto client_of = [this](const Request& req) {
    // The front's local port is the key to the real client, so the table is consulted only for
    // peers at 127.0.0.1. The range check keeps the cast from wrapping: 70000 would turn into 4464
    // and find someone else's entry. With no entry, the peer's own address is used.
    if (options_.forwarded && req.remote_addr == "127.0.0.1" && req.remote_port > 0 && req.remote_port <= 65535) {
      if (auto a = options_.forwarded->find(static_cast<std::uint16_t>(req.remote_port))) return *a;
    }
    return req.remote_addr;
  };

  // Sends the token to the client in this one reply and stores its hash, so the token must be
  // stored before the reply is written. The expiry is in Unix seconds like now(): at 1000 with a
  // lifetime count of 3600 it is 4600.
  auto open_session = [this, now](std::uint64_t account, Response& res) {
    auto token = new_token();
    if (!token) return internal_error(res, token.error());
    std::int64_t t = now();
    std::int64_t expires = t + options_.token_lifetime.count();
    if (auto r = store_->add_token(token_hash(*token), account, expires, t); !r) return internal_error(res, r.error());
    json::Json body = json::Json::object();
    body["token"] = *token;
    body["expires_at"] = expires;
    reply_json(res, 200, body);
  };

  route("POST", "/api/v1/account/register",
        guarded([this, now, open_session, client_of](const Request& req, Response& res) {
          auto body = body_object(req, res);
          if (!body) return;
          auto email = string_field(*body, "email", res);
          // Skipped once the e-mail has failed, so that a single error is written to res.
          auto password = email ? string_field(*body, "password", res) : std::nullopt;
          if (!password) return;
          std::string normal = account::normalize_email(*email);
          // Checked on the normalized form, since that is what gets stored and looked up at login.
          if (normal.size() > k_max_email || !account::email_form_ok(normal))
            return reply_error(res, 400, "неверный адрес почты");
          if (text::count_chars(*password) < k_min_password_chars)
            return reply_error(res, 400, fmt::format("Пароль должен быть не короче {} символов", k_min_password_chars));
          if (password->size() > k_max_password)
            return reply_error(res, 400, fmt::format("Пароль должен быть не длиннее {} байт", k_max_password));
          // Zero means allowed. It stands after the form checks, so a malformed request does not
          // use up the source's allowance, and before the hashing, so a refused one costs no
          // Argon2 run.
          if (auto wait = guard_->take_registration(client_of(req)); wait > core::Duration::zero())
            return reply_wait(res, 429, "Слишком много новых аккаунтов с этого адреса.", wait);
          // The optional is filled inside run_hash; the Result within it tells whether hashing
          // worked. The busy return comes before the dereference, so an unfilled one is never
          // read.
          std::optional<Result<std::string>> hash;
          if (!guard_->run_hash([&] { hash = hash_password(*password, options_.hash_memory_kib); }))
            return reply_busy(res);
          if (!*hash) return internal_error(res, hash->error());
          // There is no lookup beforehand: an address already taken is reported by the insert
          // itself as Conflict.
          auto id = store_->create_account(normal, **hash, now());
          if (!id) {
            if (id.error().is(StoreError::Conflict)) return reply_error(res, 409, "аккаунт с этим адресом уже есть");
            return internal_error(res, id.error());
          }
          ZLOG_INFO(k_log, "аккаунт создан", log::kv("account", *id));
          open_session(*id, res);
        }));

  route("POST", "/api/v1/account/login", guarded([this, open_session, client_of](const Request& req, Response& res) {
          auto body = body_object(req, res);
          if (!body) return;
          auto email = string_field(*body, "email", res);
          auto password = email ? string_field(*body, "password", res) : std::nullopt;
          if (!password) return;
          // Failures count per e-mail, with an account or not: the limits
          // must not tell which ones have accounts either. Kept as a
          // digest, so a long e-mail costs the table no more than a short one.
          const std::string normal = account::normalize_email(*email);
          const std::string from = client_of(req);
          const std::string counted = token_hash(normal);
          // Asked before the lookup and the hashing, so a source or e-mail over its limit costs
          // neither.
          if (auto wait = guard_->begin_login(from, counted); wait > core::Duration::zero())
            return reply_wait(res, 429, "Слишком много попыток входа.", wait);
          auto row = store_->find_by_email(normal);
          if (!row) return internal_error(res, row.error());
          auto matches = check_password(*row, *password, res);
          if (!matches) return;
          // One answer for an unknown address and a wrong password.
          if (!*matches) return reply_error(res, 401, "неверный адрес или пароль");
          // Reported only after the password matched, with the same source and digest that
          // begin_login was given.
          guard_->login_succeeded(from, counted);
          open_session((*row)->id, res);
        }));

  route("POST", "/api/v1/account/logout", guarded([this](const Request& req, Response& res) {
          std::string header = req.get_header_value("Authorization");
          constexpr std::string_view prefix = "Bearer ";
          if (header.size() <= prefix.size() || std::string_view(header).substr(0, prefix.size()) != prefix)
            return reply_error(res, 401, "сессия истекла — войдите снова");
          // Removes by hash directly instead of authenticating first; false means that no such
          // token was stored, for instance on a second logout.
          auto removed = store_->remove_token(token_hash(std::string_view(header).substr(prefix.size())));
          if (!removed) return internal_error(res, removed.error());
          if (!*removed) return reply_error(res, 401, "сессия истекла — войдите снова");
          reply_ok(res);
        }));

  route("GET", "/api/v1/account", guarded([this, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          auto row = store_->find_by_id(*account);
          if (!row) return internal_error(res, row.error());
          // The token was good a moment ago, but the account may have been deleted between the two
          // reads.
          if (!*row) return reply_error(res, 401, "сессия истекла — войдите снова");
          auto linked = store_->devices(*account);
          if (!linked) return internal_error(res, linked.error());
          json::Json devices = json::Json::array();
          for (const auto& d : *linked) {
            auto id = sign::device_id::check(d.device_id);
            // A stored number that fails the ID check is left out, and the rest of the list is
            // still returned.
            if (!id) continue;
            DevicePresence p = options_.devices->presence(*id);
            json::Json o = json::Json::object();
            o["id"] = sign::device_id::fmt(*id);
            o["linked_at"] = d.linked_at;
            // The directory's day is preferred; without one, the day stored with the link is
            // shown.
            o["last_seen_day"] = p.last_seen_day.value_or(d.last_seen_day);
            o["platform"] = p.platform;
            o["online"] = p.online;
            devices.push_back(std::move(o));
          }
          json::Json body = json::Json::object();
          body["id"] = (*row)->id;
          body["email"] = (*row)->email;
          body["created_at"] = (*row)->created_at;
          body["devices"] = std::move(devices);
          reply_json(res, 200, body);
        }));

  route("DELETE", "/api/v1/account", guarded([this, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          auto body = body_object(req, res);
          if (!body) return;
          // A valid token alone does not delete an account. A wrong password gives 403 here, so
          // that the client can tell it from the 401 of an ended session.
          auto password = string_field(*body, "password", res);
          if (!password) return;
          auto row = store_->find_by_id(*account);
          if (!row) return internal_error(res, row.error());
          auto matches = check_password(*row, *password, res);
          if (!matches) return;
          if (!*matches) return reply_error(res, 403, "неверный пароль");
          // The row was read earlier and still holds the e-mail needed for the digest below.
          // Registration stored it normalized, so the digest equals the one login uses. A failure
          // there is only logged, as the account is already gone.
          if (auto r = store_->delete_account(*account); !r) return internal_error(res, r.error());
          // Whoever takes the address next starts with no known addresses.
          if (auto r = store_->forget_addresses(token_hash((*row)->email)); !r)
            ZLOG_WARN(k_log, "аккаунты: адреса удалённого аккаунта остались", log::kv("error", r.error().full()));
          ZLOG_INFO(k_log, "аккаунт удалён", log::kv("account", *account));
          reply_ok(res);
        }));

  route("POST", "/api/v1/account/devices", guarded([this, now, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          auto body = body_object(req, res);
          if (!body) return;
          auto text = string_field(*body, "link", res);
          if (!text) return;
          auto link = account::parse_link_text(*text);
          if (!link) return reply_error(res, 400, link.error().text());
          // The payload is read before the check only to find whose key checks it.
          auto id = sign::device_id::check(link->proof.device_id);
          if (!id) return reply_error(res, 400, "неверный ID устройства");
          auto key_bytes = options_.devices->key_for(*id);
          if (!key_bytes) return reply_error(res, 404, "устройство с этим ID не зарегистрировано");
          auto key = sign::crypto::parse_public_key(*key_bytes);
          if (!key || !sign::crypto::verify(*key, sign::SignContext::AccountLink, link->envelope))
            return reply_error(res, 403, "подпись устройства не подтверждена");
          // Compared after the signature has been verified, so the number is the one the device
          // signed: a proof made for account 5 cannot link the device to account 7.
          if (link->proof.account_id != *account) return reply_error(res, 403, "подпись выдана для другого аккаунта");
          std::int64_t t = now();
          // The last argument is the day number since 1970, rounded down: 1,700,000,000 s gives
          // 19675.
          if (auto r = store_->link_device(*account, id->value(), t, t / 86400); !r)
            return internal_error(res, r.error());
          reply_ok(res);
        }));

  route("DELETE", R"(/api/v1/account/devices/(.+))", guarded([this, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          // The captured group is the ID as text from the path, so it is parsed here, whereas the
          // link route checks a number. At least one character is needed: a path ending in
          // "devices/" matches no route.
          auto id = sign::device_id::parse(req.matches[1].str());
          if (!id) return reply_error(res, 400, "неверный ID устройства");
          auto removed = store_->unlink_device(*account, id->value());
          if (!removed) return internal_error(res, removed.error());
          if (!*removed) return reply_error(res, 404, "устройство не привязано к аккаунту");
          reply_ok(res);
        }));

  route("GET", "/api/v1/account/addressbook", guarded([this, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          auto book = store_->book(*account);
          if (!book) return internal_error(res, book.error());
          json::Json body = json::Json::object();
          body["version"] = book->version;
          // An account without a book gets null, which a client can tell from an empty blob; the
          // version is sent either way.
          body["blob"] = book->blob ? json::Json(account::base64_encode(*book->blob)) : json::Json(nullptr);
          reply_json(res, 200, body);
        }));

  route("PUT", "/api/v1/account/addressbook", guarded([this, authenticate](const Request& req, Response& res) {
          auto account = authenticate(req, res);
          if (!account) return;
          auto body = body_object(req, res);
          if (!body) return;
          auto blob_text = string_field(*body, "blob", res);
          if (!blob_text) return;
          auto version = json::get_i64(*body, "version");
          if (!version) return reply_error(res, 400, "неверный запрос");
          auto blob = account::base64_decode(*blob_text);
          if (!blob) return reply_error(res, 400, "книга не в Base64");
          // The limit applies to the decoded bytes, not to the Base64 text, which is about a third
          // longer.
          if (blob->size() > k_max_book) return reply_error(res, 413, "книга слишком большая");
          auto stored = store_->put_book(*account, *version, *blob);
          if (!stored) {
            // A version conflict is the client's to resolve, so it gets the store's own text with
            // 409; other failures go through internal_error. On success the reply carries the
            // version that the store returned.
            if (stored.error().is(StoreError::Conflict)) return reply_error(res, 409, stored.error().text());
            return internal_error(res, stored.error());
          }
          json::Json reply = json::Json::object();
          reply["version"] = *stored;
          reply_json(res, 200, reply);
        }));
}

}  // namespace zavc::server
