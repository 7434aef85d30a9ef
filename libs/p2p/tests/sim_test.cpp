// The endpoint over the link simulator in virtual time: loss, delay,
// reordering, rate limits, idle and handshake time-outs.
#include <gtest/gtest.h>

#include <random>

#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/p2p/sim.hpp"
#include "zavc/p2p/testing/loopback.hpp"

namespace zavc::p2p {
namespace {

using namespace std::chrono_literals;
using core::Task;

const std::string k_alpn = "zavc/session/1";

class Sim : public ::testing::Test {
 protected:
  void SetUp() override { net_ = sim::Network::make(io_, clock_, sim::LinkParams{}, 42); }

  Endpoint make(const char* ip, std::vector<std::string> alpns, TransportConfig t = {}, std::size_t handshakes = 64,
                std::optional<SecretKey> secret = std::nullopt) {
    EndpointConfig c;
    c.transport = t;
    c.max_handshakes = handshakes;
    c.secret = secret ? *secret : generate_secret();
    c.alpns = std::move(alpns);
    c.clock = endpoint_clock_;
    c.watch_addresses = false;
    UdpAddr addr(asio::ip::make_address(ip), 4433);
    auto ep = Endpoint::over(io_.get_executor(), c, {net_->bind(addr)});
    EXPECT_TRUE(ep) << ep.error().full();
    return *ep;
  }
  EndpointAddr addr_of(const Endpoint& ep) { return {ep.key(), std::nullopt, ep.local_addresses()}; }

  // Starts a task and runs virtual time until it has finished.
  template <class T>
  std::optional<T> run(Task<T> task, core::Duration limit = 120s) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io_, std::move(task), [out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      *out = std::move(v);
    });
    sim::run_until(
        io_, clock_, [&] { return out->has_value(); }, limit);
    return std::move(*out);
  }

  asio::io_context io_;
  sim::VirtualClock clock_;
  core::Clock* endpoint_clock_ = &clock_;
  std::shared_ptr<sim::Network> net_;
};

using testing::accept_one;

struct Pair {
  Result<Connection> client, server;
};

Task<Pair> connect_pair(Endpoint server, Endpoint client, EndpointAddr to, core::Duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto [s, c] = co_await (accept_one(server) && client.connect(to, k_alpn, timeout));
  co_return Pair{std::move(c), std::move(s)};
}

Task<Result<std::vector<std::uint8_t>>> transfer(Connection a, Connection b, std::vector<std::uint8_t> data) {
  using namespace asio::experimental::awaitable_operators;
  auto writer = [](Connection a, std::vector<std::uint8_t> data) -> Task<Result<void>> {
    auto s = co_await a.open_uni();
    if (!s) co_return fail(s.error());
    auto w = co_await s->write_all(data);
    if (!w) co_return w;
    co_return s->finish();
  };
  auto reader = [](Connection b) -> Task<Result<std::vector<std::uint8_t>>> {
    auto r = co_await b.accept_uni();
    if (!r) co_return fail(r.error());
    co_return co_await core::read_to_end(*r, 64u << 20);
  };
  auto [w, got] = co_await (writer(a, std::move(data)) && reader(b));
  if (!w) co_return fail(w.error());
  co_return got;
}

TEST_F(Sim, StreamArrivesByteExactThroughLossReorderingAndARateLimit) {
  struct Case {
    const char* name;
    sim::LinkParams link;
  };
  const Case cases[] = {
      {"5% loss", {20ms, 0ms, 0, 1 << 20, 0.05}},
      {"jitter reorders", {20ms, 15ms, 0, 1 << 20, 0.01}},
      {"10 Mbit/s, small queue", {10ms, 0ms, 10'000'000, 64 * 1024, 0.0}},
  };
  std::vector<std::uint8_t> data(2u << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_->set_link(c.link);
    std::string a = "127.0.1." + std::to_string(++n * 2), b = "127.0.1." + std::to_string(n * 2 + 1);
    auto server = make(a.c_str(), {k_alpn});
    auto client = make(b.c_str(), {});
    auto p = run(connect_pair(server, client, addr_of(server), 20s));
    ASSERT_TRUE(p && p->client && p->server);
    auto start = clock_.now();
    auto got = run(transfer(*p->client, *p->server, data));
    ASSERT_TRUE(got && *got) << (got ? got->error().full() : "stuck");
    EXPECT_TRUE(**got == data);
    if (c.link.rate_bps) {
      // 2 MiB at 10 Mbit/s takes at least 1.6 s of virtual time.
      EXPECT_GE(clock_.now() - start, 1600ms);
    }
  }
  EXPECT_GT(net_->stats().lost, 0u);
}

