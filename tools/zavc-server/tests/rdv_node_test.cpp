// A node against the rendezvous service on loopback: registration, the
// server's refusals and faults, reconnection, presence, direct-IP keys.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <random>

#include "rdv_support.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/net/direct.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/net/server_loop.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::server::rdv::testing {
namespace {

// Polled through test::wait_until: the ID is an optional that stays empty until a registration
// succeeds. The tests dereference own_id->get() only after this has held.
bool has_id(net::NetNode& n) { return n.status.own_id->get().has_value(); }

// The parameter is the proof-of-work difficulty. Tests that don't depend on it use RdvFixture
// directly and so run once.
class NodeTest : public RdvFixture, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(NodeTest, RegistersAndExposesItsId) {
  config_.pow_difficulty = GetParam();
  start_server();
  auto& n = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  auto id = n.status.own_id->get();
  EXPECT_EQ(id->value(), service_->id_of(n.client->device_key().public_key()));
  EXPECT_EQ(n.my_id(), id);
  auto reg = n.client->server_session();
  ASSERT_TRUE(reg);
  EXPECT_TRUE(reg->session->has_feature("push/1"));
  EXPECT_TRUE(n.client->server_has_mail());
  EXPECT_FALSE(n.status.link_problem->get());
  // The discovery string is "zl1 " and the ID in decimal: ID 123456789 gives "zl1 123456789". The
  // LAN test below looks for the same string in what a peer announces.
  EXPECT_EQ(n.discovery_data->get(), fmt::format("zl1 {}", id->value()));
}

// Each TEST_P above runs twice: with no work asked for, and with a difficulty of 12 that the node
// has to solve before it gets its ID.
INSTANTIATE_TEST_SUITE_P(Difficulty, NodeTest, ::testing::Values(0u, 12u));

// One attempt: open the session and register; nullopt on success.
core::Task<std::optional<net::client::AttemptFailure>> attempt(p2p::Endpoint ep, core::TaskGroup& tasks,
                                                               std::uint16_t port,
                                                               std::shared_ptr<const sign::DeviceKey> key,
                                                               std::array<std::uint8_t, 32> server_key) {
  // The address carries the server's key along with the loopback port. The same key is later used
  // to check the binding's signature, so one value ties the session and the registration to one
  // server.
  p2p::EndpointAddr addr{server_key, std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port)}};
  auto opened = co_await net::rdv::open_session(ep, tasks, addr, core::system_clock(), 2s, 500ms);
  // A session that never opened can't have been refused by the server, so the second field stays
  // empty and the caller's refused.has_value() reads false.
  if (!opened) co_return net::client::AttemptFailure{opened.error(), std::nullopt};
  // The key, the endpoint and the server key are held by value in the coroutine frame, but tasks
  // is a reference: the caller has to keep it alive until the attempt ends, which block_on does.
  // The parsed server key is dereferenced unchecked, so server_key must be a valid public key.
  auto r = co_await net::client::register_device(opened->session, *key, *sign::crypto::parse_public_key(server_key), 2,
                                                 net::NodeConfig::default_app_version());
  // The result is turned around: nullopt means success here. A caller expecting a failure asserts
  // that the optional is set.
  if (r) co_return std::nullopt;
  co_return r.error();
}

