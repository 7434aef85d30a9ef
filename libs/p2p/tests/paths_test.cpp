// Connections that move between the relay and a direct path, over the link
// simulator in virtual time: a relay 40 ms round trip away, a 1 ms direct
// path, NATs on either side; and the sealed path messages themselves.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/p2p/sim.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "../src/path_msg.hpp"

namespace zavc::p2p::moving {
namespace {

using namespace std::chrono_literals;
using core::Task;

const std::string k_alpn = "zavc/session/1";
const sim::LinkParams k_direct{500us};
const sim::LinkParams k_relay{20ms};

UdpAddr at(const char* ip, std::uint16_t port = 4433) { return UdpAddr(asio::ip::make_address(ip), port); }

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
  return v;
}

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool logs = [] {
      if (std::getenv("ZAVC_LOG")) log::install(std::nullopt, log::filter_from_env());
      return true;
    }();
    (void)logs;
    net_ = sim::Network::make(io_, clock_, k_direct, 11);
    net_->set_relay_link(k_relay);
  }

  struct Node {
    Endpoint ep;
    std::shared_ptr<PathSwitches> sw;
  };
  Node node(UdpAddr addr, std::vector<std::string> alpns) {
    EndpointConfig c;
    c.secret = generate_secret();
    c.alpns = std::move(alpns);
    c.clock = &clock_;
    c.watch_addresses = false;
    c.relay_url = "https://relay.sim";
    c.switches = std::make_shared<PathSwitches>();
    auto sw = c.switches;
    auto ep = Endpoint::over(io_.get_executor(), c, {net_->bind(addr), net_->bind_relay(public_key_of(c.secret))});
    EXPECT_TRUE(ep) << ep.error().full();
    return {*ep, sw};
  }

  template <class T>
  std::optional<T> run(Task<T> task, core::Duration limit = 60s) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io_, std::move(task), [out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      *out = std::move(v);
    });
    sim::run_until(
        io_, clock_, [&] { return out->has_value(); }, limit);
    return std::move(*out);
  }
  bool wait_for(const std::function<bool()>& pred, core::Duration limit) {
    return sim::run_until(io_, clock_, pred, limit);
  }

  struct Pair {
    Result<Connection> client, server;
  };
  // As the route's first attempt: the relay-only address, the relay-only policy.
  std::optional<Pair> dial(Node& server, Node& client) {
    using namespace asio::experimental::awaitable_operators;
    auto go = [](Endpoint s, Endpoint c, EndpointAddr to) -> Task<Pair> {
      auto [a, b] =
          co_await (testing::accept_one(s) && c.connect(std::move(to), k_alpn, 10s, ConnectPolicy::RelayOnly));
      co_return Pair{std::move(b), std::move(a)};
    };
    auto p = run(go(server.ep, client.ep, *relay_only_addr(server.ep.addr())));
    EXPECT_TRUE(p && p->client && p->server) << (p && !p->client ? p->client.error().full() : "");
    if (!p || !p->client || !p->server) return std::nullopt;
    return p;
  }

  asio::io_context io_;
  sim::VirtualClock clock_;
  std::shared_ptr<sim::Network> net_;
};

// An echo of `n` small messages on one bidirectional stream, one every
// `gap`; true when each came back whole and in order.
Task<bool> echo(Connection client, Connection server, int n, core::Duration gap, sim::VirtualClock* clock) {
  using namespace asio::experimental::awaitable_operators;
  auto far = [](Connection c) -> Task<bool> {
    auto bi = co_await c.accept_bi();
    if (!bi) co_return false;
    std::array<std::uint8_t, 100> msg{};
    for (;;) {
      auto r = co_await core::read_exact_or_end(bi->recv, msg);
      if (!r) co_return false;
      if (!*r) co_return bi->send.finish().has_value();
      if (!co_await bi->send.write_all(msg)) co_return false;
    }
  };
  auto near = [](Connection c, int n, core::Duration gap, sim::VirtualClock* clock) -> Task<bool> {
    auto bi = co_await c.open_bi();
    if (!bi) co_return false;
    for (int i = 0; i < n; ++i) {
      auto msg = pattern(100, static_cast<std::uint8_t>(i));
      if (!co_await bi->send.write_all(msg)) co_return false;
      std::array<std::uint8_t, 100> back{};
      if (!co_await core::read_exact(bi->recv, back)) co_return false;
      if (!std::equal(back.begin(), back.end(), msg.begin())) co_return false;
      co_await clock->sleep(gap);
    }
    co_return bi->send.finish().has_value();
  };
  auto [a, b] = co_await (near(client, n, gap, clock) && far(server));
  co_return a&& b;
}

