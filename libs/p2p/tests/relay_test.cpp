// Two endpoints that share a relay on loopback: connecting through it with
// direct paths blocked, choosing the direct path when it works, relay state,
// a peer that leaves, and the relay's login rules.
#include <asio/experimental/awaitable_operators.hpp>

#include "loopback_support.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/testing/support.hpp"
#include "../src/byte_stream_impl.hpp"
#include "../src/relay_client.hpp"
#include "../src/relay_proto.hpp"

#include <set>

namespace zavc::p2p {
namespace {

using namespace testing;
using zavc::test::wait_until;
using asio::experimental::awaitable_operators::operator&&;

class Relay : public Loopback {
 protected:
  void SetUp() override { start_relay(std::nullopt); }

  void start_relay(std::optional<TlsCertificate> tls) {
    listener_.reset();
    server_ = RelayServer::make();
    RelayListenerConfig lc;
    lc.tls = std::move(tls);
    auto l = RelayListener::start(rt_.executor(), std::move(lc), server_);
    ASSERT_TRUE(l.has_value()) << l.error().full();
    listener_ = std::move(*l);
  }

  struct Node {
    Endpoint ep;
    std::shared_ptr<PathSwitches> sw;
  };
  Node node(std::vector<std::string> alpns, std::string ca = {}) {
    auto cfg = loopback_config(std::move(alpns));
    cfg.relay_url = listener_->url();
    cfg.relay.extra_ca_pem = std::move(ca);
    cfg.relay.backoff_min = 20ms;
    cfg.relay.backoff_max = 100ms;
    cfg.switches = std::make_shared<PathSwitches>();
    cfg.transport.peer_gone_grace = 200ms;
    auto sw = cfg.switches;
    auto ep = Endpoint::bind(rt_.executor(), std::move(cfg));
    EXPECT_TRUE(ep.has_value()) << ep.error().full();
    return {std::move(*ep), sw};
  }
  bool online(Endpoint ep) { return run(ep.wait_relay_online(5s)); }

