// A scripted HTTPS transport: records every request and answers from a queue
// or from a handler.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zavc/account/client.hpp"

namespace zavc::account::fake {

struct SeenRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Names are compared exactly, case included, and the first match wins. An absent header and an
  // empty one both give an empty string.
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
};

inline HttpResponse reply(std::uint16_t status, std::string body) { return HttpResponse{status, std::move(body)}; }

class FakeHttp : public HttpTransport {
 public:
  using Handler = std::function<Result<HttpResponse>(const SeenRequest&)>;

  core::Task<Result<HttpResponse>> send(HttpRequest r) override {
    SeenRequest seen{r.method, r.url, r.headers, r.body};
    // Recorded before an answer is chosen, so requests that end in a failure are counted too.
    seen_.push_back(seen);
    // A handler takes precedence, and queued replies then stay untouched.
    if (handler_) co_return handler_(seen);
    // A script that runs out looks like a transport failure to the client, so a surplus request
    // shows up as an error in the test.
    if (queue_.empty()) co_return fail("нет ответа в сценарии");
    auto next = std::move(queue_.front());
    queue_.pop_front();
    co_return next;
  }

  void push(Result<HttpResponse> r) { queue_.push_back(std::move(r)); }
  void push(std::uint16_t status, std::string body) { queue_.push_back(reply(status, std::move(body))); }
  void on_request(Handler h) { handler_ = std::move(h); }
  // Refers to the live list: a later send may reallocate it, so references to its elements should
  // not be kept across calls.
  const std::vector<SeenRequest>& seen() const { return seen_; }
  std::size_t count(std::string_view method) const {
    std::size_t n = 0;
    for (const auto& s : seen_) n += s.method == method;
    return n;
  }

 private:
  std::deque<Result<HttpResponse>> queue_;
  std::vector<SeenRequest> seen_;
  Handler handler_;
};

}  // namespace zavc::account::fake