Task<std::size_t> read_all_datagrams(Connection b, sim::VirtualClock* clock) {
  std::size_t got = 0;
  for (;;) {
    auto d = co_await core::with_timeout(*clock, 2s, b.read_datagram());
    if (!d || !*d) co_return got;
    ++got;
  }
}

Task<void> send_paced(Connection a, sim::VirtualClock* clock, int count) {
  std::vector<std::uint8_t> d(200, 7);
  for (int i = 0; i < count; ++i) {
    (void)a.send_datagram(d);
    co_await clock->sleep(5ms);
  }
}

Task<std::size_t> datagram_run(Connection a, Connection b, sim::VirtualClock* clock) {
  using namespace asio::experimental::awaitable_operators;
  co_return co_await (send_paced(a, clock, 1000) && read_all_datagrams(b, clock));
}

TEST_F(Sim, ThousandDatagramsOverALossyLinkAreAccountedExactly) {
  net_->set_link({20ms, 0ms, 0, 1 << 20, 0.10});
  auto server = make("127.0.2.1", {k_alpn});
  auto client = make("127.0.2.2", {});
  auto p = run(connect_pair(server, client, addr_of(server), 20s));
  ASSERT_TRUE(p && p->client && p->server);
  auto got = run(datagram_run(*p->client, *p->server, &clock_));
  ASSERT_TRUE(got);
  auto tx = p->client->datagram_stats();
  auto rx = p->server->datagram_stats();
  EXPECT_EQ(tx.sent, 1000u);
  EXPECT_EQ(rx.received, *got);
  EXPECT_GT(*got, 800u);
  EXPECT_LT(*got, 960u);
  // Every datagram was either acknowledged or declared lost, and the loss
  // count matches what did not arrive (ACK losses can make it larger).
  EXPECT_EQ(tx.acked + tx.lost, 1000u);
  EXPECT_GE(tx.lost, 1000u - *got);
}

Task<CloseReason> wait_closed(Connection c) { co_return co_await c.closed(); }

// A picture of 20 kB every 33 ms on one stream, as a host sends frames.
Task<void> stream_frames(Connection a, sim::VirtualClock* clock) {
  auto s = co_await a.open_uni();
  if (!s) co_return;
  std::vector<std::uint8_t> frame(20'000, 7);
  for (;;) {
    if (!co_await s->write_all(frame)) co_return;
    co_await clock->sleep(33ms);
  }
}

Task<void> drain_stream(Connection b) {
  auto s = co_await b.accept_uni();
  if (!s) co_return;
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto got = co_await s->read_some(buf);
    if (!got || *got == 0) co_return;
  }
}

// A peer that falls silent (killed, its network gone) is given up within
// seconds, while a blackout shorter than that keeps the connection: the
// keep-alives go on through it, and the first one after it is answered.
TEST_F(Sim, SilentPeerEndsTheConnectionByIdleTimeout) {
  struct Case {
    const char* name;
    std::optional<core::Duration> blackout;  // none: the peer never comes back
    bool traffic;                            // the server streams all along, as a host does
  };
  const Case cases[] = {
      {"2 s quiet", 2s, false},
      {"4.5 s streaming", 4500ms, true},
      {"gone, quiet", std::nullopt, false},
      {"gone, streaming", std::nullopt, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_->set_link(sim::LinkParams{});
    std::string a = "127.0.3." + std::to_string(++n * 2), b = "127.0.3." + std::to_string(n * 2 + 1);
    auto server = make(a.c_str(), {k_alpn});
    auto client = make(b.c_str(), {});
    auto p = run(connect_pair(server, client, addr_of(server), 20s));
    ASSERT_TRUE(p && p->client && p->server);
    if (c.traffic) {
      core::spawn(io_.get_executor(), stream_frames(*p->server, &clock_));
      core::spawn(io_.get_executor(), drain_stream(*p->client));
    }
    const auto ended = [&] { return p->client->close_reason() || p->server->close_reason(); };
    // Keep-alives keep it open past the idle limit.
    sim::run_until(io_, clock_, ended, 10s);
    ASSERT_FALSE(ended());
    // Then the link goes dark.
    net_->set_link({20ms, 0ms, 0, 1 << 20, 1.0});
    auto start = clock_.now();
    if (c.blackout) {
      sim::run_until(io_, clock_, ended, *c.blackout);
      net_->set_link(sim::LinkParams{});
      sim::run_until(io_, clock_, ended, 30s);
      EXPECT_FALSE(ended()) << "ended after " << std::chrono::duration<double>(clock_.now() - start).count() << " s";
    } else {
      auto r = run(wait_closed(*p->client));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->kind, CloseKind::TimedOut);
      // The quiet side counts from its first keep-alive after it last heard.
      EXPECT_GE(clock_.now() - start, 5s);
      EXPECT_LE(clock_.now() - start, 7500ms);
      sim::run_until(
          io_, clock_, [&] { return p->server->close_reason().has_value(); }, 2s);
      ASSERT_TRUE(p->server->close_reason());
      EXPECT_EQ(p->server->close_reason()->kind, CloseKind::TimedOut);
    }
    client.close();
    server.close();
  }
}