// Writes `data` on a new unidirectional stream; the far side reads it all.
Task<Result<std::vector<std::uint8_t>>> file_like(Connection from, Connection to, std::vector<std::uint8_t> data) {
  using namespace asio::experimental::awaitable_operators;
  auto writer = [](Connection c, std::vector<std::uint8_t> data) -> Task<Result<void>> {
    auto s = co_await c.open_uni();
    if (!s) co_return fail(s.error());
    for (std::size_t off = 0; off < data.size(); off += 64 * 1024) {
      auto part = std::span(data).subspan(off, std::min<std::size_t>(64 * 1024, data.size() - off));
      auto w = co_await s->write_all(part);
      if (!w) co_return w;
    }
    co_return s->finish();
  };
  auto reader = [](Connection c) -> Task<Result<std::vector<std::uint8_t>>> {
    auto r = co_await c.accept_uni();
    if (!r) co_return fail(r.error());
    co_return co_await core::read_to_end(*r, 64u << 20);
  };
  auto [w, got] = co_await (writer(from, std::move(data)) && reader(to));
  if (!w) co_return fail(w.error());
  co_return got;
}

TEST_F(Paths, ARelayDialledConnectionMovesToTheDirectPathThroughANatOnEitherSide) {
  struct Case {
    const char* name;
    std::optional<sim::NatKind> nat_dialler, nat_acceptor;
  };
  using enum sim::NatKind;
  int n = 0;
  // A NAT that gives each peer a port of its own is found only by the pings
  // that come through it. With a NAT on both sides each learns from the
  // relay the address its NAT gave it (outside port not the inside one) and
  // gives it to the other: both sides' pings then open both NATs. A port per
  // peer on one side still moves, as the other side lets in any port of an
  // address it pinged.
  for (const Case& c :
       {Case{"no NAT", {}, {}}, Case{"NAT at the dialler", AddressRestricted, {}},
        Case{"NAT at the acceptor", {}, AddressRestricted}, Case{"a port per peer at the dialler", PortPerPeer, {}},
        Case{"a port per peer at the acceptor", {}, PortPerPeer},
        Case{"NATs on both sides", AddressRestricted, AddressRestricted},
        Case{"a port per peer at the dialler, a NAT at the acceptor", PortPerPeer, AddressRestricted},
        Case{"a NAT at the dialler, a port per peer at the acceptor", AddressRestricted, PortPerPeer}}) {
    SCOPED_TRACE(c.name);
    ++n;
    SetUp();
    const auto server_at = at(fmt::format("10.0.{}.1", n).c_str()), client_at = at(fmt::format("10.1.{}.1", n).c_str());
    if (c.nat_acceptor) net_->add_nat(server_at, at("198.51.100.1", 40001), *c.nat_acceptor);
    if (c.nat_dialler) net_->add_nat(client_at, at("203.0.113.1", 50001), *c.nat_dialler);
    auto server = node(server_at, {k_alpn});
    auto client = node(client_at, {});
    const auto start = clock_.now();
    auto p = dial(server, client);
    ASSERT_TRUE(p);
    auto& conn = *p->client;
    EXPECT_EQ(conn.path_stats().kind, PathKind::Relay);
    EXPECT_GE(conn.path_stats().rtt, 30ms);
    auto moves = conn.watch_path();

    ASSERT_TRUE(wait_for(
        [&] {
          auto s = conn.path_stats();
          return s.kind == PathKind::Direct && s.rtt < 5ms && p->server->path_stats().kind == PathKind::Direct;
        },
        2s - (clock_.now() - start)))
        << path_text(conn) << " / " << path_text(*p->server);
    EXPECT_TRUE(moves.has_changed());
    EXPECT_EQ(moves.get_and_update(), PathKind::Direct);
    EXPECT_EQ(conn.path_stats().generation, 1u);
    EXPECT_TRUE(path_text(conn).starts_with("напрямую, ")) << path_text(conn);
    EXPECT_EQ(run(echo(conn, *p->server, 20, 10ms, &clock_)), std::optional(true));
    // The relay-sized connection keeps to the direct path's packet size there.
    EXPECT_LE(net_->stats().largest_direct, 1200u);
    EXPECT_LE(conn.path_stats().max_udp_payload, 1200u);
    // And it stays there: the keep-alives keep the NATs open.
    wait_for([] { return false; }, 15s);
    EXPECT_FALSE(moves.has_changed());
    EXPECT_EQ(p->server->path_stats().kind, PathKind::Direct);
    EXPECT_EQ(p->server->path_stats().generation, 1u);
    EXPECT_FALSE(conn.close_reason());
    client.ep.close();
    server.ep.close();
  }
}

