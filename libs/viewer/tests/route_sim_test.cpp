// The route every viewer session takes, over simulated paths in virtual
// time: relay first for its wait, then all paths; race; the route's own
// time limit and the reply's.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <sstream>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/sim.hpp"
#include "zavc/viewer/connect.hpp"
#include "fake_host.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;
namespace sim = p2p::sim;

const p2p::UdpAddr k_host_direct(asio::ip::make_address("10.0.0.1"), 4433);
const p2p::UdpAddr k_viewer_direct(asio::ip::make_address("10.0.0.2"), 4433);
const p2p::UdpAddr k_nobody(asio::ip::make_address("10.0.0.9"), 4433);
const sim::LinkParams k_dark{20ms, 0ms, 0, 1 << 20, 1.0};

// Answers every session's hello with `reply` (nothing: keeps silent).
Task<void> serve_one(p2p::Incoming in, std::optional<std::array<std::uint8_t, 9>> reply) {
  auto conn = co_await in.handshake();
  if (!conn) co_return;
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return;
  std::array<std::uint8_t, k_hello_size> hello{};
  if (!co_await core::read_exact(bi->recv, hello)) co_return;
  if (reply) (void)co_await bi->send.write_all(*reply);
  (void)co_await conn->closed();
}

Task<void> serve(p2p::Endpoint ep, std::optional<std::array<std::uint8_t, 9>> reply,
                 std::shared_ptr<core::TaskGroup> tasks) {
  auto ex = co_await asio::this_coro::executor;
  while (auto in = co_await ep.accept()) tasks->spawn(ex, serve_one(std::move(*in), reply));
}

class RouteSim : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = sim::Network::make(io_, clock_, sim::LinkParams{}, 7);
    log::install_for_tests(*log::Filter::parse("info,zavc_net::route=debug"), false, &logged_);
  }
  void TearDown() override {
    log::uninstall_for_tests();
    for (auto& ep : eps_) ep.close();
    tasks_->cancel();
    sim::run_until(
        io_, clock_, [&] { return tasks_->size() == 0; }, 30s);
  }

  // An endpoint with a direct path at `at` and, when `relay`, a path
  // through the relay.
  p2p::Endpoint make(p2p::UdpAddr at, bool relay, std::vector<std::string> alpns = {}) {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.alpns = std::move(alpns);
    c.clock = &clock_;
    c.watch_addresses = false;
    std::vector<std::shared_ptr<p2p::Transport>> paths{net_->bind(at)};
    if (relay) {
      c.relay_url = "https://relay.sim";
      paths.push_back(net_->bind_relay(p2p::public_key_of(c.secret)));
    }
    auto ep = p2p::Endpoint::over(io_.get_executor(), c, std::move(paths));
    EXPECT_TRUE(ep) << ep.error().full();
    eps_.push_back(*ep);
    return *ep;
  }
  // A host that answers on the paths it has.
  p2p::Endpoint host(p2p::UdpAddr at, bool relay, std::optional<std::array<std::uint8_t, 9>> reply = reply_bytes(0)) {
    auto ep = make(at, relay, {std::string(k_session_alpn)});
    tasks_->spawn(io_.get_executor(), serve(ep, reply, tasks_));
    return ep;
  }
  // The grant of a host that offers the relay and a direct address, both
  // of them whether it listens there or not.
  static proto::SessionGrant grant_of(const p2p::PublicKey& key, p2p::UdpAddr direct = k_host_direct) {
    proto::SessionGrant g;
    g.host_key = key;
    g.host_addr.set_relay_url("https://relay.sim");
    std::ostringstream text;
    text << direct;
    g.host_addr.add_direct_addrs(text.str());
    g.session_token.fill(0x42);
    return g;
  }

  struct Outcome {
    Result<ViewerSession> session;
    core::Duration took;
  };
  Outcome connect_now(p2p::Endpoint viewer, proto::SessionGrant grant, ConnectOptions o = {}) {
    o.clock = &clock_;
    auto out = std::make_shared<std::optional<Result<ViewerSession>>>();
    const auto start = clock_.now();
    core::SteadyTime done{};
    asio::co_spawn(io_, connect(std::move(viewer), std::move(grant), o),
                   [out, &done, this](std::exception_ptr e, Result<ViewerSession> r) {
                     if (e) std::rethrow_exception(e);
                     done = clock_.now();
                     *out = std::move(r);
                   });
    sim::run_until(
        io_, clock_, [&] { return out->has_value(); }, 120s);
    if (!*out) return {fail("still connecting after 120 s"), 120s};
    return {std::move(**out), done - start};
  }
  bool logged(std::string_view text) const { return logged_.find(text) != std::string::npos; }

  asio::io_context io_;
  sim::VirtualClock clock_;
  std::shared_ptr<sim::Network> net_;
  std::shared_ptr<core::TaskGroup> tasks_ = std::make_shared<core::TaskGroup>();
  std::vector<p2p::Endpoint> eps_;
  std::string logged_;
};

