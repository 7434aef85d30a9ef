// Direct pairing between two QUIC endpoints on loopback: the viewer's
// dialling and checks against the host's handler.
#include <gtest/gtest.h>

#include "host/pairing_direct.hpp"
#include "pairing_fixture.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/framing.hpp"

namespace zavc::pairing {
namespace {

using namespace std::chrono_literals;
using namespace net::pairing;
using net::pairing::testing::Answerer;
using net::pairing::testing::answer_request;
using net::pairing::testing::binding_for;
using net::pairing::testing::make_id;
using net::pairing::testing::new_key;

p2p::EndpointConfig loopback(const sign::DeviceKey& key, std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  std::copy(key.seed().begin(), key.seed().end(), c.secret.seed.begin());
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

// Serves pairing on every incoming connection; the last outcome is kept.
core::Task<void> host_loop(p2p::Endpoint ep, std::shared_ptr<PairingClient> client,
                           std::shared_ptr<std::promise<Result<void>>> outcome) {
  for (;;) {
    auto in = co_await ep.accept();
    if (!in) co_return;
    auto conn = co_await in->handshake();
    if (!conn) continue;
    ServeOptions o;
    o.message_wait = 2s;
    auto r = co_await serve_direct(*conn, client, o);
    try {
      outcome->set_value(std::move(r));
    } catch (const std::future_error&) {
    }
  }
}

class DirectPairing : public ::testing::Test {
 protected:
  DirectPairing() : server_key_(new_key()), host_key_(new_key()), viewer_key_(new_key()) {
    host_ = make_client(host_key_);
    viewer_ = make_client(viewer_key_);
    host_->set_request_handler([a = &answerer_](AccessRequest r) { return answer_request(a, std::move(r)); });
    host_ep_ = *p2p::Endpoint::bind(rt_.executor(), loopback(host_key_, {k_pair_alpn}));
    viewer_ep_ = *p2p::Endpoint::bind(rt_.executor(), loopback(viewer_key_, {}));
    host_->set_own_addr([ep = host_ep_] {
      proto::HostAddr a;
      for (auto& d : ep.local_addresses()) a.add_direct_addrs(socket_text(d));
      return a;
    });
    core::spawn(rt_.executor(), host_loop(host_ep_, host_, outcome_));
  }
  ~DirectPairing() override {
    host_ep_.close();
    viewer_ep_.close();
    rt_.shutdown();
  }

  std::shared_ptr<PairingClient> make_client(const sign::DeviceKey& key) {
    ClientConfig c;
    c.server_key = server_key_.verifying_key();
    c.app_version.set_major(1);
    auto copy = sign::DeviceKey::from_seed(key.seed());
    return std::make_shared<PairingClient>(std::move(copy), c);
  }

  p2p::EndpointAddr host_addr() const {
    return p2p::EndpointAddr{host_ep_.key(), std::nullopt,
                             {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), *host_ep_.port_v4())}};
  }

  Result<proto::SessionGrant> pair(DirectRequest req) {
    req.on_code = [this](const std::string& c) { viewer_code_ = c; };
    req.timeouts.reply = 3s;
    req.timeouts.decision = 3s;
    return core::block_on(rt_.executor(), pair_direct(viewer_ep_, *viewer_, std::move(req)));
  }

  Result<void> host_outcome() {
    auto f = outcome_->get_future();
    if (f.wait_for(10s) != std::future_status::ready) return fail("host did not finish");
    return f.get();
  }

