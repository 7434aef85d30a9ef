// Opening a session: the hello, the host's reply and the host's address.
#include <gtest/gtest.h>

#include "zavc/viewer/connect.hpp"
#include "loopback.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;

class ConnectTest : public LoopbackTest {
 protected:
  static Task<Result<ViewerSession>> connect_with(p2p::Endpoint viewer, proto::SessionGrant grant, core::Clock* clock) {
    ConnectOptions o;
    o.clock = clock;
    co_return co_await connect(viewer, grant, o);
  }
};

TEST_F(ConnectTest, HelloCarriesTheTokenAndAnAcceptedReplyOpensTheSession) {
  Opened o = open();
  const auto grant = grant_for(host_ep_);
  EXPECT_EQ(std::string(o.host.hello.begin(), o.host.hello.begin() + 4), "ZLP1");
  EXPECT_TRUE(std::equal(grant.session_token.begin(), grant.session_token.end(), o.host.hello.begin() + 4));
  EXPECT_EQ(o.viewer.conn.alpn(), "zavc/session/1");
  EXPECT_EQ(o.viewer.conn.remote_key(), host_ep_.key());
  EXPECT_EQ(o.viewer.path, p2p::PathKind::Direct);
}

TEST_F(ConnectTest, RefusedOrForeignRepliesAreErrors) {
  struct Case {
    std::array<std::uint8_t, 9> reply;
    const char* error;
  };
  for (const Case& c : {Case{reply_bytes(1), "хост не принял подключение"},
                        Case{reply_bytes(0, "ZLP2"), "хост ответил не по протоколу"}}) {
    SCOPED_TRACE(c.error);
    using namespace asio::experimental::awaitable_operators;
    auto [h, v] =
        run([](p2p::Endpoint host, p2p::Endpoint viewer, proto::SessionGrant g,
               std::array<std::uint8_t, 9> reply) -> Task<std::tuple<Result<HostEnd>, Result<ViewerSession>>> {
          co_return co_await (accept_session(host, reply) && connect(viewer, g));
        }(host_ep_, viewer_ep_, grant_for(host_ep_), c.reply));
    ASSERT_TRUE(h);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().full(), c.error);
  }
}

TEST_F(ConnectTest, NoReplyWithinTheTimeIsAnError) {
  auto host = start([](p2p::Endpoint ep) -> Task<void> {
    auto h = co_await accept_session(ep, std::nullopt);
    EXPECT_TRUE(h);
    if (h) co_await h->conn.closed();
  }(host_ep_));
  auto viewer = core::spawn_future(rt_.executor(), connect_with(viewer_ep_, grant_for(host_ep_), &clock_));
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() == 1; }));
  clock_.advance(std::chrono::seconds(14));
  EXPECT_EQ(viewer.wait_for(50ms), std::future_status::timeout);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_EQ(viewer.wait_for(10s), std::future_status::ready);
  auto r = viewer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "хост не ответил");
  // The dropped attempt closes its connection.
  EXPECT_TRUE(finished(host));
}

TEST_F(ConnectTest, TheProbeClosesWithSelftest) {
  using namespace asio::experimental::awaitable_operators;
  auto [h, v] = run([](p2p::Endpoint host, p2p::Endpoint viewer,
                       proto::SessionGrant g) -> Task<std::tuple<Result<HostEnd>, Result<void>>> {
    co_return co_await (accept_session(host, reply_bytes(0)) && probe(viewer, g));
  }(host_ep_, viewer_ep_, grant_for(host_ep_)));
  ASSERT_TRUE(h && v);
  auto reason = run(closed_of(h->conn));
  EXPECT_EQ(reason.kind, p2p::CloseKind::Application);
  EXPECT_EQ(reason.code, wire::code(wire::CloseCode::Bye));
  EXPECT_EQ(reason.reason, "selftest");
}

TEST(HostAddress, TakesThePinnedKeyTheRelayAndTheAddressesThatParse) {
  proto::SessionGrant g;
  g.host_key.fill(7);
  g.host_addr.set_relay_url("https://relay.example:443");
  for (const char* a : {"192.0.2.1:7844", "[2001:db8::1]:9000", "192.0.2.1:7844", "host.example:1", "1.2.3.4",
                        "1.2.3.4:0", "1.2.3.4:70000", "::1:5", "[::1]:x"})
    g.host_addr.add_direct_addrs(a);
  auto addr = host_address(g);
  EXPECT_EQ(addr.key, g.host_key);
  EXPECT_EQ(addr.relay_url, std::optional<std::string>("https://relay.example:443"));
  ASSERT_EQ(addr.direct.size(), 2u);
  EXPECT_EQ(addr.direct[0], p2p::UdpAddr(asio::ip::make_address("192.0.2.1"), 7844));
  EXPECT_EQ(addr.direct[1], p2p::UdpAddr(asio::ip::make_address("2001:db8::1"), 9000));

  g.host_addr.clear_relay_url();
  EXPECT_FALSE(host_address(g).relay_url);
}

}  // namespace
}  // namespace zavc::viewer