// A host that offers its relay and a direct address is reached through the
// relay first, even where the direct path would answer sooner.
TEST_F(RouteSim, ARelayThatAnswersCarriesTheSessionWithinItsWait) {
  auto h = host(k_host_direct, true);
  auto viewer = make(k_viewer_direct, true);
  net_->set_link(sim::Network::relay_addr(viewer.key()), sim::Network::relay_addr(h.key()), {60ms});
  net_->set_link(sim::Network::relay_addr(h.key()), sim::Network::relay_addr(viewer.key()), {60ms});
  auto o = connect_now(viewer, grant_of(h.key()));
  ASSERT_TRUE(o.session) << o.session.error().full() << "\n" << logged_;
  EXPECT_EQ(o.session->path, p2p::PathKind::Relay);
  EXPECT_LT(o.took, 8s);
  EXPECT_TRUE(logged("сеанс: соединение с хостом")) << logged_;
  EXPECT_TRUE(logged("relay, ")) << logged_;
  EXPECT_FALSE(logged("пробую все пути")) << logged_;
}

// A relay that stays silent has its 8 s, then all paths get the rest of
// the 25 s; one that fails at once hands over at once.
TEST_F(RouteSim, ARelayThatDoesNotAnswerLeadsToAllPaths) {
  struct Case {
    const char* name;
    bool host_relay;    // false: the relay never reaches the host
    bool viewer_relay;  // false: this side has no relay, that attempt fails at once
    const char* line;
    core::Duration at_least, below;
  };
  for (const Case& c : {Case{"silent", false, true, "через relay не ответили за 8s — пробую все пути", 8s, 9s},
                        Case{"refused", true, false, "через relay не вышло — пробую все пути", 0s, 1s}}) {
    SCOPED_TRACE(c.name);
    logged_.clear();
    auto h = host(k_host_direct, c.host_relay);
    auto viewer = make(k_viewer_direct, c.viewer_relay);
    auto o = connect_now(viewer, grant_of(h.key()));
    ASSERT_TRUE(o.session) << o.session.error().full() << "\n" << logged_;
    EXPECT_EQ(o.session->path, p2p::PathKind::Direct);
    EXPECT_GE(o.took, c.at_least);
    EXPECT_LT(o.took, c.below);
    EXPECT_TRUE(logged(c.line)) << logged_;
    EXPECT_TRUE(logged("напрямую, ")) << logged_;
    viewer.close();
    h.close();
  }
}