// Two NATs that give each peer a port of their own: the port the relay saw
// is one only the relay may send to, and each side pings the other from a
// port nobody told it. Without guessing the next port it stays relayed.
TEST_F(Paths, TwoNatsThatNeverOpenKeepItOnTheRelay) {
  using enum sim::NatKind;
  for (const auto kind : {Closed, PortPerPeer}) {
    SCOPED_TRACE(kind == Closed ? "closed" : "a port per peer");
    SetUp();
    net_->add_nat(at("10.0.0.1"), at("198.51.100.1", 40001), kind);
    net_->add_nat(at("10.1.0.1"), at("203.0.113.1", 50001), kind);
    auto server = node(at("10.0.0.1"), {k_alpn});
    auto client = node(at("10.1.0.1"), {});
    auto p = dial(server, client);
    ASSERT_TRUE(p);
    EXPECT_FALSE(wait_for([&] { return p->client->path_stats().kind != PathKind::Relay; }, 20s));
    EXPECT_EQ(run(echo(*p->client, *p->server, 5, 10ms, &clock_)), std::optional(true));
    auto s = p->client->path_stats();
    EXPECT_EQ(s.kind, PathKind::Relay);
    EXPECT_EQ(s.generation, 0u);
    EXPECT_GE(s.rtt, 30ms);
    EXPECT_EQ(p->server->path_stats().kind, PathKind::Relay);
    EXPECT_GT(net_->stats().filtered, 0u);
    // Each side knows where the relay saw it, all the same.
    EXPECT_EQ(client.ep.outside_addresses(), std::vector{at("203.0.113.1", 50001)});
    client.ep.close();
    server.ep.close();
  }
}

// A third party with an address of its own, 10.9.0.1: it forwards whatever
// comes to it (or only path messages), both ways, as a NAT would.
struct ThirdParty {
  std::shared_ptr<Transport> path;
  UdpAddr viewer, host;
  bool only_path_msgs = false;
  std::uint64_t sent_to = 0;  // what either side sent it
  void forward() {
    path->start([this](Transport& t, std::span<const RxDatagram> batch) {
      for (auto& d : batch) {
        if (d.from != viewer && d.from != host) continue;
        ++sent_to;
        if (!only_path_msgs || detail::pathmsg::looks_like(d.data)) {
          t.send(d.from == viewer ? host : viewer, d.data, d.data.size());
        }
      }
    });
  }
};

