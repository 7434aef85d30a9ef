// The HTTPS seam of the account client: one request in, one reply out. The
// real transport is libcurl on the blocking pool; tests substitute their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::account {

struct HttpRequest {
  HttpRequest() = default;
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(HttpRequest&&) noexcept = default;
  // Bodies may hold a password and headers a token: both are wiped.
  ~HttpRequest();

  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // A failed exchange is an error whose text is the short cause for the user,
  // without the address: "нет ответа" for a time-out.
  virtual core::Task<Result<HttpResponse>> send(HttpRequest request) = 0;
};

inline constexpr std::string_view k_no_answer = "нет ответа";

struct CurlOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // The whole exchange: connect, send, reply headers and body.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(30)};
  // Both time-outs run on this clock (the system clock when null).
  core::Clock* clock = nullptr;
  // PEM certificates trusted in addition to the system store (tests: the
  // local server's own certificate). Verification itself is never turned off.
  std::string extra_ca_pem;
  std::string user_agent = "Zavlink/0.1.0";
  std::size_t max_reply_bytes = 8u << 20;
};

// Connections are kept per transport and reused between requests; redirects
// are never followed.
Result<std::shared_ptr<HttpTransport>> make_curl_transport(CurlOptions options = {});

}  // namespace zavc::account