// One attempt against a server with a fault switched on.
TEST_F(RdvFixture, RegistrationFaultsGiveTheirTexts) {
  // One server serves all the cases; the fault set is swapped between them.
  start_server();
  // The text is compared in full, so a changed user message has to be changed here too. The
  // refused flag tells a deliberate refusal by the server from a broken or missing answer.
  struct Case {
    const char* name;
    Faults f;
    std::string text;
    bool refused;
  };
  // Designated initializers leave the other faults at their defaults, so each case shows the
  // effect of its own switch. Dropped replies and replies with unknown ids end in the same text:
  // an answer that matches no request counts as no answer.
  const std::vector<Case> cases{
      {"refusal",
       {.refuse_code = 3, .refuse_retry_after_ms = 60'000},
       "регистрация не прошла: слишком много запросов, попробуйте позже",
       true},
      {"hello error", {.error_to_hello = true}, "неожиданный ответ сервера: версия устарела", false},
      {"signature", {.bad_binding_signature = true}, "подпись сервера не сходится — это не сервер Zavlink", false},
      {"foreign key", {.binding_other_key = true}, "сервер выдал привязку для чужого ключа", false},
      {"bad id", {.binding_bad_id = true}, "Проверьте ID — похоже, опечатка", false},
      {"dropped", {.drop_replies = true}, "сервер не ответил", false},
      {"unknown ids", {.unknown_id_replies = true}, "сервер не ответил", false},
      {"oversized", {.oversized_frame = true}, "связь с сервером потеряна", false},
  };
  // All cases share one device key, so they differ in the fault and not in the device.
  auto key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  for (const auto& c : cases) {
    service_->set_faults(c.f);
    auto cfg = loopback({});
    // The endpoint has to take the seed of the very key that signs the registration; otherwise the
    // session and the registration would speak for two different devices. The copy comes before
    // bind, which takes the configuration.
    std::memcpy(cfg.secret.seed.data(), key->seed().data(), 32);
    auto ep = *p2p::Endpoint::bind(rt_.executor(), cfg);
    auto r = core::block_on(rt_.executor(), attempt(ep, tasks_, port_, key, public_key()));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->error.text(), c.text) << c.name;
    EXPECT_EQ(r->refused.has_value(), c.refused) << c.name;
    // The next case binds a new endpoint with the same key, so this one is closed first.
    ep.close();
  }
}

TEST_F(RdvFixture, RefusalShowsIdProblemAndJunkPushesAreHarmless) {
  config_.faults = {.refuse_code = 3};
  start_server();
  auto& n = start_node(node_config());
  // Read without polling: the first attempt has to be over, and its refusal stored, by the time
  // start_node returns.
  EXPECT_EQ(n.status.id_problem->get(), net::refusal_text(3));
  // A refusal is an answer, so the link itself works. The problem is shown for the ID and not for
  // the connection.
  EXPECT_FALSE(n.status.link_problem->get());
  // The new set replaces the old one whole: refuse_code falls back to its default while junk
  // pushes are switched on. The node gets no nudge from the test and must register by its own
  // retry.
  service_->set_faults({.junk_pushes = true});
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  EXPECT_FALSE(n.status.id_problem->get());
  EXPECT_TRUE(n.client->is_server_connected());
}

TEST_F(RdvFixture, ReconnectsAfterRestartWithTheSameId) {
  start_server();
  auto& n = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  auto id = n.status.own_id->get();
  stop_server();
  // The loss has to be noticed before the restart. Otherwise the later wait for a connection could
  // be met by the old session, and the test would pass without any reconnection.
  ASSERT_TRUE(test::wait_until([&] { return !n.client->is_server_connected(); }));
  EXPECT_EQ(n.my_id(), id);  // kept while the server is away
  // Polled separately, because the message for the user need not appear at the moment the
  // connection is lost.
  ASSERT_TRUE(test::wait_until([&] { return n.status.link_problem->get().has_value(); }));
  // The node is told nothing about the restart, so it finds the server again only if it comes back
  // at the same address with the same key.
  start_server();
  ASSERT_TRUE(test::wait_until([&] { return n.client->is_server_connected(); }));
  EXPECT_EQ(n.status.own_id->get(), id);
  EXPECT_FALSE(n.status.link_problem->get());
}

TEST_F(RdvFixture, ServerClosingTheSessionCountsAsLoss) {
  config_.faults = {.close_after_register = true};
  start_server();
  auto& n = start_node(node_config());
  // The fault strikes after registration, so the ID still arrives; the test then waits for the
  // loss to be reported.
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  ASSERT_TRUE(test::wait_until(
      [&] { return n.status.link_problem->get() == std::optional<std::string>("Связь с сервером прервалась."); }));
}

TEST_F(RdvFixture, StartReturnsWithinTheWaitWithoutAServer) {
  start_server();
  stop_server();  // a port where nobody answers
  auto c = node_config();
  // The two times are far apart on purpose. A start that waits 300 ms stays well under the 3 s
  // limit below, while one that sat through the 5 s connect timeout would exceed it.
  c.first_attempt_wait = 300ms;
  c.timings.connect_timeout = 5s;
  auto t0 = std::chrono::steady_clock::now();
  auto& n = start_node(std::move(c));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_FALSE(n.status.own_id->get());
}