// No path answers: the route gives up after its 25 s with its own words,
// in both modes; the all-paths attempt keeps at least its 5 s; a host that
// offers only its relay gets one attempt of the whole time.
TEST_F(RouteSim, ASilentHostFailsAfterTheRoutesTime) {
  struct Case {
    const char* name;
    bool race;
    bool offers_direct;
    net::route::RouteTimings timings;
    core::Duration fails_at;
    const char* error;
  };
  net::route::RouteTimings tight;
  tight.total = 10s;
  for (const Case& c : {Case{"relay first", false, true, {}, 25s, "хост не отвечает: нет ответа за 25 с"},
                        Case{"race", true, true, {}, 25s, "хост не отвечает: нет ответа за 25 с"},
                        Case{"relay only, relay first", false, false, {}, 25s, "хост не отвечает: нет ответа за 25 с"},
                        Case{"relay only, race", true, false, {}, 25s, "хост не отвечает: нет ответа за 25 с"},
                        Case{"8 s of 10, then 5", false, true, tight, 13s, "хост не отвечает: нет ответа за 10 с"}}) {
    SCOPED_TRACE(c.name);
    logged_.clear();
    auto viewer = make(k_viewer_direct, true);
    ConnectOptions options;
    options.race = c.race;
    options.timings = c.timings;
    auto grant = grant_of(p2p::public_key_of(p2p::generate_secret()), k_nobody);
    if (!c.offers_direct) grant.host_addr.clear_direct_addrs();
    auto o = connect_now(viewer, grant, options);
    ASSERT_FALSE(o.session);
    EXPECT_EQ(o.session.error().full(), c.error);
    EXPECT_GE(o.took, c.fails_at);
    EXPECT_LT(o.took, c.fails_at + 500ms);
    if (!c.offers_direct) EXPECT_FALSE(logged("пробую все пути")) << logged_;
    viewer.close();
  }
}

// Race: both attempts at once, whichever connects first carries the session
// (relay first would have taken the relay in every case).
TEST_F(RouteSim, RacePicksTheFirstConnection) {
  struct Case {
    const char* name;
    bool host_relay;
    sim::LinkParams direct, relay;
    p2p::PathKind wins;
  };
  for (const Case& c : {Case{"relay silent", false, {20ms}, {20ms}, p2p::PathKind::Direct},
                        Case{"direct dark", true, k_dark, {20ms}, p2p::PathKind::Relay},
                        Case{"relay slower", true, {20ms}, {150ms}, p2p::PathKind::Direct},
                        Case{"direct slower", true, {300ms}, {10ms}, p2p::PathKind::Relay},
                        // Both attempts start together: no head start for the direct path.
                        Case{"relay a little faster", true, {100ms}, {70ms}, p2p::PathKind::Relay}}) {
    SCOPED_TRACE(c.name);
    logged_.clear();
    auto h = host(k_host_direct, c.host_relay);
    auto viewer = make(k_viewer_direct, true);
    const auto vr = sim::Network::relay_addr(viewer.key()), hr = sim::Network::relay_addr(h.key());
    net_->set_link(k_viewer_direct, k_host_direct, c.direct);
    net_->set_link(k_host_direct, k_viewer_direct, c.direct);
    net_->set_link(vr, hr, c.relay);
    net_->set_link(hr, vr, c.relay);
    auto o = connect_now(viewer, grant_of(h.key()), racing());
    ASSERT_TRUE(o.session) << o.session.error().full() << "\n" << logged_;
    EXPECT_EQ(o.session->path, c.wins);
    EXPECT_LT(o.took, 3s);
    EXPECT_FALSE(logged("пробую все пути")) << logged_;
    viewer.close();
    h.close();
    net_->set_link(sim::LinkParams{});
  }
}

// The reply has its 15 s from the hello, after however long the route took.
TEST_F(RouteSim, AHostThatNeverRepliesFailsFifteenSecondsAfterTheHello) {
  auto h = host(k_host_direct, false, std::nullopt);
  auto viewer = make(k_viewer_direct, true);
  auto o = connect_now(viewer, grant_of(h.key()));
  ASSERT_FALSE(o.session);
  EXPECT_EQ(o.session.error().full(), "хост не ответил");
  // 8 s for the silent relay, a round trip or two, then 15 s.
  EXPECT_GE(o.took, 23s);
  EXPECT_LT(o.took, 24s);
}

}  // namespace
}  // namespace zavc::viewer