  std::shared_ptr<RelayServer> server_;
  std::unique_ptr<RelayListener> listener_;
};

Task<Result<std::size_t>> sink(Endpoint server) {
  auto conn = co_await accept_one(server);
  if (!conn) co_return fail(conn.error());
  auto uni = co_await conn->accept_uni();
  if (!uni) co_return fail(uni.error());
  auto got = co_await core::read_to_end(*uni, 32u << 20);
  if (!got) co_return fail(got.error());
  if (*got != pattern(got->size(), 3)) co_return fail("corrupted");
  co_return got->size();
}

Task<Result<Connection>> send_all(Endpoint client, EndpointAddr to, std::size_t n, ConnectPolicy policy) {
  auto conn = co_await client.connect(to, k_session, 5s, policy);
  if (!conn) co_return fail(conn.error());
  auto uni = co_await conn->open_uni();
  if (!uni) co_return fail(uni.error());
  CO_TRY(co_await uni->write_all(pattern(n, 3)));
  CO_TRY(uni->finish());
  co_return std::move(*conn);
}

TEST_F(Relay, TenMegabytesThroughTheRelayWhenDirectIsBlocked) {
  auto a = node({k_session});
  auto b = node({});
  a.sw->block_direct = true;
  b.sw->block_direct = true;
  ASSERT_TRUE(online(a.ep));
  ASSERT_TRUE(online(b.ep));
  EXPECT_TRUE(is_online(a.ep));
  auto [got, conn] = run(sink(a.ep) && send_all(b.ep, a.ep.addr(), 10u << 20, ConnectPolicy::AllPaths));
  ASSERT_TRUE(conn.has_value()) << conn.error().full();
  ASSERT_TRUE(got.has_value()) << got.error().full();
  EXPECT_EQ(*got, 10u << 20);
  EXPECT_EQ(conn->path_stats().kind, PathKind::Relay);
  EXPECT_TRUE(path_text(*conn).starts_with("relay, ")) << path_text(*conn);
  EXPECT_GE(server_->stats().bytes, 10u << 20);
}

// The policy decides the path a connection comes up on; a direct path that
// answers (as on loopback) then carries it whichever that was.
TEST_F(Relay, PolicyDecidesThePathItComesUpOn) {
  auto dial = [](Endpoint server, Endpoint client, EndpointAddr to, ConnectPolicy policy) -> Task<Pair> {
    auto [s, c] = co_await (accept_one(server) && client.connect(to, k_session, 5s, policy));
    co_return Pair{std::move(c), std::move(s)};
  };
  struct Case {
    const char* name;
    ConnectPolicy policy;
    bool relay_only_addr;
    bool via_relay;
  } cases[] = {{"all paths", ConnectPolicy::AllPaths, false, false},
               {"relay only", ConnectPolicy::RelayOnly, false, true},
               // The relay tells the dialler the peer's direct addresses.
               {"relay-only address", ConnectPolicy::AllPaths, true, true}};
  auto a = node({k_session});
  auto b = node({});
  ASSERT_TRUE(online(a.ep));
  ASSERT_TRUE(online(b.ep));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server_->stats().bytes;
    auto to = c.relay_only_addr ? *relay_only_addr(a.ep.addr()) : a.ep.addr();
    auto p = run(dial(a.ep, b.ep, to, c.policy));
    ASSERT_TRUE(p.client.has_value()) << p.client.error().full();
    ASSERT_TRUE(p.server.has_value()) << p.server.error().full();
    // A handshake through the relay moves its certificates: kilobytes. (All
    // paths may go there too on a machine too busy for the direct path's
    // head start: only the relayed cases are checked.)
    if (c.via_relay) EXPECT_GT(server_->stats().bytes, before + 2000);
    EXPECT_TRUE(wait_until([&] { return p.client->path_stats().kind == PathKind::Direct; }));
  }
  auto only = relay_only_addr(a.ep.addr());
  ASSERT_TRUE(only.has_value());
  EXPECT_TRUE(only->direct.empty());
}

Task<Result<std::vector<std::uint8_t>>> echo_once(Connection client, Connection server, std::vector<std::uint8_t> msg) {
  auto far = [](Connection c) -> Task<Result<void>> {
    auto bi = co_await c.accept_bi();
    if (!bi) co_return fail(bi.error());
    auto got = co_await core::read_to_end(bi->recv, 1 << 20);
    if (!got) co_return fail(got.error());
    CO_TRY(co_await bi->send.write_all(*got));
    co_return bi->send.finish();
  };
  auto near = [](Connection c, std::vector<std::uint8_t> msg) -> Task<Result<std::vector<std::uint8_t>>> {
    auto bi = co_await c.open_bi();
    if (!bi) co_return fail(bi.error());
    CO_TRY(co_await bi->send.write_all(msg));
    CO_TRY(bi->send.finish());
    co_return co_await core::read_to_end(bi->recv, 1 << 20);
  };
  auto [f, back] = co_await (far(server) && near(client, std::move(msg)));
  if (!f) co_return fail(f.error());
  co_return back;
}

// Over real sockets and the real relay: a connection dialled through the
// relay moves to the direct path, and goes on when the relay server stops.
TEST_F(Relay, ARelayDialledConnectionMovesDirectAndOutlivesTheRelay) {
  auto a = node({k_session});
  auto b = node({});
  ASSERT_TRUE(online(a.ep));
  ASSERT_TRUE(online(b.ep));
  auto pair = run(connect_pair(a.ep, b.ep, *relay_only_addr(a.ep.addr()), k_session));
  ASSERT_TRUE(pair.client.has_value()) << pair.client.error().full();
  ASSERT_TRUE(pair.server.has_value()) << pair.server.error().full();
  auto& conn = *pair.client;
  auto moves = conn.watch_path();
  ASSERT_TRUE(wait_until([&] {
    return conn.path_stats().kind == PathKind::Direct && pair.server->path_stats().kind == PathKind::Direct;
  })) << path_text(conn);
  EXPECT_TRUE(path_text(conn).starts_with("напрямую, ")) << path_text(conn);
  // (On loopback the move may come before the watch is taken.)
  EXPECT_EQ(moves.get(), PathKind::Direct);
  EXPECT_GE(conn.path_stats().generation, 1u);
  EXPECT_EQ(conn.path_stats().remote, addr_of(a.ep).direct.front());

  listener_.reset();
  server_->close_all();
  ASSERT_TRUE(wait_until([&] { return !is_online(a.ep) && !is_online(b.ep); }));
  auto msg = pattern(200'000, 5);
  auto back = run(echo_once(conn, *pair.server, msg));
  ASSERT_TRUE(back.has_value()) << back.error().full();
  EXPECT_TRUE(*back == msg);
  EXPECT_FALSE(conn.close_reason().has_value());
  EXPECT_EQ(conn.path_stats().kind, PathKind::Direct);
}

// Over real sockets: the relay's probe port hears the node's socket and
// says on the link where it came from. On loopback that is a local address,
// so what peers are told stays as it was. It goes with the link.
TEST_F(Relay, TheRelayTellsANodeOnItsLinkWhereItsSocketIsSeen) {
  auto probes = RelayProbePort::start(rt_.executor(), UdpAddr(asio::ip::make_address("127.0.0.1"), 0), server_);
  ASSERT_TRUE(probes) << probes.error().full();
  auto a = node({k_session});
  const UdpAddr own(asio::ip::make_address("127.0.0.1"), *a.ep.port_v4());
  ASSERT_TRUE(wait_until([&] { return a.ep.outside_addresses() == std::vector{own}; }));
  EXPECT_EQ(server_->stats().probes, 1u);
  EXPECT_EQ(a.ep.addr().direct, a.ep.local_addresses());

  listener_.reset();
  server_->close_all();
  EXPECT_TRUE(wait_until([&] { return a.ep.outside_addresses().empty(); }));
}

TEST_F(Relay, StateFollowsTheLinkAndComesBack) {
  auto a = node({k_session});
  RelayViewTracker tracker(a.ep);
  ASSERT_TRUE(online(a.ep));
  EXPECT_TRUE(tracker.changed());
  EXPECT_FALSE(tracker.changed());
  ASSERT_EQ(a.ep.relay_view().size(), 1u);
  EXPECT_EQ(a.ep.relay_view()[0].url, listener_->url());

  // The relay drops everyone: the node sees the loss and logs in again.
  auto rx = a.ep.watch_relay();
  server_->close_all();
  std::vector<RelayState> seen;
  ASSERT_TRUE(wait_until([&] {
    if (rx.has_changed()) seen.push_back(rx.get_and_update()[0].state);
    return !seen.empty() && seen.back() == RelayState::Online && server_->has_client(a.ep.key());
  }));
  EXPECT_NE(std::find(seen.begin(), seen.end(), RelayState::Lost), seen.end());
}

TEST_F(Relay, NoRelayAndUnreachableRelay) {
  auto cfg = loopback_config({});
  cfg.relay_url = listener_->url();
  cfg.no_relay = true;
  auto off = Endpoint::bind(rt_.executor(), cfg);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->relay_view().empty());
  EXPECT_FALSE(off->addr().relay_url.has_value());
  EXPECT_FALSE(run(off->wait_relay_online(1s)));
  EXPECT_FALSE(is_online(*off));
  auto peer = node({k_session});
  auto r = run(off->connect(*relay_only_addr(peer.ep.addr()), k_session, 1s, ConnectPolicy::RelayOnly));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(P2pError::NoPath));

