// The relay path carrying real traffic: streams both ways at once through a
// TLS relay arrive intact, small messages echo through it, and the same
// connection code runs on the direct path. Throughput and round trips are
// measured by bench/p2p_relay.cpp.
#include <asio/experimental/awaitable_operators.hpp>

#include "loopback_support.hpp"
#include "zavc/p2p/relay_server.hpp"

namespace zavc::p2p {
namespace {

using namespace testing;
using asio::experimental::awaitable_operators::operator&&;

class RelayPath : public Loopback {
 protected:
  void SetUp() override {
    auto cert = make_certificate(generate_secret().seed, {"127.0.0.1"});
    ASSERT_TRUE(cert.has_value()) << cert.error().full();
    ca_ = cert->cert_pem;
    server_ = RelayServer::make();
    RelayListenerConfig lc;
    lc.tls = *cert;
    auto l = RelayListener::start(rt_.executor(), std::move(lc), server_);
    ASSERT_TRUE(l.has_value()) << l.error().full();
    listener_ = std::move(*l);
  }
  // Its direct path answers unless `sw_` blocks it: a relayed connection
  // stays on the relay only where no direct path answers.
  Endpoint node(std::vector<std::string> alpns, std::size_t relay_packet = TransportConfig{}.relay_packet_size) {
    auto c = loopback_config(std::move(alpns));
    c.transport.relay_packet_size = relay_packet;
    c.switches = sw_;
    c.relay_url = listener_->url();
    c.relay.extra_ca_pem = ca_;
    auto ep = Endpoint::bind(rt_.executor(), std::move(c));
    EXPECT_TRUE(ep.has_value()) << ep.error().full();
    EXPECT_TRUE(run(ep->wait_relay_online(5s)));
    return std::move(*ep);
  }

  std::string ca_;
  std::shared_ptr<PathSwitches> sw_ = std::make_shared<PathSwitches>();
  std::shared_ptr<RelayServer> server_;
  std::unique_ptr<RelayListener> listener_;
};

// Sends `n` bytes of a pattern on a uni stream while reading the peer's,
// then echoes 8-byte messages on a bi stream (the side that opens it
// writes first). Returns what it read.
Task<Result<std::vector<std::uint8_t>>> exchange(Connection conn, std::size_t n, std::uint32_t seed, bool opener) {
  auto send = [](Connection c, std::size_t n, std::uint32_t seed) -> Task<Result<void>> {
    auto uni = co_await c.open_uni();
    if (!uni) co_return fail(uni.error());
    CO_TRY(co_await uni->write_all(pattern(n, seed)));
    CO_TRY(uni->finish());
    co_return Result<void>{};
  };
  auto recv = [](Connection c) -> Task<Result<std::vector<std::uint8_t>>> {
    auto uni = co_await c.accept_uni();
    if (!uni) co_return fail(uni.error());
    co_return co_await core::read_to_end(*uni, 16u << 20);
  };
  auto [sent, got] = co_await (send(conn, n, seed) && recv(conn));
  if (!sent) co_return fail(sent.error());
  if (!got) co_return fail(got.error());
  Result<BiStream> bi = fail("нет потока");
  if (opener) {
    bi = co_await conn.open_bi();
  } else {
    bi = co_await conn.accept_bi();
  }
  if (!bi) co_return fail(bi.error());
  for (std::uint8_t i = 0; i < 20; ++i) {
    std::array<std::uint8_t, 8> m{i, 1, 2, 3, 4, 5, 6, i};
    if (opener) {
      CO_TRY(co_await bi->send.write_all(m));
      CO_TRY(co_await core::read_exact(bi->recv, m));
      if (m[0] != i || m[7] != i) co_return fail("wrong echo");
    } else {
      CO_TRY(co_await core::read_exact(bi->recv, m));
      CO_TRY(co_await bi->send.write_all(m));
    }
  }
  co_return std::move(*got);
}

Task<Result<Connection>> accept_conn(Endpoint ep) { co_return co_await accept_one(ep); }

TEST_F(RelayPath, StreamsBothWaysAndEchoesArriveIntact) {
  auto a = node({k_session});
  auto b = node({});
  struct Case {
    ConnectPolicy policy;
    EndpointAddr to;
    PathKind want;
  } cases[] = {
      {ConnectPolicy::RelayOnly, a.addr(), PathKind::Relay},
      {ConnectPolicy::AllPaths, addr_of(a), PathKind::Direct},
  };
  const std::size_t n = 3u << 20;
  for (auto& c : cases) {
    sw_->block_direct = c.want == PathKind::Relay;
    auto [in, out] = run(accept_conn(a) && b.connect(c.to, k_session, 5s, c.policy));
    ASSERT_TRUE(out.has_value()) << out.error().full();
    ASSERT_TRUE(in.has_value()) << in.error().full();
    EXPECT_EQ(out->path_stats().kind, c.want);
    // Large packets only where the relay carries them: UDP keeps its size.
    if (c.want == PathKind::Direct) {
      EXPECT_LE(out->path_stats().max_udp_payload, 1500u);
    }
    auto [got_a, got_b] = run(exchange(*in, n, 1, false) && exchange(*out, n + 7, 2, true));
    ASSERT_TRUE(got_a.has_value()) << got_a.error().full();
    ASSERT_TRUE(got_b.has_value()) << got_b.error().full();
    EXPECT_TRUE(*got_a == pattern(n + 7, 2));
    EXPECT_TRUE(*got_b == pattern(n, 1));
    out->close(0, "done");
  }
  EXPECT_GE(server_->stats().bytes, 2 * n);
  EXPECT_EQ(server_->stats().dropped, 0u);
}

// Relayed connections carry packets of the size each side chose, a side
// that keeps the small size of today's nodes included; either way the data
// arrives intact and the relay sees the larger packets.
TEST_F(RelayPath, LargeRelayPacketsWorkWithPeersOfEitherSize) {
  struct Case {
    std::size_t a, b;  // packet sizes of the accepting and the dialling side
  } cases[] = {{16384, 16384}, {1200, 16384}, {16384, 1200}};
  const std::size_t n = 1u << 20;
  sw_->block_direct = true;
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
    auto a = node({k_session}, c.a);
    auto b = node({}, c.b);
    const auto before = server_->stats();
    auto [in, out] = run(accept_conn(a) && b.connect(a.addr(), k_session, 5s, ConnectPolicy::RelayOnly));
    ASSERT_TRUE(out.has_value()) << out.error().full();
    ASSERT_TRUE(in.has_value()) << in.error().full();
    auto [got_a, got_b] = run(exchange(*in, n, 3, false) && exchange(*out, n + 5, 4, true));
    ASSERT_TRUE(got_a.has_value()) << got_a.error().full();
    ASSERT_TRUE(got_b.has_value()) << got_b.error().full();
    EXPECT_TRUE(*got_a == pattern(n + 5, 4));
    EXPECT_TRUE(*got_b == pattern(n, 3));
    if (c.a > 1200) {
      EXPECT_EQ(in->path_stats().max_udp_payload, c.a);
    }
    if (c.b > 1200) {
      EXPECT_EQ(out->path_stats().max_udp_payload, c.b);
    }
    const auto after = server_->stats();
    // Both streams went through as packets well above UDP size.
    if (c.a > 1200 && c.b > 1200) {
      EXPECT_GT((after.bytes - before.bytes) / (after.packets - before.packets), 4000u);
    }
    EXPECT_EQ(after.dropped, before.dropped);
    out->close(0, "done");
  }
}

}  // namespace
}  // namespace zavc::p2p