// ZAVC_NO_RELAY=1 reaches a node through the test switches: its endpoint
// opens no relay connection, where the same node otherwise dials its relay.
TEST_F(RdvFixture, NoRelaySwitchLeavesTheNodeWithoutARelayConnection) {
  start_server();
  ::setenv("ZAVC_NO_RELAY", "1", 1);
  // A snapshot: the variable is set just around this call, and the second read below shows that it
  // doesn't linger. The environment belongs to the whole process, so leaving it set would reach
  // later tests.
  const auto hooks = core::TestHooks::from_env();
  ::unsetenv("ZAVC_NO_RELAY");
  ASSERT_TRUE(hooks.no_relay);
  EXPECT_FALSE(core::TestHooks::from_env().no_relay);

  auto with_relay = node_config();
  // Set explicitly so that this node does dial. Without this counterpart, an empty relay view on
  // the other node would prove nothing.
  with_relay.no_relay = false;
  with_relay.relay_wait = 0s;
  auto& dialing = start_node(std::move(with_relay));
  // A non-empty view is enough. The relay doesn't have to answer for the test to pass.
  EXPECT_TRUE(test::wait_until([&] { return !dialing.endpoint.relay_view().empty(); }, 2s));

  auto without = node_config();
  without.no_relay = hooks.no_relay;
  auto& quiet = start_node(std::move(without));
  // Wait for the ID first: an empty relay view means something only once the node is up and
  // working.
  ASSERT_TRUE(test::wait_until([&] { return has_id(quiet); }));
  EXPECT_TRUE(quiet.endpoint.relay_view().empty());
  EXPECT_FALSE(core::block_on(rt_.executor(), quiet.endpoint.wait_relay_online(100ms)));
}

TEST_F(RdvFixture, TwoNodesSeeEachOthersPresence) {
  start_server();
  auto& a = start_node(node_config());
  auto& b = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(a) && has_id(b); }));
  auto bid = b.status.own_id->get()->value();
  auto aid = a.status.own_id->get()->value();
  // The fetches run in the background and return nothing here, so their effect is awaited through
  // presence_of below.
  net::presence::spawn_fetch(a.client, {bid});
  net::presence::spawn_fetch(b.client, {aid});
  // A device with no known presence reads as not online, just like one reported offline.
  auto online = [](net::NetNode& n, std::uint32_t id) {
    auto p = n.client->presence_of(id);
    return p && p->online();
  };
  // This must hold before B hides. Since missing presence also reads as offline, the check after
  // hiding would otherwise pass with nothing ever received.
  ASSERT_TRUE(test::wait_until([&] { return online(a, bid) && online(b, aid); }, 5s));
  // B hides from everyone: A is told at once, long before any refresh (the
  // 3 s leave room for a loaded machine under the sanitizers).
  net::presence::spawn_sync(b.client, 2, {});
  ASSERT_TRUE(test::wait_until([&] { return !online(a, bid); }, 3s));
  // Back to visibility 1 with A's ID in the list, and A sees B online again without a new fetch.
  net::presence::spawn_sync(b.client, 1, {aid});
  ASSERT_TRUE(test::wait_until([&] { return online(a, bid); }, 3s));
  // B goes away: A is told at once too.
  b.endpoint.close();
  ASSERT_TRUE(test::wait_until([&] { return !online(a, bid); }, 3s));
}

// What the registry tells the account service of an ID: its key, and its
// presence while its session lives and after.
TEST_F(RdvFixture, RegistryDescribesTheIdsItIssued) {
  start_server();
  auto c = node_config();
  // A recognisable value, to be found in the registry while the session lives and gone after it
  // ends.
  c.platform = 3;
  auto& n = start_node(std::move(c));
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  const auto id = n.status.own_id->get()->value();
  auto d = service_->device(id);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->key, n.client->device_key().public_key());
  EXPECT_TRUE(d->online);
  EXPECT_EQ(d->platform, 3);
  // ID 0 belongs to no device and gives an empty result.
  EXPECT_FALSE(service_->device(0));
  n.endpoint.close();
  // Both halves matter: the record must still exist and must read offline. A lookup that came back
  // empty would not count as going away.
  ASSERT_TRUE(test::wait_until([&] {
    auto now = service_->device(id);
    return now && !now->online;
  }));
  d = service_->device(id);
  // The platform belongs to the live session and falls back to 0 with it, while the time of the
  // last sighting remains.
  EXPECT_EQ(d->platform, 0);
  EXPECT_GT(d->last_seen_unix, 0u);
}