  // A relay nobody listens on: lost, with the reason, and the wait gives up.
  auto url = listener_->url();
  listener_.reset();
  cfg.no_relay = false;
  cfg.relay_url = url;
  cfg.relay.backoff_min = 20ms;
  auto lost = Endpoint::bind(rt_.executor(), cfg);
  ASSERT_TRUE(lost.has_value());
  EXPECT_FALSE(run(lost->wait_relay_online(300ms)));
  ASSERT_TRUE(wait_until([&] { return lost->relay_view()[0].state == RelayState::Lost; }));
  EXPECT_FALSE(lost->relay_view()[0].error.empty());
}

TEST_F(Relay, PeerThatDiesShowsAsGone) {
  auto a = node({k_session});
  auto b = node({});
  a.sw->block_direct = true;
  b.sw->block_direct = true;
  ASSERT_TRUE(online(a.ep));
  ASSERT_TRUE(online(b.ep));
  auto pair = run(connect_pair(a.ep, b.ep, *relay_only_addr(a.ep.addr()), k_session));
  ASSERT_TRUE(pair.client.has_value()) << pair.client.error().full();
  ASSERT_TRUE(pair.server.has_value()) << pair.server.error().full();
  auto& conn = *pair.client;
  EXPECT_FALSE(conn.path_stats().peer_gone);
  // A dies without a word: nothing of its goes out, then its link drops.
  a.sw->block_relay = true;
  a.ep.close();
  ASSERT_TRUE(wait_until([&] { return conn.path_stats().peer_gone; }));
  ASSERT_TRUE(wait_until([&] { return conn.close_reason().has_value(); }));
  EXPECT_EQ(conn.close_reason()->kind, CloseKind::PeerGone);
  EXPECT_EQ(conn.close_reason()->text(), "та сторона пропала: relay сообщил, что её нет");
}

