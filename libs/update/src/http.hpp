// One HTTP GET with libcurl on the calling thread, its time limits measured
// on the injected clock so tests can move time instead of waiting.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/update/client.hpp"

namespace zavc::update::http {

// Kinds of a failed transfer; the error's text says what went wrong in
// Russian, without addresses.
enum class Failure {
  HeadTimeout,    // no response head within the head time-out
  RequestFailed,  // the request failed before a response head
  BodyFailed,     // reading the body failed
  BodyStalled,    // no body data within the idle time-out
};

struct Hooks {
  // Once per request, when the head of the final response has come; an
  // error ends the transfer and is returned as it is.
  std::function<Result<void>(long status)> on_head;
  // Each piece of the body, in order; an error ends the transfer likewise.
  std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// Creates the library's shared state once; the error of a failed start.
Result<void> global_init();
// Checks that the PEM text holds at least one certificate.
Result<void> check_pem(const std::string& pem);

Result<void> get(const ClientOptions& options, const std::string& url, Hooks& hooks);

}  // namespace zavc::update::http
