// Route to a host against a fake host endpoint: its replies, its silence,
// relay first and race with shortened timings.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "rdv_support.hpp"
#include "zavc/net/route.hpp"
#include "zavc/p2p/route.hpp"

namespace zavc::server::rdv::testing {
namespace {

// Answers the session hello with `reply` (nothing when empty) and keeps the
// stream open.
core::Task<void> fake_host(p2p::Endpoint ep, std::vector<std::uint8_t> reply,
                           std::shared_ptr<std::vector<std::uint8_t>> hello_seen) {
  auto in = co_await ep.accept();
  if (!in) co_return;
  auto conn = co_await in->handshake();
  if (!conn) co_return;
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return;
  std::array<std::uint8_t, 36> hello{};
  if (!co_await bi->recv.read_exact(hello)) co_return;
  hello_seen->assign(hello.begin(), hello.end());
  if (!reply.empty()) (void)co_await bi->send.write_all(reply);
  (void)co_await conn->closed();
}

class RouteTest : public RdvFixture {
 protected:
  struct Host {
    p2p::Endpoint ep;
    net::route::HostAddr addr;
    std::shared_ptr<std::vector<std::uint8_t>> hello = std::make_shared<std::vector<std::uint8_t>>();
  };
  Host host(std::vector<std::uint8_t> reply) {
    Host h;
    h.ep = *p2p::Endpoint::bind(rt_.executor(), loopback({"zavc/session/1"}));
    h.addr.key = h.ep.key();
    h.addr.direct = {fmt::format("127.0.0.1:{}", *h.ep.port_v4()), "not an address"};
    core::spawn(rt_.executor(), fake_host(h.ep, std::move(reply), h.hello));
    return h;
  }
  p2p::Endpoint viewer() { return *p2p::Endpoint::bind(rt_.executor(), loopback({})); }
  net::route::RouteTimings fast() {
    net::route::RouteTimings t;
    t.total = 2s;
    t.relay_first = 300ms;
    t.all_paths_min = 500ms;
    t.reply = 300ms;
    return t;
  }
  Result<net::route::SessionConnection> connect(const Host& h, bool race) {
    std::array<std::uint8_t, 32> token{};
    token.fill(0x5A);
    return core::block_on(rt_.executor(),
                          net::route::connect_session(viewer(), h.addr, token, race, core::system_clock(), fast()));
  }
  static std::vector<std::uint8_t> reply(const char* magic, std::uint8_t status) {
    std::vector<std::uint8_t> r(9, 0xEE);  // bytes 5..8 are not read
    std::memcpy(r.data(), magic, 4);
    r[4] = status;
    return r;
  }
};

TEST_F(RouteTest, HostRepliesDecideTheOutcome) {
  struct Case {
    std::vector<std::uint8_t> reply;
    std::string error;  // empty: success
  };
  std::vector<Case> cases{{reply("ZLP1", 0), ""},
                          {reply("ZLP1", 1), "хост не принял подключение"},
                          {reply("ZLPX", 0), "хост ответил не по протоколу"},
                          {{}, "хост не ответил"}};
  for (const auto& c : cases) {
    auto h = host(c.reply);
    auto r = connect(h, false);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().full();
      ASSERT_EQ(h.hello->size(), 36u);
      EXPECT_EQ(std::string(h.hello->begin(), h.hello->begin() + 4), "ZLP1");
      EXPECT_EQ((*h.hello)[4], 0x5A);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
    h.ep.close();
  }
}

TEST_F(RouteTest, RelayFirstFallsBackToAllPathsAndRaceWins) {
  for (bool race : {false, true}) {
    auto h = host(reply("ZLP1", 0));
    // No relay runs here: the relay-only leg fails or stays silent, the
    // direct path carries the session.
    h.addr.relay_url = "https://relay.invalid";
    auto r = connect(h, race);
    ASSERT_TRUE(r) << race << ": " << r.error().full();
    EXPECT_NE(p2p::path_text(r->connection).find("напрямую"), std::string::npos);
    h.ep.close();
  }
}

TEST_F(RouteTest, SilentHostRunsOutOfTimeAndBadKeyFailsAtOnce) {
  // A UDP socket that never answers.
  asio::io_context io;
  asio::ip::udp::socket hole(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Host h;
  h.addr.key = p2p::public_key_of(p2p::generate_secret());
  h.addr.direct = {fmt::format("127.0.0.1:{}", hole.local_endpoint().port())};
  for (bool race : {false, true}) {
    auto r = connect(h, race);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "хост не отвечает: нет ответа за 2 с") << race;
  }
  // Bytes that are no curve point.
  for (std::uint8_t b = 2; sign::crypto::parse_public_key(h.addr.key); ++b) {
    h.addr.key.fill(0);
    h.addr.key[0] = b;
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(connect(h, false));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST(RouteHelpers, RelayOnlyAddress) {
  p2p::EndpointAddr direct_only{{}, std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 1)}};
  EXPECT_FALSE(p2p::relay_only_addr(direct_only));
  auto both = direct_only;
  both.relay_url = "https://relay.example";
  auto r = p2p::relay_only_addr(both);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->direct.empty());
  EXPECT_EQ(r->relay_url, both.relay_url);
}

}  // namespace
}  // namespace zavc::server::rdv::testing