TEST_F(Relay, TlsRelayWithPrivateCertificate) {
  auto seed = generate_secret().seed;
  auto cert = make_certificate(seed, {"127.0.0.1", "localhost"});
  ASSERT_TRUE(cert.has_value()) << cert.error().full();
  // The same seed gives the same certificate (a restarted server keeps it).
  EXPECT_EQ(make_certificate(seed, {"127.0.0.1", "localhost"})->cert_pem, cert->cert_pem);
  start_relay(*cert);
  EXPECT_TRUE(listener_->url().starts_with("https://"));
  auto good = node({}, cert->cert_pem);
  EXPECT_TRUE(online(good.ep));
  auto untrusted = node({});
  EXPECT_FALSE(run(untrusted.ep.wait_relay_online(300ms)));
  ASSERT_TRUE(wait_until([&] { return untrusted.ep.relay_view()[0].state == RelayState::Lost; }));
}

// Speaks the relay protocol by hand: a login must be signed by the key it
// names, over this session.
Task<Result<bool>> raw_login(std::string url, SecretKey signer, PublicKey claimed, bool stale_binding) {
  auto target = detail::parse_relay_url(url);
  if (!target) co_return fail(target.error());
  auto ex = co_await asio::this_coro::executor;
  auto s = co_await connect_stream(ex, {asio::ip::make_address(target->host), target->port}, std::nullopt);
  if (!s) co_return fail(s.error());
  std::string req = "GET /relay HTTP/1.1\r\nHost: x\r\nUpgrade: zavc-relay\r\nConnection: Upgrade\r\n\r\n";
  CO_TRY(co_await (*s)->write_all(core::as_bytes(req)));
  std::vector<std::uint8_t> head;
  std::uint8_t ch[1];
  while (head.size() < 4 || std::string_view(reinterpret_cast<char*>(head.data()) + head.size() - 4, 4) != "\r\n\r\n") {
    auto n = co_await (*s)->read_some(ch);
    if (!n || *n == 0) co_return fail("no upgrade");
    head.push_back(ch[0]);
  }
  relay::FrameReader r(**s, {});
  auto f = co_await r.next();
  if (!f || !*f || (*f)->first != relay::Frame::Challenge) co_return fail("no challenge");
  std::array<std::uint8_t, 32> binding{};
  if (stale_binding) binding[0] = 1;
  auto msg = relay::login_message(std::span<const std::uint8_t, 32>((*f)->second.data(), 32), binding);
  auto sig = relay::sign_login(signer, msg);
  CO_TRY(co_await (*s)->write_all(relay::frame(relay::Frame::Login, claimed, sig)));
  auto ok = co_await r.next();
  co_return ok&&* ok && (*ok)->first == relay::Frame::Ok;
}

