// Clients of the server's HTTPS front from chosen loopback addresses (all of
// 127/8 reaches lo): account requests, and connections that say what they
// are told, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace zavc::test {

// One account request ("login", "register") through the front at `url`,
// trusting `ca`, from this source address: the HTTP status, -1 without one.
long account_request(const std::string& url, const std::string& ca, const std::string& source, const std::string& path,
                     const std::string& email, const std::string& password, long timeout_s = 60);

// The same request's status and its Retry-After in seconds (-1 without one).
struct AccountReply {
  long status = -1;
  long retry_after_s = -1;
};
AccountReply account_reply(const std::string& url, const std::string& ca, const std::string& source,
                           const std::string& path, const std::string& email, const std::string& password,
                           long timeout_s = 60);

// A TCP connection to 127.0.0.1:port from a source address, with TLS when
// asked; closed when it goes.
class SourceLink {
 public:
  SourceLink(const std::string& source, std::uint16_t port);
  ~SourceLink();
  SourceLink(const SourceLink&) = delete;
  SourceLink& operator=(const SourceLink&) = delete;

  bool tls(ssl_ctx_st* ctx);
  bool send(std::string_view text);
  std::string receive();
  bool ok() const { return ok_; }
  // The server closed it.
  bool closed() const;

 private:
  int fd_ = -1;
  ssl_st* ssl_ = nullptr;
  bool ok_ = false;
};

}  // namespace zavc::test