// A feature left out is neither in the hello nor answered; the rest stays.
TEST_F(RdvFixture, LeftOutFeatureIsNeitherOfferedNorAnswered) {
  // Taken out before the server starts, so that the very first hello already lacks it.
  std::erase(config_.features, "mail/1");
  start_server();
  auto& n = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(n); }));
  EXPECT_FALSE(n.client->server_has_mail());
  auto reg = n.client->server_session();
  ASSERT_TRUE(reg);
  EXPECT_TRUE(reg->session->has_feature("presence/1"));
  // Sent straight over the session, past the client's own knowledge that the feature is missing,
  // to see how the server itself responds.
  proto::RdvClientMsg fetch;
  fetch.mutable_mail_fetch();
  auto r = core::block_on(rt_.executor(), net::rdv::request(reg->session, std::move(fetch)));
  // Two levels of failure: the Result tells whether a reply came at all, and has_error whether
  // that reply is a refusal. Here a reply must come and be an error.
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->has_error());
}

TEST_F(RdvFixture, DirectIpServiceGivesTheRecordThenEnds) {
  start_server();
  // Take a UDP port so that the node has to fall back to another one.
  asio::io_context io;
  // Port 0 lets the system pick a free port. The socket lives to the end of the test, so the port
  // stays taken while the node starts.
  asio::ip::udp::socket taken(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto c = node_config();
  c.bind_addr.reset();
  c.direct_ip_port = taken.local_endpoint().port();
  auto& n = start_node(std::move(c));
  ASSERT_TRUE(n.direct_ip_addr);
  auto udp = n.endpoint.port_v4();
  ASSERT_TRUE(udp);
  EXPECT_NE(*udp, taken.local_endpoint().port());
  // The TCP service has to follow the UDP port to its fallback, since the one number is given out
  // for both.
  EXPECT_EQ(n.direct_ip_addr->port(), *udp);
  asio::ip::tcp::socket s(io);
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), n.direct_ip_addr->port()));
  std::vector<std::uint8_t> all;
  std::array<std::uint8_t, 64> buf{};
  asio::error_code ec;
  // Reads until the server closes. The last read returns zero bytes together with the error, so
  // the insert then adds nothing.
  while (!ec) {
    auto got = s.read_some(asio::buffer(buf), ec);
    all.insert(all.end(), buf.begin(), buf.begin() + got);
  }
  // A clean end of stream and not a reset: the service closes on its own after the record, with
  // nothing sent by this side.
  EXPECT_EQ(ec, asio::error::eof);
  // The record is 4 bytes of tag, 32 bytes of endpoint key and 2 bytes of port: 4 + 32 + 2 = 38.
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "ZLK1");
  EXPECT_TRUE(std::equal(all.begin() + 4, all.begin() + 36, n.endpoint.key().begin()));
  // The port is stored high byte first: bytes 0x1F and 0x90 give 31 * 256 + 144 = 8080.
  EXPECT_EQ(all[36] << 8 | all[37], *udp);
  // The same record through the node's own reader, over a second connection, so the service has to
  // go on answering after the first one.
  auto rec = core::block_on(rt_.executor(),
                            net::direct::fetch_key_record(
                                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), n.direct_ip_addr->port()),
                                core::system_clock()));
  ASSERT_TRUE(rec) << rec.error().full();
  EXPECT_EQ(rec->port, *udp);
}

TEST_F(RdvFixture, DirectIpOnAFreePortWhenAskedForZero) {
  start_server();
  auto c = node_config();
  c.direct_ip_port = 0;
  auto& n = start_node(std::move(c));
  ASSERT_TRUE(n.direct_ip_addr);
  // Zero is a request for any free port; the address must show the port really bound, or nobody
  // could connect to it.
  EXPECT_NE(n.direct_ip_addr->port(), 0);
}