TEST_F(Relay, LoginMustProveTheKey) {
  auto mine = generate_secret();
  auto other = generate_secret();
  struct Case {
    const char* name;
    SecretKey signer;
    PublicKey claimed;
    bool stale;
    bool accepted;
  } cases[] = {
      {"own key", mine, public_key_of(mine), false, true},
      {"someone else's key", mine, public_key_of(other), false, false},
      {"signature of another session", mine, public_key_of(mine), true, false},
  };
  for (auto& c : cases) {
    auto r = run(raw_login(listener_->url(), c.signer, c.claimed, c.stale));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().full();
    EXPECT_EQ(*r, c.accepted) << c.name;
  }
  EXPECT_FALSE(server_->has_client(public_key_of(other)));
}

// A relay played by hand on loopback, for what a node does with the
// relay's frames: it takes the upgrade and the login, then the test speaks.
class FakeRelay : public Loopback {
 protected:
  // The runtime's threads stop before the clock and the members the node's
  // callback writes to go; its waiting tasks go with the runtime itself.
  ~FakeRelay() override { rt_.shutdown(); }

  struct Link {
    std::unique_ptr<ByteStream> stream;
    std::unique_ptr<relay::FrameReader> reader;
  };
  // The node's relay path, on a manual clock that never runs out its timers.
  std::shared_ptr<detail::RelayClient> start_node(std::size_t queue_bytes) {
    RelayOptions o;
    o.queue_bytes = queue_bytes;
    o.timeout = o.keepalive = std::chrono::hours(10);
    auto url = "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    auto c = detail::RelayClient::make(asio::make_strand(rt_.executor()), generate_secret(), url, o, clock_, nullptr);
    EXPECT_TRUE(c.has_value());
    (*c)->start([this](Transport&, std::span<const RxDatagram> batch) {
      std::lock_guard lock(mx_);
      for (auto& d : batch) got_.push_back({d.from, std::vector<std::uint8_t>(d.data.begin(), d.data.end())});
    });
    return *c;
  }
  static Task<Result<Link>> accept(asio::ip::tcp::acceptor* acceptor) {
    auto [ec, sock] = co_await acceptor->async_accept(core::use_tuple);
    if (ec) co_return fail(ec.message());
    Link l;
    auto wrapped = detail::wrap_plain(std::move(sock));
    if (!wrapped) co_return fail(wrapped.error());
    l.stream = std::move(*wrapped);
    std::vector<std::uint8_t> head;
    std::uint8_t chunk[1024];
    while (!relay::head_end(head)) {
      ZAVC_CO_ASSIGN(auto n, l.stream->read_some(chunk));
      if (n == 0) co_return fail("no head");
      head.insert(head.end(), chunk, chunk + n);
    }
    CO_TRY(co_await l.stream->write_all(core::as_bytes(relay::upgrade_reply())));
    CO_TRY(co_await l.stream->write_all(relay::frame(relay::Frame::Challenge, std::array<std::uint8_t, 32>{})));
    l.reader = std::make_unique<relay::FrameReader>(
        *l.stream, std::vector<std::uint8_t>(head.begin() + *relay::head_end(head), head.end()));
    ZAVC_CO_ASSIGN(auto login, l.reader->next());
    if (!login || login->first != relay::Frame::Login) co_return fail("no login");
    CO_TRY(co_await l.stream->write_all(relay::frame(relay::Frame::Ok, {})));
    co_return std::move(l);
  }
  std::size_t received() {
    std::lock_guard lock(mx_);
    return got_.size();
  }