// One side's direct packets never reach the other (dropped on the way, as
// by a NAT that never opens); the other's reach it. A third party that sees
// both sends the first side path messages it saw, then forwards what comes.
TEST_F(Paths, PathMessagesSentAgainByAThirdPartyThatForwardsBothWaysNeverMoveTheSession) {
  enum class Sent { PeerPings, KeptPing, OwnPings, EarlierSession };
  struct Case {
    const char* name;
    Sent sent;
  };
  const Case cases[] = {{"each ping of the peer's that reached it, at once", Sent::PeerPings},
                        {"a ping of the peer's kept from it, after the window", Sent::KeptPing},
                        {"its own pings, sent back", Sent::OwnPings},
                        {"the peer's pings of an earlier session", Sent::EarlierSession}};
  const auto host_at = at("10.0.0.1"), viewer_at = at("10.1.0.1");
  for (const bool to_host : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", to_host ? "at the host" : "at the viewer", c.name));
      SetUp();
      // The replays go to `target`, whose packets never reach `peer`.
      const UdpAddr target = to_host ? host_at : viewer_at, peer = to_host ? viewer_at : host_at;
      ThirdParty third{net_->bind(at("10.9.0.1")), viewer_at, host_at};
      third.forward();
      auto send_later = [&](std::vector<std::uint8_t> bytes, core::Duration after) {
        asio::co_spawn(
            io_,
            [](sim::VirtualClock* clock, core::Duration after, std::shared_ptr<Transport> path, UdpAddr to,
               std::vector<std::uint8_t> bytes) -> Task<void> {
              co_await clock->sleep(after);
              path->send(to, bytes, bytes.size());
            }(&clock_, after, third.path, target, std::move(bytes)),
            asio::detached);
      };
      std::vector<std::vector<std::uint8_t>> kept;
      bool later_session = false;
      net_->set_tap([&](const UdpAddr& from, const UdpAddr& to, std::span<const std::uint8_t> d) {
        const bool msg = detail::pathmsg::looks_like(d);
        if (from == target && to == peer) {
          if (msg && c.sent == Sent::OwnPings) send_later({d.begin(), d.end()}, 1ms);
          return false;
        }
        if (from != peer || to != target || !msg) return true;
        switch (c.sent) {
          case Sent::PeerPings:
            send_later({d.begin(), d.end()}, 1ms);
            return true;
          case Sent::KeptPing:
            if (!kept.empty()) return true;
            kept.emplace_back(d.begin(), d.end());
            return false;
          case Sent::OwnPings:
            return true;
          case Sent::EarlierSession:
            if (!later_session) kept.emplace_back(d.begin(), d.end());
            return true;
        }
        return true;
      });
      auto server = node(host_at, {k_alpn});
      auto client = node(viewer_at, {});
      auto p = dial(server, client);
      ASSERT_TRUE(p);
      switch (c.sent) {
        case Sent::PeerPings:
        case Sent::OwnPings:
          break;
        case Sent::KeptPing:
          ASSERT_TRUE(wait_for([&] { return !kept.empty(); }, 2s));
          wait_for([] { return false; }, 10s);
          send_later(kept.front(), 0ms);
          break;
        case Sent::EarlierSession:
          ASSERT_TRUE(wait_for([&] { return kept.size() >= 3; }, 10s));
          p->client->close(0, {});
          p->server->close(0, {});
          wait_for([] { return false; }, 1s);
          later_session = true;
          p = dial(server, client);
          ASSERT_TRUE(p);
          for (auto& k : kept) send_later(k, 0ms);
          break;
      }
      EXPECT_FALSE(wait_for([&] { return p->client->path_stats().kind != PathKind::Relay; }, 60s))
          << path_text(*p->client) << " to " << p->client->path_stats().remote;
      EXPECT_EQ(p->client->path_stats().generation, 0u);
      EXPECT_EQ(p->server->path_stats().kind, PathKind::Relay);
      // Nothing answered the third party: no pong, no ping of its address.
      EXPECT_EQ(third.sent_to, 0u);
      EXPECT_EQ(run(echo(*p->client, *p->server, 10, 10ms, &clock_)), std::optional(true));

      // A real direct path that opens later is still taken.
      net_->set_tap({});
      EXPECT_TRUE(wait_for([&] { return p->client->path_stats().kind == PathKind::Direct; }, 10s));
      EXPECT_EQ(p->client->path_stats().remote, host_at);
      EXPECT_EQ(run(echo(*p->client, *p->server, 10, 10ms, &clock_)), std::optional(true));
      client.ep.close();
      server.ep.close();
    }
  }
}

