// What an update site answers, byte for byte, to the update client's
// requests: the first byte picks the manifest's fetch (two requests, each
// answered with the rest) or the archive's download, which expects the
// bytes after the first blank line. However the site answers, a small
// answer stays small, and a download leaves either the whole checked file
// or nothing, never a part file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "zavc/core/hex.hpp"
#include "zavc/fuzz/scratch.hpp"
#include "zavc/update/client.hpp"
#include "zavc/update/download.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A site on loopback that answers every request with the same bytes and
// closes the connection.
class Site {
 public:
  Site() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    check(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0);
    port_ = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(std::string bytes) {
    std::lock_guard lock(m_);
    reply_ = std::move(bytes);
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request head, then the answer.
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::string reply;
      {
        std::lock_guard lock(m_);
        reply = reply_;
      }
      for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex m_;
  std::string reply_;
};

struct Setup {
  Site site;
  core::Runtime rt{1};
  std::shared_ptr<const update::UpdateClient> client;
  fs::path dir;
  Setup() {
    check(sodium_init() >= 0);
    update::ClientOptions o;
    o.base_url = site.url();
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(o.key.data(), secret);
    o.head_timeout = std::chrono::seconds(2);
    o.body_idle_timeout = std::chrono::seconds(2);
    o.connect_timeout = std::chrono::seconds(2);
    auto c = update::UpdateClient::create(std::move(o));
    check(c.has_value());
    client = *c;
    dir = zavc::fuzz::scratch_folder("update");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Setup& s = setup();
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  s.site.answer(answer);
  if (data[0] % 2 == 0) {
    (void)core::block_on(s.rt.executor(), update::fetch_manifest(s.client));
    return 0;
  }
  // The archive the site means to send: what follows its head.
  const auto blank = answer.find("\r\n\r\n");
  const std::string body = blank == std::string::npos ? std::string() : answer.substr(blank + 4);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  update::Asset asset{s.client->base_url() + "/zavlink.zip", hex::encode(digest), body.size()};
  const fs::path file = s.dir / "zavlink.zip";
  auto done = core::block_on(s.rt.executor(), update::download(s.client, asset, file, nullptr));
  std::error_code ec;
  check(!fs::exists(s.dir / "zavlink.part", ec));
  if (done) {
    check(fs::file_size(file, ec) == body.size());
  } else {
    check(!fs::exists(file, ec));
  }
  fs::remove(file, ec);
  return 0;
}