TEST_F(RdvFixture, LanDiscoveryCarriesTheIdOnceIssued) {
  start_server();
  net::lan::LanOptions lan;
  lan.group = asio::ip::make_address_v4("239.255.42.98");
  // A random port from 20000 to 39999 keeps test runs on the same machine from hearing each other.
  // Both nodes copy these options, so they share it.
  lan.port = static_cast<std::uint16_t>(20000 + std::random_device{}() % 20000);
  lan.interface = asio::ip::make_address_v4("127.0.0.1");
  // Short intervals leave room for many rounds of queries and announcements within the 3 s wait
  // below.
  lan.query_interval = 100ms;
  lan.announce_interval = 100ms;
  auto hc = node_config();
  hc.lan = true;
  hc.lan_advertise = true;
  hc.lan_options = lan;
  auto vc = node_config();
  vc.lan = true;
  vc.lan_options = lan;
  auto& host = start_node(std::move(hc));
  auto& viewer = start_node(std::move(vc));
  ASSERT_TRUE(host.lan && viewer.lan);
  EXPECT_TRUE(host.lan->advertise);
  EXPECT_FALSE(viewer.lan->advertise);
  // The expected string is built from the ID, so the ID has to be there first.
  ASSERT_TRUE(test::wait_until([&] { return has_id(host); }));
  auto want = fmt::format("zl1 {}", host.status.own_id->get()->value());
  bool seen = test::wait_until(
      [&] {
        // The host may be listed before its announcement carries the ID, so the wait is for the
        // matching string and not merely for the peer.
        auto p = net::lan::find_peer(*viewer.lan, host.endpoint.key());
        return p && p->user_data == want;
      },
      3s);
  // Skipped only when the viewer heard nobody at all. A host that is heard but carries the wrong
  // data still fails the test.
  if (!seen && net::lan::live_peers(*viewer.lan).empty()) GTEST_SKIP() << "multicast on loopback is not delivered here";
  EXPECT_TRUE(seen);
  // The viewer only listens; nobody lists its own key.
  EXPECT_FALSE(net::lan::find_peer(*host.lan, viewer.endpoint.key()));
  EXPECT_FALSE(net::lan::find_peer(*host.lan, host.endpoint.key()));
}

// The context is part of what is signed, so a signature made for one kind of message does not
// verify as another. The bytes sent are those that were signed; serializing the message again
// might give different ones.
proto::Signed signed_msg(const sign::DeviceKey& key, sign::DeviceContext ctx, const google::protobuf::Message& m) {
  auto s = sign::crypto::sign(key, ctx, m.SerializeAsString());
  proto::Signed out;
  out.set_payload(s.payload);
  out.set_signature(s.signature);
  return out;
}

// Without a session the error is returned and nothing is sent. The client and the message are
// taken by value because the coroutine keeps them across its suspension.
core::Task<Result<proto::RdvServerMsg>> ask(std::shared_ptr<net::NetClient> c, proto::RdvClientMsg m) {
  auto reg = c->server_session();
  if (!reg) co_return std::unexpected(reg.error());
  co_return co_await net::rdv::request(reg->session, std::move(m));
}

