// The account API client: register, log in, the account with its linked
// devices, device links, log out, delete, and the sealed address book. It
// keeps no session: callers hold the token (in the saved login) and pass it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zavc/account/book.hpp"
#include "zavc/account/http.hpp"
#include "zavc/account/saved.hpp"
#include "zavc/account/secret_text.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::account {

// The HTTP status of a reply outside 2xx; the enum holds any value so that an
// Error can carry it as its kind: err.kind<HttpStatus>().
enum class HttpStatus : std::uint16_t {};

// A reply whose status is not 2xx. Shown as text it is its message alone.
struct ApiError {
  std::uint16_t status = 0;
  std::string message;  // the server's "error" text, or "сервер ответил {status}"

  Error to_error() const { return Error(static_cast<HttpStatus>(status), message); }
  // The ApiError an operation failed with, if any.
  static std::optional<ApiError> from(const Error& e);
};

// The status of the ApiError in e, if it is one.
std::optional<std::uint16_t> api_status(const Error& e);

struct Device {
  std::string id;  // as the server writes it, "100-004-005"
  std::int64_t linked_at = 0;
  std::int64_t last_seen_day = 0;  // days since 1970-01-01
  std::int32_t platform = 0;       // 1 Windows, 2 macOS, 3 Linux, 4 Android, 5 iOS
  bool online = false;
  bool operator==(const Device&) const = default;
};

struct Me {
  std::uint64_t id = 0;
  std::string email;
  std::int64_t created_at = 0;
  std::vector<Device> devices;
  bool operator==(const Me&) const = default;
};

struct FetchedBook {
  std::int64_t version = 0;
  std::optional<std::string> blob;  // the sealed bytes; none when the server holds no book
};

struct ClientOptions {
  CurlOptions http;
  // Link times and the age of address-book removals (the system clock when null).
  core::Clock* clock = nullptr;
};

class AccountClient {
 public:
  // Trailing "/" are dropped from the base. Only https is accepted, except
  // http to this computer (127.0.0.0/8, ::1, localhost) for local servers.
  static Result<AccountClient> create(std::string_view base, ClientOptions options = {});
  // The same rules with another transport (tests).
  static Result<AccountClient> with_transport(std::string_view base, std::shared_ptr<HttpTransport> http,
                                              core::Clock* clock = nullptr);

  const std::string& base() const { return base_; }
  HttpTransport& http() const { return *http_; }
  core::Clock& clock() const { return *clock_; }

  // A request to base + path; with a token, "Authorization: Bearer <token>".
  HttpRequest request(std::string_view method, std::string_view path, std::string_view token = {}) const;

 private:
  AccountClient(std::string base, std::shared_ptr<HttpTransport> http, core::Clock* clock)
      : base_(std::move(base)), http_(std::move(http)), clock_(clock) {}
  std::string base_;
  std::shared_ptr<HttpTransport> http_;
  core::Clock* clock_;
};

// ZAVC_SERVER_URL when it is set and valid UTF-8, else the given default.
std::string base_url_from_env(std::string_view default_base);

// The PEM file named by ZAVC_SERVER_CA (a local server's certificate), read;
// empty when the variable is unset or empty.
Result<std::string> extra_ca_pem_from_env();

// This device, for a login that links it at once.
struct LinkDevice {
  sign::DeviceId id;
  std::shared_ptr<const sign::DeviceKey> key;
};

inline constexpr std::size_t k_min_password_chars = 10;

namespace detail {
// The send step behind account::check_reply.
core::Task<Result<HttpResponse>> check_reply(AccountClient client, HttpRequest request);
}  // namespace detail

// Sends the request: a transport failure becomes "сервер аккаунтов недоступен
// ({cause})", a status outside 2xx an ApiError.
inline core::Task<Result<HttpResponse>> check_reply(const AccountClient& client, HttpRequest request) {
  return detail::check_reply(client, std::move(request));
}

// Registers first when `create`; derives the book key; links `device` when
// given. The result is the login to save and the account.
core::Task<Result<std::pair<Saved, Me>>> login(AccountClient client, std::string email, SecretText password,
                                               bool create, std::optional<LinkDevice> device);
core::Task<Result<Me>> fetch_me(AccountClient client, std::string token);
core::Task<Result<void>> link_device(AccountClient client, std::string token,
                                     std::shared_ptr<const sign::DeviceKey> key, std::uint64_t account_id,
                                     sign::DeviceId id);
core::Task<Result<void>> unlink_device(AccountClient client, std::string token, std::string device_id);
core::Task<Result<void>> logout(AccountClient client, std::string token);
core::Task<Result<void>> delete_account(AccountClient client, std::string token, SecretText password);
core::Task<Result<FetchedBook>> fetch_book(AccountClient client, std::string token);

// Reply decoders (also fed by the fuzzer).
Result<std::string> decode_session_token(std::string_view body);
Result<Me> decode_me(std::string_view body);
Result<FetchedBook> decode_book_reply(std::string_view body);

}  // namespace zavc::account