// The viewer also gives the address it has on another network (10.2.0.1),
// which on the host's side belongs to a third party: that one gets the
// host's fresh pings, sends them on to the viewer from its own address and
// forwards what comes.
TEST_F(Paths, AThirdPartyThatGetsFreshPingsCarriesTheSessionOnlyWhereNothingBetterAnswers) {
  struct Case {
    const char* name;
    bool host_path;       // the host's own direct path works (slower)
    bool only_path_msgs;  // the third party forwards path messages alone
  };
  // Its path answers first, the host's own a little later, both before the
  // move may start (the relay is 200 ms round trip away here, and QUIC moves
  // once the host's spare connection IDs have come): the address the peer
  // gave wins. Path messages alone carry no session: QUIC's check of the
  // path fails, and the connection stays where it was.
  for (const Case& c :
       {Case{"the host's own path answers too", true, false}, Case{"only path messages forwarded", false, true}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto host_at = at("10.0.0.1"), viewer_at = at("10.1.0.1"), elsewhere = at("10.2.0.1");
    net_->set_relay_link({100ms});
    const sim::LinkParams slow{15ms}, cut{500us, 0us, 0, 1 << 20, 1.0};
    net_->set_link(viewer_at, host_at, c.host_path ? slow : cut);
    net_->set_link(host_at, viewer_at, c.host_path ? slow : cut);
    ThirdParty third{net_->bind(at("10.9.0.1")), viewer_at, host_at, c.only_path_msgs};
    third.forward();
    net_->set_tap([&](const UdpAddr& from, const UdpAddr& to, std::span<const std::uint8_t> d) {
      if (to != elsewhere) return true;
      if (from == host_at) third.path->send(viewer_at, d, d.size());
      return false;
    });
    auto server = node(host_at, {k_alpn});
    EndpointConfig ec;
    ec.secret = generate_secret();
    ec.clock = &clock_;
    ec.watch_addresses = false;
    ec.relay_url = "https://relay.sim";
    auto viewer =
        Endpoint::over(io_.get_executor(), ec,
                       {net_->bind(viewer_at), net_->bind(elsewhere), net_->bind_relay(public_key_of(ec.secret))});
    ASSERT_TRUE(viewer);
    Node client{*viewer, nullptr};
    auto p = dial(server, client);
    ASSERT_TRUE(p);
    if (c.host_path) {
      ASSERT_TRUE(wait_for([&] { return p->client->path_stats().kind == PathKind::Direct; }, 2s));
      EXPECT_EQ(p->client->path_stats().remote, host_at);
    } else {
      EXPECT_FALSE(wait_for([&] { return p->client->path_stats().kind == PathKind::Direct; }, 20s));
      EXPECT_EQ(p->client->path_stats().generation, 0u);
      EXPECT_EQ(run(echo(*p->client, *p->server, 10, 10ms, &clock_)), std::optional(true));
    }
    EXPECT_GT(third.sent_to, 0u) << "the third party's path was never tried";
    client.ep.close();
    server.ep.close();
  }
}

// What the relay saw is asked again now and then, so a NAT that maps the
// socket anew is followed; it goes with the relay link.
TEST_F(Paths, TheOutsideAddressFollowsTheNatAndGoesWithTheRelay) {
  const auto inside = at("10.1.0.1");
  net_->add_nat(inside, at("203.0.113.1", 50001), sim::NatKind::AddressRestricted);
  auto n = node(inside, {});
  ASSERT_TRUE(wait_for([&] { return n.ep.outside_addresses() == std::vector{at("203.0.113.1", 50001)}; }, 1s));
  EXPECT_EQ(n.ep.addr().direct, (std::vector{inside, at("203.0.113.1", 50001)}));
  net_->add_nat(inside, at("203.0.113.1", 50077), sim::NatKind::AddressRestricted);
  EXPECT_TRUE(wait_for([&] { return n.ep.outside_addresses() == std::vector{at("203.0.113.1", 50077)}; }, 30s));
  net_->drop_relay(n.ep.key());
  EXPECT_TRUE(wait_for([&] { return n.ep.outside_addresses().empty(); }, 1s));
  EXPECT_EQ(n.ep.addr().direct, std::vector{inside});
}

// A third party on the way from the viewer (behind a NAT) to the relay's
// probe port sees its first probe. Sent again, or with a token of its own,
// the relay's answer names an address the viewer never asked about. Taken
// off the way and sent from its own address, the relay names the third
// party's: the viewer gives that address too, which the host then pings in
// vain, and the session moves to the viewer's real one.
TEST_F(Paths, WhatAThirdPartyDoesWithAProbeItSawTellsTheViewerNothingOrNothingThatCarries) {
  enum class Does { SendsItAgain, ChangesItsToken, TakesIt };
  struct Case {
    const char* name;
    Does does;
  };
  const auto host_at = at("10.0.0.1"), viewer_at = at("10.1.0.1"), viewer_out = at("203.0.113.1", 50001);
  const auto third_at = at("10.9.0.1", 7000);
  for (const Case& c : {Case{"sends it again after its answer", Does::SendsItAgain},
                        Case{"sends it with a token of its own", Does::ChangesItsToken},
                        Case{"takes it and sends it from its own address", Does::TakesIt}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    net_->add_nat(viewer_at, viewer_out, sim::NatKind::AddressRestricted);
    auto third = net_->bind(third_at);
    bool seen = false;
    net_->set_tap([&](const UdpAddr& from, const UdpAddr& to, std::span<const std::uint8_t> d) {
      if (seen || from != viewer_out || to != sim::Network::relay_udp_addr()) return true;
      seen = true;
      std::vector<std::uint8_t> probe(d.begin(), d.end());
      if (c.does == Does::ChangesItsToken) probe.back() ^= 0x5a;
      asio::co_spawn(
          io_,
          [](sim::VirtualClock* clock, core::Duration after, std::shared_ptr<Transport> path,
             std::vector<std::uint8_t> bytes) -> Task<void> {
            co_await clock->sleep(after);
            path->send(sim::Network::relay_udp_addr(), bytes, bytes.size());
          }(&clock_, c.does == Does::SendsItAgain ? 100ms : 0ms, third, std::move(probe)),
          asio::detached);
      return c.does != Does::TakesIt;
    });
    auto server = node(host_at, {k_alpn});
    auto client = node(viewer_at, {});
    wait_for([] { return false; }, 1s);
    ASSERT_TRUE(seen);
    const auto outside = client.ep.outside_addresses();
    if (c.does != Does::TakesIt) {
      EXPECT_EQ(outside, std::vector{viewer_out});
      continue;
    }
    ASSERT_EQ(outside, std::vector{third_at});
    auto p = dial(server, client);
    ASSERT_TRUE(p);
    ASSERT_TRUE(wait_for([&] { return p->server->path_stats().kind == PathKind::Direct; }, 2s));
    EXPECT_EQ(p->server->path_stats().remote, viewer_out);
    EXPECT_EQ(p->client->path_stats().remote, host_at);
    client.ep.close();
    server.ep.close();
  }
}

TEST_F(Paths, TheConnectionOutlivesWhicheverPathGoes) {
  enum class Fault { DropRelay, BlockDirect, CutDirect, CutDiallerToAcceptor };
  struct Case {
    const char* name;
    Fault fault;
    PathKind after;
  };
  for (const Case& c : {Case{"relay dropped", Fault::DropRelay, PathKind::Direct},
                        Case{"direct blocked", Fault::BlockDirect, PathKind::Relay},
                        Case{"direct link cut", Fault::CutDirect, PathKind::Relay},
                        // The acceptor's packets still come: only the lost answers tell.
                        Case{"direct link cut one way", Fault::CutDiallerToAcceptor, PathKind::Relay}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    // 20 Mbit/s: the file is still on its way when the path goes.
    net_->set_link({500us, 0us, 20'000'000, 256 * 1024});
    net_->set_relay_link(k_relay);
    auto server = node(at("10.0.0.1"), {k_alpn});
    auto client = node(at("10.1.0.1"), {});
    auto p = dial(server, client);
    ASSERT_TRUE(p);
    ASSERT_TRUE(wait_for([&] { return p->client->path_stats().kind == PathKind::Direct; }, 2s));

    auto data = pattern(3u << 20, 9);
    auto file = std::make_shared<std::optional<Result<std::vector<std::uint8_t>>>>();
    auto talk = std::make_shared<std::optional<bool>>();
    asio::co_spawn(io_, file_like(*p->client, *p->server, data), [file](std::exception_ptr, auto r) { *file = r; });
    asio::co_spawn(io_, echo(*p->client, *p->server, 80, 50ms, &clock_),
                   [talk](std::exception_ptr, bool r) { *talk = r; });
    wait_for([] { return false; }, 500ms);
    ASSERT_FALSE(file->has_value()) << "the file should still be on its way";
    const auto cut = clock_.now();
    switch (c.fault) {
      case Fault::DropRelay:
        net_->drop_relay(client.ep.key());
        break;
      case Fault::BlockDirect:
        client.sw->block_direct = true;
        break;
      case Fault::CutDirect:
        net_->set_link({500us, 0us, 0, 1 << 20, 1.0});
        net_->set_relay_link(k_relay);
        break;
      case Fault::CutDiallerToAcceptor:
        net_->set_link(at("10.1.0.1"), at("10.0.0.1"), {500us, 0us, 0, 1 << 20, 1.0});
        break;
    }
    if (c.after == PathKind::Relay) {
      EXPECT_TRUE(wait_for(
          [&] {
            return p->client->path_stats().kind == PathKind::Relay && p->server->path_stats().kind == PathKind::Relay;
          },
          6s));
      EXPECT_LT(clock_.now() - cut, 4s);
    }
    ASSERT_TRUE(wait_for([&] { return file->has_value() && talk->has_value(); }, 60s));
    ASSERT_TRUE(**file) << (*file)->error().full();
    EXPECT_TRUE(***file == data);
    EXPECT_EQ(*talk, std::optional(true));
    EXPECT_FALSE(p->client->close_reason()) << p->client->close_reason()->text();
    EXPECT_FALSE(p->server->close_reason()) << p->server->close_reason()->text();
    EXPECT_EQ(p->client->path_stats().kind, c.after);
    client.ep.close();
    server.ep.close();
  }
}

TEST(PathMsg, OnlyTheTwoEndsReadAndNothingAlteredPasses) {
  using namespace detail::pathmsg;
  auto a = generate_secret(), b = generate_secret(), other = generate_secret();
  auto pa = public_key_of(a), pb = public_key_of(b);
  auto ab = box_key(curve_secret(a), pa, pb);
  auto ba = box_key(curve_secret(b), pb, pa);
  auto ao = box_key(curve_secret(a), pa, public_key_of(other));
  ASSERT_TRUE(ab && ba && ao);
  std::array<std::uint8_t, k_cid> cid{};
  cid.fill(0x5c);
  const std::vector<UdpAddr> addrs{at("192.0.2.7", 9), at("2001:db8::1", 443), at("0.0.0.0", 5), at("127.0.0.1", 0),
                                   UdpAddr(sim::Network::relay_addr(pb))};

  auto addrs_msg = seal(*ab, cid, {Type::Addrs, false, 0, addrs});
  ASSERT_TRUE(looks_like(addrs_msg));
  auto got = open(*ba, addrs_msg);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, Type::Addrs);
  EXPECT_FALSE(got->from_server);
  // What names nobody, or the relay's prefix, is not carried.
  EXPECT_EQ(got->addrs, (std::vector<UdpAddr>{addrs[0], addrs[1]}));
  EXPECT_TRUE(std::equal(cid.begin(), cid.end(), addrs_msg.begin() + 1));

  auto ping = seal(*ab, cid, {Type::Ping, true, 0x0123456789abcdef, {}, 0x1122334455667788});
  auto pong = seal(*ba, cid, {Type::Pong, false, 0x0123456789abcdef, {addrs[1]}, 7});
  EXPECT_EQ(ping.size(), pong.size());  // no answer larger than its ping
  // The sender's number is read before any crypto, and sealed.
  EXPECT_EQ(sequence(ping), 0x1122334455667788u);
  EXPECT_EQ(open(*ba, ping)->seq, 0x1122334455667788u);
  got = open(*ab, pong);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, Type::Pong);
  EXPECT_EQ(got->challenge, 0x0123456789abcdefu);
  EXPECT_EQ(got->seq, 7u);
  EXPECT_EQ(got->addrs, std::vector<UdpAddr>{addrs[1]});
  got = open(*ab, seal(*ba, cid, {Type::Pong, false, 7, {}}));
  ASSERT_TRUE(got);  // a pong may leave its address out
  EXPECT_TRUE(got->addrs.empty());

  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const BoxKey* key;
  };
  auto flip = [](std::vector<std::uint8_t> v, std::size_t i) {
    v[i] ^= 0x40;
    return v;
  };
  auto cut = ping;
  cut.pop_back();
  auto longer = ping;
  longer.push_back(0);
  const Bad bad[] = {
      {"a third key", ping, &*ao},
      {"the connection ID changed", flip(ping, 3), &*ba},
      {"a sealed byte changed", flip(ping, ping.size() - 1), &*ba},
      {"the nonce changed", flip(ping, 30), &*ba},
      {"its number changed", flip(ping, 28), &*ba},
      {"the earlier version", flip(ping, 20), &*ba},
      {"a QUIC short header", flip(ping, 0), &*ba},
      {"cut short", cut, &*ba},
      {"a byte longer", longer, &*ba},
      {"too short to be one", std::vector<std::uint8_t>(ping.begin(), ping.begin() + 40), &*ba},
  };
  for (const auto& x : bad) EXPECT_FALSE(open(*x.key, x.bytes)) << x.name;
}