TEST_F(RdvFixture, ResolveAndForwardedPairingMessages) {
  start_server();
  auto& viewer = start_node(node_config());
  auto& host = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(viewer) && has_id(host); }));
  auto host_id = host.status.own_id->get()->value();
  auto run = [&](std::shared_ptr<net::NetClient> c, proto::RdvClientMsg m) {
    return core::block_on(rt_.executor(), ask(std::move(c), std::move(m)));
  };

  proto::RdvClientMsg resolve;
  resolve.mutable_resolve()->set_device_id(host_id);
  auto r = run(viewer.client, resolve);
  ASSERT_TRUE(r && r->has_resolved());
  EXPECT_TRUE(r->resolved().online());
  sign::Signed b{r->resolved().binding().payload(), r->resolved().binding().signature()};
  EXPECT_TRUE(sign::crypto::verify(*sign::crypto::parse_public_key(public_key()), sign::SignContext::IdBinding, b));
  // The message is reused: setting the field again overwrites the ID and leaves the rest as it
  // was.
  resolve.mutable_resolve()->set_device_id(123456789);
  r = run(viewer.client, resolve);
  ASSERT_TRUE(r && r->has_error());
  EXPECT_EQ(r->error().code(), proto::Error::NotFound);

  // The host receives M1 with the viewer's authenticated key.
  std::mutex m;
  // Written by the handler outside the test's own flow and polled from here, hence the lock on
  // both sides.
  std::optional<proto::Forwarded> got_m1;
  host.client->set_forwarded_handlers(
      [&](std::shared_ptr<net::NetClient>, proto::Forwarded f) {
        std::lock_guard lock(m);
        got_m1 = std::move(f);
      },
      nullptr);
  std::string intent(16, '\x07');
  proto::ConnectIntent ci;
  ci.set_intent_id(intent);
  ci.set_target_id(host_id);
  proto::RdvClientMsg m1;
  *m1.mutable_forward_intent() = signed_msg(viewer.client->device_key(), sign::SignContext::M1, ci);
  net::IntentId iid{};
  // The same ID as the string above, sixteen bytes of 7, in the form the client uses to find the
  // waiting queue. If the two differed, the answer would never reach it.
  iid.fill(7);
  auto answers = std::make_shared<net::IntentQueue>(rt_.executor(), 4);
  // Registered before M1 goes out, so that no answer can arrive without a queue to take it.
  viewer.client->add_intent(iid, answers);
  r = run(viewer.client, m1);
  ASSERT_TRUE(r && r->has_ack()) << (r ? net::rdv::error_text(*r) : r.error().full());
  // The ack shows that the server took the message, not that the host's handler has run, so its
  // arrival is awaited separately.
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard lock(m);
    return got_m1.has_value();
  }));
  auto vk = viewer.client->device_key().public_key();
  EXPECT_EQ(got_m1->from_device_key(), std::string(vk.begin(), vk.end()));

  // M2 from the host reaches the viewer's waiting request.
  proto::IntentAck ack;
  // The ack names no recipient. The server has to know from the M1 it forwarded which viewer this
  // intent ID belongs to.
  ack.set_intent_id(intent);
  ack.set_status(proto::IntentAck::Accepted);
  proto::RdvClientMsg m2;
  *m2.mutable_forward_intent_ack() = signed_msg(host.client->device_key(), sign::SignContext::M2, ack);
  r = run(host.client, m2);
  ASSERT_TRUE(r && r->has_ack());
  auto delivered = core::block_on(rt_.executor(), answers->recv());
  ASSERT_TRUE(delivered && delivered->has_intent_ack());

  // A message signed by another key, or continuing someone else's
  // exchange, is refused.
  *m1.mutable_forward_intent() = signed_msg(host.client->device_key(), sign::SignContext::M1, ci);
  // The session is the viewer's but the signature is the host's: the signer must be the device
  // that the session belongs to.
  r = run(viewer.client, m1);
  ASSERT_TRUE(r && r->has_error());
  EXPECT_EQ(r->error().code(), proto::Error::InvalidSignature);
  proto::Reveal reveal;
  reveal.set_intent_id(intent);
  proto::RdvClientMsg m3;
  *m3.mutable_forward_reveal() = signed_msg(host.client->device_key(), sign::SignContext::M3, reveal);
  // The signature is the host's own and made for M3, so it is not the reason for the refusal. The
  // exchange was opened by the viewer, and for the host there is no such request to reveal.
  r = run(host.client, m3);
  ASSERT_TRUE(r && r->has_error());
  EXPECT_EQ(r->error().code(), proto::Error::NotFound);

  proto::RdvClientMsg wake = {};
  wake.mutable_push_wake()->set_target_id(host_id);
  r = run(viewer.client, wake);
  EXPECT_TRUE(r && r->has_ack());
}