  core::ManualClock clock_;
  asio::ip::tcp::acceptor acceptor_{rt_.executor(), {asio::ip::make_address("127.0.0.1"), 0}};
  std::mutex mx_;
  std::vector<std::pair<asio::ip::udp::endpoint, std::vector<std::uint8_t>>> got_;
};

// Pongs are queued within the path's limit, so a relay that sends pings
// and never reads cannot grow the node's memory; odd-sized pings go
// unanswered.
TEST_F(FakeRelay, PingsAreAnsweredWithinTheQueueLimit) {
  auto node = start_node(1000);
  auto link = run(accept(&acceptor_));
  ASSERT_TRUE(link.has_value()) << link.error().full();
  std::vector<std::uint8_t> flood;
  for (int i = 0; i < 1000; ++i) {
    auto f = relay::frame(relay::Frame::Ping, std::array<std::uint8_t, 8>{});
    flood.insert(flood.end(), f.begin(), f.end());
    if (i % 100 == 0) {
      f = relay::frame(relay::Frame::Ping, std::array<std::uint8_t, 9>{});
      flood.insert(flood.end(), f.begin(), f.end());
    }
  }
  ASSERT_TRUE(run(link->stream->write_all(flood)).has_value());
  auto read_pongs = [](Link* l, std::uint8_t until) -> Task<Result<std::pair<std::size_t, std::size_t>>> {
    std::size_t eights = 0, others = 0;
    for (;;) {
      ZAVC_CO_ASSIGN(auto f, l->reader->next());
      if (!f) co_return fail("closed");
      if (f->first != relay::Frame::Pong) continue;
      if (f->second.size() != 8)
        ++others;
      else if (f->second[0] == until)
        co_return std::pair{eights, others};
      else
        ++eights;
    }
  };
  // The first pong means the flood has been taken; the marker's pong comes
  // after every pong queued before it.
  auto first = run(read_pongs(&*link, 0));
  ASSERT_TRUE(first.has_value()) << first.error().full();
  std::array<std::uint8_t, 8> marker{0xff};
  ASSERT_TRUE(run(link->stream->write_all(relay::frame(relay::Frame::Ping, marker))).has_value());
  auto rest = run(read_pongs(&*link, 0xff));
  ASSERT_TRUE(rest.has_value()) << rest.error().full();
  EXPECT_EQ(first->second + rest->second, 0u);
  // 76 pongs fit in 1000 bytes of queue; the flood arrives in a read or
  // two, so far fewer than the 1000 asked are answered.
  EXPECT_LT(1 + rest->first, 250u);
  node->stop();
  link->stream->close();
}

