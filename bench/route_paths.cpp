// The route's session over the link simulator in virtual time, with the
// relay 40 ms round trip away and a 1 ms direct path: how long from the
// connect (the grant in hand) until the session is up (through the relay,
// as the route goes first) and until it runs on the direct path, the
// connection's round trip before and after the move, and small echoes on
// the session's stream: the first right after the hello, then after the
// move; with no NAT, a NAT at the viewer, one at the host, one at each
// (where each side learns from the relay the address its NAT gave it).
// Virtual time: the figures are the protocol's, the same on any machine.
// Usage: bench_route_paths [runs]
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/stream.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/net/route.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/sim.hpp"

using namespace std::chrono_literals;
using zavc::Result;
using zavc::core::Task;
namespace p2p = zavc::p2p;
namespace sim = zavc::p2p::sim;
namespace route = zavc::net::route;

namespace {

const p2p::UdpAddr k_host(asio::ip::make_address("10.0.0.1"), 4433);
const p2p::UdpAddr k_viewer(asio::ip::make_address("10.1.0.1"), 4433);
const p2p::UdpAddr k_host_out(asio::ip::make_address("198.51.100.1"), 40001);
const p2p::UdpAddr k_viewer_out(asio::ip::make_address("203.0.113.1"), 50001);
constexpr int k_echoes = 20;

// Reads the hello, answers it, then echoes 8-byte messages on that stream.
Task<void> host_side(p2p::Endpoint ep, std::shared_ptr<std::optional<p2p::Connection>> kept) {
  auto in = co_await ep.accept();
  if (!in) co_return;
  auto conn = co_await in->handshake();
  if (!conn) co_return;
  *kept = *conn;
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return;
  std::array<std::uint8_t, route::k_hello_size> hello{};
  if (!co_await zavc::core::read_exact(bi->recv, hello)) co_return;
  std::array<std::uint8_t, route::k_reply_size> reply{};
  std::memcpy(reply.data(), route::k_session_magic.data(), route::k_session_magic.size());
  if (!co_await bi->send.write_all(reply)) co_return;
  std::array<std::uint8_t, 8> b{};
  for (;;) {
    auto r = co_await zavc::core::read_exact_or_end(bi->recv, b);
    if (!r || !*r) co_return;
    if (!co_await bi->send.write_all(b)) co_return;
  }
}

struct Run {
  double connected_ms = 0, direct_ms = 0;      // from the connect
  double first_ms = 0, after_ms = 0;           // echo round trips (after: median)
  double rtt_before_ms = 0, rtt_after_ms = 0;  // the connection's own figure
  bool moved = false;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms(zavc::core::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class World {
 public:
  World(std::uint64_t seed, bool nat_viewer, bool nat_host)
      : net_(sim::Network::make(io_, clock_, sim::LinkParams{500us}, seed)) {
    net_->set_relay_link({20ms});
    if (nat_host) net_->add_nat(k_host, k_host_out, sim::NatKind::AddressRestricted);
    if (nat_viewer) net_->add_nat(k_viewer, k_viewer_out, sim::NatKind::AddressRestricted);
    host_ = make(k_host, {std::string(route::k_session_alpn)});
    viewer_ = make(k_viewer, {});
  }
  ~World() {
    viewer_.close();
    host_.close();
    tasks_.cancel();
    sim::run_until(
        io_, clock_, [&] { return tasks_.size() == 0; }, 30s);
  }

  Result<Run> run() {
    auto kept = std::make_shared<std::optional<p2p::Connection>>();
    tasks_.spawn(io_.get_executor(), host_side(host_, kept));
    route::HostAddr h;
    h.key = host_.key();
    h.relay_url = "https://relay.sim";
    h.direct = {fmt::format("{}:{}", k_host.address().to_string(), k_host.port())};
    std::array<std::uint8_t, 32> token{};
    token.fill(0x42);
    const auto start = clock_.now();
    auto session = wait(route::connect_session(viewer_, h, token, false, clock_), 60s);
    if (!session) return zavc::fail("the route did not finish");
    if (!*session) return zavc::fail(session->error());
    auto& s = **session;
    Run r;
    r.connected_ms = ms(clock_.now() - start);
    r.rtt_before_ms = ms(s.connection.path_stats().rtt);
    // When both sides run on the direct path, noticed as it happens.
    std::optional<zavc::core::SteadyTime> moved_at;
    auto note = [&] {
      if (!moved_at && s.connection.path_stats().kind == p2p::PathKind::Direct && *kept &&
          (*kept)->path_stats().kind == p2p::PathKind::Direct) {
        moved_at = clock_.now();
      }
    };
    auto first = wait(echoes(&s, &clock_, 1, note), 30s);
    if (!first || first->empty()) return zavc::fail("no echo after the hello");
    r.first_ms = first->front();
    r.moved = sim::run_until(
        io_, clock_,
        [&] {
          note();
          return moved_at.has_value();
        },
        20s);
    r.direct_ms = moved_at ? ms(*moved_at - start) : 0;
    // The first samples of the new path settle its smoothed round trip.
    auto after = wait(echoes(&s, &clock_, k_echoes, [] {}), 30s);
    if (!after) return zavc::fail("no echo after the move");
    after = wait(echoes(&s, &clock_, k_echoes, [] {}), 30s);
    if (!after) return zavc::fail("no echo after the move");
    r.after_ms = median(*after);
    r.rtt_after_ms = ms(s.connection.path_stats().rtt);
    return r;
  }

 private:
  p2p::Endpoint make(p2p::UdpAddr at, std::vector<std::string> alpns) {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.alpns = std::move(alpns);
    c.clock = &clock_;
    c.watch_addresses = false;
    c.relay_url = "https://relay.sim";
    auto ep =
        p2p::Endpoint::over(io_.get_executor(), c, {net_->bind(at), net_->bind_relay(p2p::public_key_of(c.secret))});
    if (!ep) {
      std::fprintf(stderr, "endpoint: %s\n", ep.error().full().c_str());
      std::exit(1);
    }
    return *ep;
  }
  template <class T>
  std::optional<T> wait(Task<T> task, zavc::core::Duration limit) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io_, std::move(task), [out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      *out = std::move(v);
    });
    sim::run_until(
        io_, clock_, [&] { return out->has_value(); }, limit);
    return std::move(*out);
  }
  // `each` runs after every echo, on the loop.
  template <class F>
  static Task<std::vector<double>> echoes(route::SessionConnection* s, sim::VirtualClock* clock, int n, F each) {
    std::vector<double> out;
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < n; ++i) {
      const auto t = clock->now();
      if (!co_await s->send.write_all(b)) break;
      if (!co_await zavc::core::read_exact(s->recv, b)) break;
      out.push_back(ms(clock->now() - t));
      each();
      if (i + 1 < n) co_await clock->sleep(20ms);
    }
    co_return out;
  }