// A withdraw reaches the host only from the viewer who asked, signed as one.
TEST_F(RdvFixture, OnlyTheAskingViewerWithdrawsItsRequest) {
  start_server();
  auto& viewer = start_node(node_config());
  auto& host = start_node(node_config());
  auto& other = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return has_id(viewer) && has_id(host) && has_id(other); }));
  auto host_id = host.status.own_id->get()->value();
  auto run = [&](std::shared_ptr<net::NetClient> c, proto::RdvClientMsg m) {
    return core::block_on(rt_.executor(), ask(std::move(c), std::move(m)));
  };
  // The forwarded M1 is of no interest here, so its handler does nothing; withdraws arrive through
  // a handler of their own.
  host.client->set_forwarded_handlers([](std::shared_ptr<net::NetClient>, proto::Forwarded) {}, nullptr);
  std::mutex m;
  std::vector<proto::Forwarded> withdrawn;
  host.client->set_withdraw_handler([&](const proto::Forwarded& f) {
    std::lock_guard lock(m);
    withdrawn.push_back(f);
  });

  const std::string intent(16, '\x09');
  proto::ConnectIntent ci;
  ci.set_intent_id(intent);
  ci.set_target_id(host_id);
  proto::RdvClientMsg m1;
  *m1.mutable_forward_intent() = signed_msg(viewer.client->device_key(), sign::SignContext::M1, ci);
  // The request has to be accepted first. Otherwise NotFound in the cases below would be true of
  // any withdraw, whoever sent it.
  auto r = run(viewer.client, m1);
  ASSERT_TRUE(r && r->has_ack()) << (r ? net::rdv::error_text(*r) : r.error().full());

  // Key, context and ID are chosen separately, so that each case can spoil one of them and keep
  // the others right.
  auto withdraw = [](const sign::DeviceKey& key, sign::DeviceContext ctx, const std::string& id) {
    proto::Withdraw w;
    w.set_intent_id(id);
    proto::RdvClientMsg out;
    *out.mutable_forward_withdraw() = signed_msg(key, ctx, w);
    return out;
  };
  // The sending session and the signing key are kept apart: a case may send through one device
  // what another has signed.
  struct Case {
    const char* name;
    std::shared_ptr<net::NetClient> from;
    proto::RdvClientMsg msg;
    proto::Error::ErrorCode want;
  };
  const auto& other_key = other.client->device_key();
  const auto& host_key = host.client->device_key();
  const auto& viewer_key = viewer.client->device_key();
  // Another device and the host sign correctly, yet get the same NotFound as an unknown request,
  // so the code doesn't reveal whether the request exists. A wrong key or context gives
  // InvalidSignature, and a one-byte ID instead of sixteen gives BadRequest.
  std::vector<Case> refused = {
      {"another device", other.client, withdraw(other_key, sign::SignContext::Withdraw, intent),
       proto::Error::NotFound},
      {"the host", host.client, withdraw(host_key, sign::SignContext::Withdraw, intent), proto::Error::NotFound},
      {"signed by another key", viewer.client, withdraw(other_key, sign::SignContext::Withdraw, intent),
       proto::Error::InvalidSignature},
      {"signed as a reveal", viewer.client, withdraw(viewer_key, sign::SignContext::M3, intent),
       proto::Error::InvalidSignature},
      {"an unknown request", viewer.client, withdraw(viewer_key, sign::SignContext::Withdraw, std::string(16, 'u')),
       proto::Error::NotFound},
      {"a short intent id", viewer.client, withdraw(viewer_key, sign::SignContext::Withdraw, "u"),
       proto::Error::BadRequest},
  };
  // The refused ones go first, while the request is still open, so none of them fails merely
  // because it was already withdrawn.
  for (auto& c : refused) {
    SCOPED_TRACE(c.name);
    r = run(c.from, c.msg);
    ASSERT_TRUE(r && r->has_error()) << (r ? net::rdv::error_text(*r) : r.error().full());
    EXPECT_EQ(r->error().code(), c.want);
  }

  r = run(viewer.client, withdraw(viewer_key, sign::SignContext::Withdraw, intent));
  ASSERT_TRUE(r && r->has_ack()) << (r ? net::rdv::error_text(*r) : r.error().full());
  // The wait ends at the first arrival; the exact count is checked afterwards, where a refused
  // withdraw that was forwarded all the same would show as an extra entry.
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard lock(m);
    return !withdrawn.empty();
  }));
  // Held to the end of the test, so the handler can't add to the vector while it is being read.
  std::lock_guard lock(m);
  ASSERT_EQ(withdrawn.size(), 1u) << "only the asking viewer's withdraw is forwarded";
  auto vk = viewer_key.public_key();
  EXPECT_EQ(withdrawn[0].from_device_key(), std::string(vk.begin(), vk.end()));
  EXPECT_TRUE(withdrawn[0].has_withdraw());
}

}  // namespace
}  // namespace zavc::server::rdv::testing
