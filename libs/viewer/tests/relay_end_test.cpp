// A session that runs through the relay hears how the host ended it: the
// host's close goes out through the relay before the host's node is gone.
#include <gtest/gtest.h>

#include "zavc/p2p/relay_server.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "loopback.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;

class RelayEnd : public ::testing::Test {
 protected:
  RelayEnd() : rt_(2) {
    auto l = p2p::RelayListener::start(rt_.executor(), {}, p2p::RelayServer::make());
    EXPECT_TRUE(l) << l.error().full();
    listener_ = std::move(*l);
  }
  ~RelayEnd() override {
    listener_->stop();
    rt_.shutdown();
  }

  // An endpoint on the relay whose direct paths carry nothing.
  p2p::Endpoint node(std::vector<std::string> alpns) {
    auto c = loopback_config(std::move(alpns));
    c.relay_url = listener_->url();
    c.switches = std::make_shared<p2p::PathSwitches>();
    c.switches->block_direct = true;
    auto ep = p2p::Endpoint::bind(rt_.executor(), std::move(c));
    EXPECT_TRUE(ep) << ep.error().full();
    EXPECT_TRUE(core::block_on(rt_.executor(), ep->wait_relay_online(10s)));
    return *ep;
  }

  core::Runtime rt_;
  std::unique_ptr<p2p::RelayListener> listener_;
};

TEST_F(RelayEnd, TheHostsEndReachesTheViewerThroughTheRelay) {
  struct Case {
    const char* name;
    bool session_first;  // the host closes the session, then its node (as on quit)
  };
  for (const Case& c : {Case{"session, then node", true}, Case{"node alone", false}}) {
    SCOPED_TRACE(c.name);
    auto host = node({std::string(k_session_alpn)});
    auto viewer = node({});
    auto grant = grant_for(host);
    grant.host_addr.set_relay_url(listener_->url());
    using namespace asio::experimental::awaitable_operators;
    auto opened = core::block_on(rt_.executor(),
                                 [](p2p::Endpoint h, p2p::Endpoint v,
                                    proto::SessionGrant g) -> Task<std::tuple<Result<HostEnd>, Result<ViewerSession>>> {
                                   co_return co_await (accept_session(h, reply_bytes(0)) && connect(v, g));
                                 }(host, viewer, grant));
    auto& [h, v] = opened;
    ASSERT_TRUE(h) << h.error().full();
    ASSERT_TRUE(v) << v.error().full();
    ASSERT_EQ(v->path, p2p::PathKind::Relay);

    const auto ended_by_host = wire::code(wire::CloseCode::EndedByHost);
    if (c.session_first) h->conn.close(ended_by_host, "ended by host");
    core::block_on(rt_.executor(), host.close_and_wait(ended_by_host, "ended by host"));
    auto reason = core::block_on(rt_.executor(), closed_of(v->conn));
    EXPECT_EQ(reason.kind, p2p::CloseKind::Application) << reason.text();
    EXPECT_EQ(close_reason_text(reason), "Сеанс разорван на том компьютере.");
    core::block_on(rt_.executor(), viewer.close_and_wait());
  }
}

}  // namespace
}  // namespace zavc::viewer
