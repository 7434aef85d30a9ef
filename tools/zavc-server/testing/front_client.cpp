/*
 * Sends HTTPS account requests with libcurl and holds single TCP or TLS connections, both bound to
 * a source address the caller picks, so one machine can appear to the server as several peers.
 * Each account request opens and frees its own curl handle and shares nothing with the next. A
 * link goes through stages instead: the constructor connects, tls() does the handshake, and send()
 * and receive() then work over that session, with one flag recording whether the stages so far
 * succeeded.
 */
#include "zavc/server/testing/front_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace zavc::test {

long account_request(const std::string& url, const std::string& ca, const std::string& source, const std::string& path,
                     const std::string& email, const std::string& password, long timeout_s) {
  return account_reply(url, ca, source, path, email, password, timeout_s).status;
}

AccountReply account_reply(const std::string& url, const std::string& ca, const std::string& source,
                           const std::string& path, const std::string& email, const std::string& password,
                           long timeout_s) {
  AccountReply reply;
  CURL* c = curl_easy_init();
  if (c == nullptr) return reply;
  const std::string target = url + "/api/v1/account/" + path;
  const std::string body = R"({"email":")" + email + R"(","password":")" + password + R"("})";
  // The "host!" prefix makes curl take the rest as a host name or address to bind to, not as an
  // interface name.
  const std::string iface = "host!" + source;
  curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_INTERFACE, iface.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // curl keeps only the pointer here, so body must outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.retry_after_s);
  // Header data has no terminating null, hence the bounded compare and the copy before strtol. For
  // "Retry-After: 30" the parse skips the space, stops at the line end and stores 30; a value in
  // date form gives 0.
  curl_easy_setopt(
      c, CURLOPT_HEADERFUNCTION, +[](char* line, std::size_t size, std::size_t n, void* out) {
        const std::string_view text(line, size * n);
        constexpr std::string_view name = "retry-after:";
        if (text.size() > name.size() && strncasecmp(text.data(), name.data(), name.size()) == 0)
          *static_cast<long*>(out) = std::strtol(std::string(text.substr(name.size())).c_str(), nullptr, 10);
        return size * n;
      });
  // A failed or timed-out transfer leaves status at -1.
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return reply;
}

SourceLink::SourceLink(const std::string& source, std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  // The source port stays 0, so the kernel picks a free one.
  ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

SourceLink::~SourceLink() {
  // SSL_set_fd does not hand over the socket, so it is closed separately, after the session that
  // uses it.
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

bool SourceLink::tls(ssl_ctx_st* ctx) {
  if (!ok_) return false;
  ssl_ = SSL_new(ctx);
  SSL_set_fd(ssl_, fd_);
  return ok_ = SSL_connect(ssl_) == 1;
}

bool SourceLink::send(std::string_view text) {
  return ok_ && SSL_write(ssl_, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
}

std::string SourceLink::receive() {
  char buf[512];
  const int n = ok_ ? SSL_read(ssl_, buf, sizeof buf) : 0;
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool SourceLink::closed() const {
  if (!ok_) return true;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  // Peeking leaves pending bytes in place for SSL_read; a result of 0 means end of stream.
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0 || ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace zavc::test