  asio::io_context io_;
  sim::VirtualClock clock_;
  std::shared_ptr<sim::Network> net_;
  p2p::Endpoint host_, viewer_;
  zavc::core::TaskGroup tasks_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  struct Case {
    const char* name;
    bool nat_viewer, nat_host;
  };
  std::printf("relay 40 ms round trip, direct 1 ms; %d runs each, medians (virtual time)\n", runs);
  std::printf("%-20s %10s %10s %11s %11s %11s %11s\n", "case", "session ms", "direct ms", "rtt before", "rtt after",
              "first echo", "echo after");
  for (const Case& c : {Case{"no NAT", false, false}, Case{"NAT at the viewer", true, false},
                        Case{"NAT at the host", false, true}, Case{"NAT at both", true, true}}) {
    std::vector<double> connected, direct, first, after, rtt_before, rtt_after;
    int moved = 0;
    for (int i = 0; i < runs; ++i) {
      World w(100 + static_cast<std::uint64_t>(i), c.nat_viewer, c.nat_host);
      auto r = w.run();
      if (!r) {
        std::fprintf(stderr, "%s: %s\n", c.name, r.error().full().c_str());
        return 1;
      }
      moved += r->moved;
      connected.push_back(r->connected_ms);
      direct.push_back(r->direct_ms);
      first.push_back(r->first_ms);
      after.push_back(r->after_ms);
      rtt_before.push_back(r->rtt_before_ms);
      rtt_after.push_back(r->rtt_after_ms);
    }
    std::printf("%-20s %10.1f %10.1f %11.2f %11.2f %11.2f %11.2f%s\n", c.name, median(connected), median(direct),
                median(rtt_before), median(rtt_after), median(first), median(after),
                moved == runs ? "" : fmt::format("  ({} of {} moved)", moved, runs).c_str());
  }
  return 0;
}
