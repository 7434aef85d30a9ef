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