// A peer killed and started again at the same address with the same key
// (a restarted server) no longer knows the connection: the next keep-alive
// it gets is answered with a stateless reset, which ends the connection at
// once instead of by the idle limit.
TEST_F(Sim, APeerRestartedAtTheSameAddressResetsTheOldConnection) {
  const auto secret = generate_secret();
  auto server = make("127.0.3.100", {k_alpn}, {}, 64, secret);
  auto client = make("127.0.3.101", {});
  auto p = run(connect_pair(server, client, addr_of(server), 20s));
  ASSERT_TRUE(p && p->client && p->server);
  const auto server_addr = server.local_addresses()[0];
  const auto client_addr = client.local_addresses()[0];
  // Packets that look like a reset from the peer's address but are not one
  // (anyone can send them) leave the connection alone.
  std::mt19937 rng(7);
  for (std::size_t len : {21u, 22u, 38u, 43u, 60u, 1200u}) {
    std::vector<std::uint8_t> junk(len);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    junk[0] = (junk[0] & 0x3f) | 0x40;
    net_->send(server_addr, client_addr, junk);
  }
  sim::run_until(
      io_, clock_, [] { return false; }, 5s);
  ASSERT_FALSE(p->client->close_reason()) << p->client->close_reason()->text();
  // Killed: its close never leaves.
  net_->set_link(server_addr, client_addr, {20ms, 0ms, 0, 1 << 20, 1.0});
  server.close();
  sim::run_until(
      io_, clock_, [] { return false; }, 500ms);
  net_->set_link(sim::LinkParams{});
  auto again = make("127.0.3.100", {k_alpn}, {}, 64, secret);
  auto start = clock_.now();
  auto r = run(wait_closed(*p->client));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, CloseKind::Reset) << r->text();
  EXPECT_LE(clock_.now() - start, 1500ms);
  // The restarted peer takes a new connection from the same client at once.
  auto q = run(connect_pair(again, client, addr_of(again), 5s));
  ASSERT_TRUE(q && q->client && q->server);
}

TEST_F(Sim, UnansweredHandshakeTimesOutInVirtualTime) {
  net_->set_link({20ms, 0ms, 0, 1 << 20, 1.0});
  auto server = make("127.0.4.1", {k_alpn});
  auto client = make("127.0.4.2", {});
  auto start = clock_.now();
  auto r = run([](Endpoint c, EndpointAddr to) -> Task<Result<Connection>> {
    co_return co_await c.connect(to, k_alpn, 10s);
  }(client, addr_of(server)));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().is(P2pError::TimedOut)) << r->error().full();
  EXPECT_GE(clock_.now() - start, 10s);
  EXPECT_LT(clock_.now() - start, 11s);
}

Task<Result<Connection>> dial(Endpoint c, EndpointAddr to, core::Duration timeout) {
  co_return co_await c.connect(to, k_alpn, timeout);
}

TEST_F(Sim, AFullHandshakeTableGivesAnAddressCheckedPeerTheOldestSlot) {
  TransportConfig t;
  t.handshake_timeout = 15s;
  auto server = make("127.0.5.1", {k_alpn}, t, 1);
  auto stuck = make("127.0.5.2", {});
  auto late = make("127.0.5.3", {});
  // The server's answers to `stuck` never arrive: its handshake stays open.
  net_->set_link(server.local_addresses()[0], stuck.local_addresses()[0], {20ms, 0ms, 0, 1 << 20, 1.0});
  core::spawn(io_.get_executor(), [](Endpoint s) -> Task<void> {
    for (;;) {
      auto in = co_await s.accept();
      if (!in) co_return;
      (void)co_await in->handshake();
    }
  }(server));
  auto first = run(dial(stuck, addr_of(server), 60s), 1s);
  EXPECT_FALSE(first);  // still waiting
  // The one slot is taken: the late peer proves its address with a Retry
  // token and the stuck, unchecked handshake gives way to it at once.
  auto ok = run(dial(late, addr_of(server), 5s));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok) << ok->error().full();
}

