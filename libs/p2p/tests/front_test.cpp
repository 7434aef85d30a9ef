// The relay's TLS front against clients that open connections and then say
// little or nothing: what such a connection costs, the caps on connections
// not past their request head, and the one deadline for handshake and head.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <csignal>

#include <gtest/gtest.h>

#include "zavc/core/clock.hpp"
#include "zavc/core/text.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::p2p {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using zavc::test::wait_until;

class Front : public ::testing::Test {
 protected:
  Front() : rt_(2) {}
  ~Front() override {
    listener_.reset();
    rt_.shutdown();
  }

  void start(RelayListenerConfig lc) {
    auto cert = make_certificate(generate_secret().seed, {"127.0.0.1"});
    ASSERT_TRUE(cert.has_value()) << cert.error().full();
    cert_pem_ = cert->cert_pem;
    lc.tls = std::move(*cert);
    lc.clock = &clock_;
    auto l = RelayListener::start(rt_.executor(), std::move(lc), RelayServer::make());
    ASSERT_TRUE(l.has_value()) << l.error().full();
    listener_ = std::move(*l);
  }

  // A TCP connection from the given loopback address that sends nothing.
  tcp::socket open(const char* from) {
    tcp::socket s(io_);
    s.open(tcp::v4());
    s.bind({asio::ip::make_address(from), 0});
    s.connect(listener_->local_endpoint());
    return s;
  }

  // Whether the front has closed the connection.
  static bool closed(tcp::socket& s) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char c;
    return ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  // A client still served: a request over TLS gets its answer (404: the
  // front has nothing behind it here).
  bool served() {
    std::optional<TlsClientOptions> tls = TlsClientOptions{"127.0.0.1", cert_pem_};
    auto r = core::block_on(rt_.executor(), [&]() -> core::Task<Result<std::string>> {
      auto ex = co_await asio::this_coro::executor;
      auto s = co_await connect_stream(ex, listener_->local_endpoint(), std::move(tls));
      if (!s) co_return fail(s.error());
      std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
      ZAVC_CO_TRY(co_await (*s)->write_all(core::as_bytes(req)));
      std::vector<std::uint8_t> buf(256);
      auto n = co_await (*s)->read_some(buf);
      if (!n) co_return fail(n.error());
      co_return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }());
    return r && r->starts_with("HTTP/1.1 404");
  }

  core::Runtime rt_;
  core::ManualClock clock_;
  asio::io_context io_;
  std::unique_ptr<RelayListener> listener_;
  std::string cert_pem_;
};

// Each connection waits on the clock (its deadline) once it is set up.
// A port another program holds: the system's reason in Russian, its own
// words in the log.
TEST_F(Front, ATakenPortIsRefusedInTheUsersWords) {
  tcp::acceptor holder(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const tcp::endpoint taken = holder.local_endpoint();
  RelayListenerConfig lc;
  lc.bind = taken;
  auto l = RelayListener::start(rt_.executor(), std::move(lc), RelayServer::make());
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().full(), "не удалось открыть порт " + std::to_string(taken.port()) + ": адрес уже занят");
  EXPECT_NE(l.error().logged().find("(EADDRINUSE: "), std::string::npos) << l.error().logged();
}

TEST_F(Front, IdleConnectionsAreCheapAndCappedBySourceAndInAll) {
  RelayListenerConfig lc;
  lc.max_opening_per_source = 24;
  lc.max_opening = 32;
  start(std::move(lc));
  const auto before = zavc::test::live_heap_bytes();
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 24; ++i) idle.push_back(open("127.0.0.1"));
  ASSERT_TRUE(wait_until([&] { return clock_.sleepers() == 24; }));
  const auto after = zavc::test::live_heap_bytes();
  // About 8.2 KiB each under the sanitizers; an error value now keeps the
  // system's own words too, which put 8 KiB exactly at the edge.
  EXPECT_LE(after - std::min(after, before), 24u * (9u << 10))
      << "bytes per idle connection: " << (after - before) / 24;

  // Past its source's cap: closed at once, while the others stay.
  auto over_source = open("127.0.0.1");
  EXPECT_TRUE(wait_until([&] { return closed(over_source); }));
  for (int i = 0; i < 8; ++i) idle.push_back(open("127.0.0.2"));
  ASSERT_TRUE(wait_until([&] { return clock_.sleepers() == 32; }));
  auto over_all = open("127.0.0.3");
  EXPECT_TRUE(wait_until([&] { return closed(over_all); }));
  EXPECT_EQ(listener_->opening(), 32u);
  for (auto& s : idle) EXPECT_FALSE(closed(s));

  // Their deadline gives the places back.
  clock_.advance(11s);
  EXPECT_TRUE(wait_until([&] { return listener_->opening() == 0; }));
  for (auto& s : idle) EXPECT_TRUE(wait_until([&] { return closed(s); }));
  EXPECT_TRUE(served());
}

// A client that finishes its handshake just before the deadline must still
// send its head by then: the head gets no deadline of its own.
TEST_F(Front, HandshakeAndHeadShareOneDeadline) {
  RelayListenerConfig lc;
  lc.head_timeout = 10s;
  start(std::move(lc));
  auto sock = open("127.0.0.1");
  ASSERT_TRUE(wait_until([&] { return clock_.sleepers() == 1; }));
  clock_.advance(6s);

  // OpenSSL answers the cut with an alert: a write to a closed socket.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, sock.native_handle());
  const bool connected = SSL_connect(ssl) == 1;
  EXPECT_TRUE(connected);
  if (connected) {
    EXPECT_EQ(SSL_write(ssl, "GET / HT", 8), 8);  // part of a head
  }
  EXPECT_FALSE(closed(sock));
  clock_.advance(5s);
  pollfd p{sock.native_handle(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1) << "still open past the deadline";
  char c;
  EXPECT_LE(SSL_read(ssl, &c, 1), 0);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace zavc::p2p