// Packets from endless fresh keys: the address table stops at its limit
// and makes room again for keys once silent ones have aged out; a key in
// use keeps its address.
TEST_F(FakeRelay, AddressTableOfRelayedPeersIsBounded) {
  auto node = start_node(2u << 20);
  auto link = run(accept(&acceptor_));
  ASSERT_TRUE(link.has_value()) << link.error().full();
  auto from = [](std::uint32_t n, std::uint8_t tag) {
    PublicKey k{};
    std::memcpy(k.data(), &n, sizeof n);
    return relay::frame(relay::Frame::Recv, k, std::array<std::uint8_t, 1>{tag});
  };
  const std::size_t max = detail::RelayClient::k_max_peers;
  std::vector<std::uint8_t> burst;
  for (std::uint32_t i = 0; i < max + 500; ++i) {
    auto f = from(i, 0);
    burst.insert(burst.end(), f.begin(), f.end());
  }
  auto marker = from(0, 1);  // a known key, last: everything before it was taken
  burst.insert(burst.end(), marker.begin(), marker.end());
  ASSERT_TRUE(run(link->stream->write_all(burst)).has_value());
  ASSERT_TRUE(wait_until([&] { return received() == max + 1; }, 10s)) << received();
  std::set<asio::ip::udp::endpoint> addrs;
  asio::ip::udp::endpoint first_addr;
  {
    std::lock_guard lock(mx_);
    for (auto& [a, d] : got_) addrs.insert(a);
    EXPECT_EQ(got_.back().second[0], 1);
    first_addr = got_.front().first;
    EXPECT_EQ(got_.back().first, first_addr);
  }
  EXPECT_EQ(addrs.size(), max);

  // Key 0 stays in use; the rest fall silent past the idle limit.
  clock_.advance(detail::RelayClient::k_peer_idle - std::chrono::minutes(1));
  auto again = from(0, 2);
  ASSERT_TRUE(run(link->stream->write_all(again)).has_value());
  ASSERT_TRUE(wait_until([&] { return received() == max + 2; }, 5s));
  clock_.advance(std::chrono::minutes(2));
  std::vector<std::uint8_t> later;
  for (auto f : {from(999'999, 3), from(0, 4)}) later.insert(later.end(), f.begin(), f.end());
  ASSERT_TRUE(run(link->stream->write_all(later)).has_value());
  ASSERT_TRUE(wait_until([&] { return received() == max + 4; }, 5s)) << received();
  {
    std::lock_guard lock(mx_);
    EXPECT_EQ(addrs.count(got_[max + 2].first), 0u);  // a fresh address for the new key
    EXPECT_EQ(got_[max + 3].first, first_addr);       // key 0 kept its own
  }
  node->stop();
  link->stream->close();
}

TEST(RelayUrl, Parsing) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    std::uint16_t port;
    bool tls;
  } cases[] = {
      {"https://relay.example:8443", true, "relay.example", 8443, true},
      {"https://relay.example/", true, "relay.example", 443, true},
      {"https://[::1]:9000", true, "::1", 9000, true},
      {"http://127.0.0.1:4000", true, "127.0.0.1", 4000, false},
      {"http://10.0.0.1:4000", false, "", 0, false},  // plain only on loopback
      {"ftp://x", false, "", 0, false},
      {"https://:80", false, "", 0, false},
      {"https://x:0", false, "", 0, false},
      {"https://x:70000", false, "", 0, false},
      {"https://x:8a", false, "", 0, false},
      {"https://relay.example\r\nX-Evil: 1:443", false, "", 0, false},
      {"https://relay example", false, "", 0, false},
      {"https://[::1\n]:443", false, "", 0, false},
  };
  for (auto& c : cases) {
    auto r = detail::parse_relay_url(c.url);
    ASSERT_EQ(r.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(r->host, c.host) << c.url;
    EXPECT_EQ(r->port, c.port) << c.url;
    EXPECT_EQ(r->tls, c.tls) << c.url;
  }
}

TEST(Route, PathTextAndRelayOnlyAddress) {
  struct Case {
    bool selected;
    PathKind kind;
    std::chrono::nanoseconds rtt;
    const char* want;
  } cases[] = {
      {false, PathKind::Direct, 5ms, "путь ещё не выбран"},
      {true, PathKind::Direct, std::chrono::microseconds(24900), "напрямую, 24 мс"},
      {true, PathKind::Relay, 120ms, "relay, 120 мс"},
      {true, PathKind::Relay, 0ms, "relay, 0 мс"},
  };
  for (auto& c : cases) {
    PathStats s;
    s.selected = c.selected;
    s.kind = c.kind;
    s.rtt = c.rtt;
    EXPECT_EQ(path_text(s), c.want);
  }
  UdpAddr ip1(asio::ip::make_address("192.0.2.1"), 1), ip2(asio::ip::make_address("192.0.2.2"), 2);
  EXPECT_FALSE(relay_only_addr(EndpointAddr{{}, std::nullopt, {ip1, ip2}}).has_value());
  auto only = relay_only_addr(EndpointAddr{{7}, "https://r.example", {ip1, ip2}});
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->key[0], 7);
  EXPECT_EQ(only->relay_url, "https://r.example");
  EXPECT_TRUE(only->direct.empty());
}

}  // namespace
}  // namespace zavc::p2p