Task<std::vector<bool>> stream_limit(Connection a, Connection b, sim::VirtualClock* clock) {
  std::vector<bool> out;
  std::vector<SendStream> open;
  for (int i = 0; i < 2; ++i) open.push_back(std::move(*co_await a.open_uni()));
  // The peer allows two: a third waits.
  out.push_back((co_await core::with_timeout(*clock, 2s, a.open_uni())).has_value());
  for (auto& s : open) {
    (void)co_await s.write_all(core::as_bytes("x"));
    (void)s.finish();
  }
  for (int i = 0; i < 2; ++i) {
    auto r = co_await b.accept_uni();
    (void)co_await core::read_to_end(*r, 10);
  }
  // Read to the end, they are closed and the peer grants more.
  out.push_back((co_await core::with_timeout(*clock, 2s, a.open_uni())).has_value());
  co_return out;
}

TEST_F(Sim, StreamsPerConnectionAreCapped) {
  TransportConfig t;
  t.max_streams_uni = 2;
  auto server = make("127.0.6.1", {k_alpn}, t);
  auto client = make("127.0.6.2", {});
  auto p = run(connect_pair(server, client, addr_of(server), 20s));
  ASSERT_TRUE(p && p->client && p->server);
  auto r = run(stream_limit(*p->client, *p->server, &clock_));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<bool>{false, true}));
}

// The virtual clock, counting the sleeps that end within 1 ms.
class NearSleeps final : public core::Clock {
 public:
  explicit NearSleeps(sim::VirtualClock& c) : c_(c) {}
  core::SteadyTime now() const override { return c_.now(); }
  core::WallTime wall() const override { return c_.wall(); }
  asio::awaitable<void> sleep_until(core::SteadyTime at) override {
    if (at - c_.now() <= 1ms) ++near;
    return c_.sleep_until(at);
  }
  int near = 0;

 private:
  sim::VirtualClock& c_;
};

Task<bool> ping_pong(Connection a, Connection b, int rounds) {
  auto out = co_await a.open_bi();
  if (!out) co_return false;
  std::vector<std::uint8_t> buf(100, 7);
  if (!co_await out->send.write_all(buf)) co_return false;
  auto in = co_await b.accept_bi();
  if (!in) co_return false;
  for (int i = 0; i < rounds; ++i) {
    if (i > 0 && !co_await out->send.write_all(buf)) co_return false;
    if (!co_await in->recv.read_exact(buf) || !co_await in->send.write_all(buf)) co_return false;
    if (!co_await out->recv.read_exact(buf)) co_return false;
  }
  co_return true;
}

// A small answer leaves a pacing time a few hundred microseconds ahead,
// which ngtcp2 would let pass anyway: waking for it costs a loop wake-up
// and a timer update per packet, and is what kept a busy rendezvous
// server's cores from adding up.
TEST_F(Sim, SmallExchangesWakeNoTimerForTheirPacing) {
  NearSleeps clock(clock_);
  endpoint_clock_ = &clock;
  auto server = make("127.0.7.1", {k_alpn});
  auto client = make("127.0.7.2", {});
  auto p = run(connect_pair(server, client, addr_of(server), 20s));
  ASSERT_TRUE(p && p->client && p->server);
  clock.near = 0;
  auto ok = run(ping_pong(*p->client, *p->server, 50));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  EXPECT_EQ(clock.near, 0);
}

// A simulated relay is the endpoint's relay: its address names it, a peer's
// key alone reaches the peer through it, and the path says so.
TEST_F(Sim, ARelayPathCarriesAConnectionByKeyAlone) {
  auto with_relay = [&](const char* ip, std::vector<std::string> alpns) {
    EndpointConfig c;
    c.secret = generate_secret();
    c.alpns = std::move(alpns);
    c.clock = &clock_;
    c.watch_addresses = false;
    c.relay_url = "https://relay.sim";
    auto ep = Endpoint::over(
        io_.get_executor(), c,
        {net_->bind(UdpAddr(asio::ip::make_address(ip), 4433)), net_->bind_relay(public_key_of(c.secret))});
    EXPECT_TRUE(ep) << ep.error().full();
    return *ep;
  };
  auto server = with_relay("127.0.8.1", {k_alpn});
  auto client = with_relay("127.0.8.2", {});
  EXPECT_EQ(server.addr().relay_url, std::optional<std::string>("https://relay.sim"));
  EXPECT_EQ(server.addr().direct.size(), 1u);
  EXPECT_TRUE(run(client.wait_relay_online(1s)).value_or(false));
  auto p = run(connect_pair(server, client, EndpointAddr{server.key(), "https://relay.sim", {}}, 20s));
  ASSERT_TRUE(p && p->client && p->server) << (p && !p->client ? p->client.error().full() : "");
  EXPECT_EQ(p->client->path_stats().kind, PathKind::Relay);
  EXPECT_EQ(p->client->remote_key(), server.key());
  client.close();
  server.close();
}

}  // namespace
}  // namespace zavc::p2p