// Each number once; one below the newest only within the last 64 and at
// most three seconds after a later one came.
TEST(PathMsg, TheWindowTakesEachNumberOnceAndNoneTooLate) {
  struct Step {
    std::uint64_t seq;
    int at_ms;
    bool taken;
  };
  const Step steps[] = {
      {0, 0, false},                                            // never sent
      {1, 0, true},      {1, 0, false},                         // seen
      {4, 0, true},                                             // 2 and 3 passed over, still on their way
      {3, 2900, true},   {3, 2900, false},   {2, 3100, false},  // passed over more than 3 s ago
      {10, 3100, true},                                         // 5 to 9 passed over now
      {11, 5500, true},                                         // a later one does not make 5 to 9 any younger
      {9, 6000, true},                                          // 2.9 s after 10 came
      {8, 6200, false},                                         // 3.1 s
      {80, 6200, true},                                         // the 64 kept now end at 17
      {16, 6200, false},                                        // below them
      {17, 6200, true},  {200, 6200, true},                     // a jump past all of them
      {137, 6200, true}, {136, 6200, false},
  };
  detail::pathmsg::ReplayWindow w;
  const core::SteadyTime t0{std::chrono::hours(1)};
  for (const auto& s : steps) {
    const auto now = t0 + std::chrono::milliseconds(s.at_ms);
    EXPECT_EQ(w.fresh(s.seq, now), s.taken) << s.seq << " at " << s.at_ms << " ms";
    EXPECT_EQ(w.take(s.seq, now), s.taken) << s.seq << " at " << s.at_ms << " ms";
  }
}

}  // namespace
}  // namespace zavc::p2p::moving
