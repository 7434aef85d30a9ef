#include "update_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"

namespace zavc::test {

void UpdateSiteTest::SetUp() {
  // The site is on loopback: a proxy from the environment must not take the requests.
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ASSERT_GE(sodium_init(), 0);
  crypto_sign_keypair(public_.data(), secret_.data());
  site_dir_ = dir_ / "site";
  std::filesystem::create_directory(site_dir_);
  auto site = server::UpdateSite::start({.folder = site_dir_});
  ASSERT_TRUE(site) << site.error().full();
  site_ = std::move(*site);
  runtime_ = std::make_unique<core::Runtime>(1);
}

void UpdateSiteTest::TearDown() {
  if (site_) site_->stop();
  if (runtime_) runtime_->shutdown();
}

std::shared_ptr<const update::UpdateClient> UpdateSiteTest::client(bool manual_clock, bool trust_site,
                                                                   core::Duration head_timeout) {
  update::ClientOptions o;
  o.head_timeout = head_timeout;
  o.base_url = site_->base_url();
  o.key = public_;
  if (trust_site) o.extra_ca_pem = site_->certificate_pem();
  if (manual_clock) o.clock = &clock_;
  auto c = update::UpdateClient::create(std::move(o));
  EXPECT_TRUE(c) << c.error().full();
  return c ? *c : nullptr;
}

void UpdateSiteTest::put_file(const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(core::write_file_atomic(site_dir_ / name, bytes, 0644));
}

void UpdateSiteTest::publish(const std::string& manifest) {
  ASSERT_TRUE(server::publish_manifest(site_dir_, manifest, secret_));
}

std::string UpdateSiteTest::manifest_for(const std::string& version, const std::string& mac_name,
                                         const std::string& bytes, std::optional<std::uint64_t> size,
                                         bool upper_digest) {
  std::string sha = sha256_hex(bytes);
  if (upper_digest) {
    for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string base = site_->base_url();
  return fmt::format(R"({{"version": "{}", "notes": "Новое", )"
                     R"("setup": {{"url": "{}/zavlink-setup.exe", "sha256": "{}", "size": 1}}, )"
                     R"("portable": {{"url": "{}/zavlink.exe", "sha256": "{}", "size": 1}}, )"
                     R"("mac": {{"url": "{}/{}", "sha256": "{}", "size": {}}}}})",
                     version, base, std::string(64, '0'), base, std::string(64, '0'), base, mac_name, sha,
                     size.value_or(bytes.size()));
}

namespace {

bool write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "proxy: no listening socket";
    return;
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

void ConnectProxy::accept_loop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  // "CONNECT 127.0.0.1:PORT HTTP/1.1", headers, blank line.
  std::string head;
  char buf[16 * 1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && !stop_) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  int upstream = -1;
  const std::string prefix = "CONNECT 127.0.0.1:";
  if (head.starts_with(prefix)) {
    int port = 0;
    std::from_chars(head.data() + prefix.size(), head.data() + head.size(), port);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(upstream);
      upstream = -1;
    }
  }
  if (upstream < 0) {
    const std::string refused = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    write_all(client, refused.data(), refused.size());
    ::close(client);
    return;
  }
  ++tunnels_;
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  bool open[2] = {write_all(client, ok.data(), ok.size()), true};
  const int fds[2] = {client, upstream};
  while ((open[0] || open[1]) && !stop_) {
    pollfd p[2] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                   {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
      if (n <= 0 || !write_all(fds[1 - i], buf, static_cast<size_t>(n))) {
        open[i] = false;
        ::shutdown(fds[1 - i], SHUT_WR);
      }
    }
  }
  ::close(client);
  ::close(upstream);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

std::string random_bytes(std::size_t n) {
  std::string s(n, '\0');
  randombytes_buf(s.data(), n);
  return s;
}

}  // namespace zavc::test
