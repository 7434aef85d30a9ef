// Opening a session on loopback: the hello, the host's reply, the probe.
#include <gtest/gtest.h>

#include "zavc/viewer/connect.hpp"
#include "loopback.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;

class ConnectTest : public LoopbackTest {};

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

// While this node's relay is down the route does not give the relay alone
// its 8 s: all paths start at once, in both modes. The route's clock stands
// still, so a route that tried the relay first would sit there until the
// endpoint's own limit, a second past those 8 s.
TEST_F(ConnectTest, ARelayThatIsDownHereCostsNoWait) {
  auto config = loopback_config({});
  config.relay_url = "http://127.0.0.1:9";  // nobody answers there
  auto viewer = p2p::Endpoint::bind(rt_.executor(), config);
  ASSERT_TRUE(viewer) << viewer.error().full();
  for (bool race : {false, true}) {
    SCOPED_TRACE(race ? "race" : "relay first");
    auto grant = grant_for(host_ep_);
    grant.host_addr.set_relay_url("https://relay.example");
    ConnectOptions options;
    options.clock = &clock_;
    options.race = race;
    using namespace asio::experimental::awaitable_operators;
    const auto start = std::chrono::steady_clock::now();
    auto both = core::spawn_future(rt_.executor(),
                                   [](p2p::Endpoint host, p2p::Endpoint viewer, proto::SessionGrant g,
                                      ConnectOptions o) -> Task<std::tuple<Result<HostEnd>, Result<ViewerSession>>> {
                                     co_return co_await (accept_session(host, reply_bytes(0)) && connect(viewer, g, o));
                                   }(host_ep_, *viewer, grant, options));
    ASSERT_EQ(both.wait_for(30s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    auto [h, v] = both.get();
    ASSERT_TRUE(h) << h.error().full();
    ASSERT_TRUE(v) << v.error().full();
    EXPECT_EQ(v->path, p2p::PathKind::Direct);
  }
  run(viewer->close_and_wait());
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

}  // namespace
}  // namespace zavc::viewer