  core::Runtime rt_{2};
  sign::DeviceKey server_key_, host_key_, viewer_key_;
  std::shared_ptr<PairingClient> host_, viewer_;
  p2p::Endpoint host_ep_, viewer_ep_;
  Answerer answerer_;
  std::string viewer_code_;
  std::shared_ptr<std::promise<Result<void>>> outcome_ = std::make_shared<std::promise<Result<void>>>();
};

TEST_F(DirectPairing, ByAddressWithBindingEndsWithTheSameCodeAndAGrant) {
  auto host_id = make_id(48291305);
  host_->set_identity(host_id, binding_for(server_key_, host_id, host_key_.public_key()));
  auto grant = pair(DirectRequest{.host = host_addr(), .discovery = proto::DISCOVERY_MODE_DIRECT_IP,
                                  .display_name = "Зритель", .requested_mode = 1});
  ASSERT_TRUE(grant) << grant.error().full();
  ASSERT_TRUE(answerer_.last);
  EXPECT_EQ(grant->check_code, answerer_.last->code);
  EXPECT_EQ(viewer_code_, answerer_.last->code);
  EXPECT_TRUE(answerer_.last->direct);
  EXPECT_EQ(grant->host_id, host_id.value());
  EXPECT_EQ(grant->host_key, host_key_.public_key());
  EXPECT_EQ(grant->discovery, proto::DISCOVERY_MODE_DIRECT_IP);
  EXPECT_EQ(grant->granted_permissions, 15u);
  // The dialled address appears once even though the host named it too.
  auto dialled = socket_text(host_addr().direct[0]);
  EXPECT_EQ(std::count(grant->host_addr.direct_addrs().begin(), grant->host_addr.direct_addrs().end(), dialled), 1);
  EXPECT_EQ(net::gate::take(host_->gate(), viewer_key_.public_key(), grant->session_token), 15u);
  EXPECT_TRUE(host_outcome());
}

TEST_F(DirectPairing, HostWithoutBindingPairsWithoutAnId) {
  auto grant = pair(DirectRequest{.host = host_addr(), .discovery = proto::DISCOVERY_MODE_FALLBACK});
  ASSERT_TRUE(grant) << grant.error().full();
  EXPECT_FALSE(grant->host_id);
  EXPECT_EQ(grant->discovery, proto::DISCOVERY_MODE_FALLBACK);
}

TEST_F(DirectPairing, RefusalsAndIdentityChecks) {
  auto host_id = make_id(48291305), other_id = make_id(11122233);
  struct Case {
    const char* name;
    std::optional<proto::Signed> binding;
    std::optional<sign::DeviceId> expected;
    bool allow;
    std::string want;
  };
  auto other = sign::device_id::fmt(other_id);
  // Hosts without a binding first: a binding, once set, stays.
  std::vector<Case> cases = {
      {"expected an ID, host has none", std::nullopt, other_id, true, "компьютер по этому адресу — не " + other},
      {"user refuses", std::nullopt, std::nullopt, false, "на хосте отклонили запрос"},
      {"expected another ID", binding_for(server_key_, host_id, host_key_.public_key()), other_id, true,
       "компьютер по этому адресу — не " + other + " (это 482-913-053)"},
      {"binding of another key", binding_for(server_key_, host_id, new_key().public_key()), std::nullopt, true,
       "привязка ID выдана другому ключу — возможна подмена"},
      {"binding not from the server", binding_for(new_key(), host_id, host_key_.public_key()), std::nullopt, true,
       "привязка ID не подписана сервером"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.binding) host_->set_identity(host_id, *c.binding);
    answerer_.answer.allow = c.allow;
    auto r = pair(DirectRequest{.host = host_addr(), .expected_id = c.expected});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST_F(DirectPairing, OwnKeyAndUnreachableHost) {
  auto self = host_addr();
  self.key = viewer_ep_.key();
  EXPECT_EQ(pair(DirectRequest{.host = self}).error().text(), "это этот же компьютер");

  auto nowhere = host_addr();
  nowhere.key = new_key().public_key();
  nowhere.direct = {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 9)};
  DirectRequest req{.host = nowhere};
  req.timeouts.dial = 300ms;
  EXPECT_EQ(pair(std::move(req)).error().text(), "компьютер не найден или не отвечает");
}

core::Task<Result<void>> send_m1_first(p2p::Endpoint ep, p2p::EndpointAddr to) {
  ZAVC_CO_ASSIGN(auto conn, ep.connect(to, k_pair_alpn, 5s));
  ZAVC_CO_ASSIGN(auto s, conn.open_bi());
  proto::PairClientMsg m;
  m.mutable_connect_intent()->set_payload("x");
  ZAVC_CO_TRY(co_await proto::framing::write_client_msg(s.send, m, proto::framing::k_limit));
  co_await conn.closed();
  co_return Result<void>{};
}

TEST_F(DirectPairing, HostWantsTheHelloFirst) {
  core::spawn(rt_.executor(), [](p2p::Endpoint ep, p2p::EndpointAddr to) -> core::Task<void> {
    (void)co_await send_m1_first(ep, to);
  }(viewer_ep_, host_addr()));
  auto r = host_outcome();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "ожидался PairHello");
}

}  // namespace
}  // namespace zavc::pairing
