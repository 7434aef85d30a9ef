// Direct pairing between two QUIC endpoints on loopback: the viewer's
// dialling and checks against the host's handler.
#include <gtest/gtest.h>

#include "pairing_loopback.hpp"
#include "zavc/proto/framing.hpp"

namespace zavc::pairing {
namespace {

using namespace testing;

// Needs no stop() of its own: viewer_code_ is written while pair() blocks, not by the host's
// background task.
class DirectPairing : public LoopbackPair {
 protected:
  DirectPairing() { start(server_key_); }

  // Replaces the code callback and two of the time limits, but leaves the dial limit as the caller
  // set it.
  Result<proto::SessionGrant> pair(DirectRequest req) {
    req.on_code = [this](const std::string& c) { viewer_code_ = c; };
    req.timeouts.reply = 3s;
    req.timeouts.decision = 3s;
    return core::block_on(rt_.executor(), pair_direct(viewer_ep_, *viewer_, std::move(req)));
  }

  std::string viewer_code_;
};

TEST_F(DirectPairing, ByAddressWithBindingEndsWithTheSameCodeAndAGrant) {
  auto host_id = make_id(48291305);
  // Set before dialling, so the host has a binding to present and the grant can carry its ID.
  host_->set_identity(host_id, binding_for(server_key_, host_id, host_key_.public_key()));
  auto grant = pair(DirectRequest{.host = host_addr(),
                                  .discovery = proto::DISCOVERY_MODE_DIRECT_IP,
                                  .display_name = "Зритель",
                                  .requested_mode = 1});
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
  // The outcome's future can be taken once, so a test may call this a single time.
  EXPECT_TRUE(host_outcome());
}

TEST_F(DirectPairing, HostWithoutBindingPairsWithoutAnId) {
  auto grant = pair(DirectRequest{.host = host_addr(), .discovery = proto::DISCOVERY_MODE_FALLBACK});
  ASSERT_TRUE(grant) << grant.error().full();
  // Without a binding there is no proven ID: pairing rests on the key alone and the grant leaves
  // the ID empty.
  EXPECT_FALSE(grant->host_id);
  EXPECT_EQ(grant->discovery, proto::DISCOVERY_MODE_FALLBACK);
}

TEST_F(DirectPairing, RefusalsAndIdentityChecks) {
  // Formatting adds a final digit and groups by three: 48291305 appears below as 482-913-053.
  auto host_id = make_id(48291305), other_id = make_id(11122233);
  struct Case {
    const char* name;
    // Empty leaves the host as the previous case left it.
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
    // Where the host's person allows the request, the refusal can only come from the identity
    // checks; the one case with false tests the person's answer.
    answerer_.answer.allow = c.allow;
    auto r = pair(DirectRequest{.host = host_addr(), .expected_id = c.expected});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST_F(DirectPairing, OwnKeyAndUnreachableHost) {
  auto self = host_addr();
  // The address is still the host's, so it is the key that gives this computer away.
  self.key = viewer_ep_.key();
  EXPECT_EQ(pair(DirectRequest{.host = self}).error().text(), "это этот же компьютер");

  auto nowhere = host_addr();
  // A fresh key that neither endpoint holds, so no answer could prove to be the wanted host.
  nowhere.key = new_key().public_key();
  nowhere.direct = {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 9)};
  DirectRequest req{.host = nowhere};
  // Survives pair(), which does not touch this limit, and keeps the failing dial short.
  req.timeouts.dial = 300ms;
  EXPECT_EQ(pair(std::move(req)).error().text(), "компьютер не найден или не отвечает");
}

// Speaks to the host without a PairingClient, since the aim is a message order the proper flow
// would not produce.
core::Task<Result<void>> send_m1_first(p2p::Endpoint ep, p2p::EndpointAddr to) {
  ZAVC_CO_ASSIGN(auto conn, ep.connect(to, k_pair_alpn, 5s));
  ZAVC_CO_ASSIGN(auto s, conn.open_bi());
  proto::PairClientMsg m;
  m.mutable_connect_intent()->set_payload("x");
  ZAVC_CO_TRY(co_await proto::framing::write_client_msg(s.send, m, proto::framing::k_limit));
  // Keeps the connection and stream alive until the host closes; returning earlier could drop them
  // before the message was read.
  co_await conn.closed();
  co_return Result<void>{};
}

TEST_F(DirectPairing, HostWantsTheHelloFirst) {
  // The endpoint and address are parameters, not captures: parameters are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement.
  core::spawn(rt_.executor(), [](p2p::Endpoint ep, p2p::EndpointAddr to) -> core::Task<void> {
    (void)co_await send_m1_first(ep, to);
  }(viewer_ep_, host_addr()));
  // The verdict is read on the host's side; the viewer's own result is discarded.
  auto r = host_outcome();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "ожидался PairHello");
}

}  // namespace
}  // namespace zavc::pairing
