// Path messages as a peer or anyone on the way may send them. The first byte
// picks what the rest drives:
// 0: the codec. The rest must fail the seal as a whole datagram; read as a
//    number (8 bytes) and a sealed message's contents, whatever reads must
//    seal again, under the connection's key, to a message that reads the same.
// 1: the window of numbers taken, step by step against a plain model of it.
// 2: a live connection in the link simulator, relayed, with the direct
//    packets between its two ends dropped. The rest is a list of messages,
//    sealed with the ends' key as only a peer can, sent to either end from
//    the peer's address, its relay address, a third party that forwards
//    both ways or an address that never answers; with fresh, repeated, old
//    or far-ahead numbers, or sealed as from the wrong side. Then the direct
//    packets pass again: the connection must still carry an echo, and never
//    run on the silent address.
#include <asio/experimental/awaitable_operators.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/sim.hpp"
#include "../src/path_msg.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zavc::p2p;
using namespace zavc::p2p::detail::pathmsg;
using zavc::core::Task;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

SecretKey secret(std::uint8_t fill) {
  SecretKey s;
  s.seed.fill(fill);
  return s;
}

const BoxKey& key() {
  static const BoxKey k = *box_key(curve_secret(secret(1)), public_key_of(secret(1)), public_key_of(secret(2)));
  return k;
}

std::uint64_t be64(std::span<const std::uint8_t> d) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8 && i < d.size(); ++i) v = (v << 8) | d[i];
  return v;
}

void codec(std::span<const std::uint8_t> in) {
  // Nobody without the key makes a datagram that opens.
  check(!open(key(), in));
  if (in.size() < 8) return;
  const std::uint64_t seq = be64(in);
  auto m = parse(in.subspan(8));
  if (!m) return;
  check(m->addrs.size() <= k_max_addrs);
  for (auto& a : m->addrs) check(usable(a));
  m->seq = seq;
  std::array<std::uint8_t, k_cid> cid{};
  cid.fill(0xa5);
  auto sealed = seal(key(), cid, *m);
  check(looks_like(sealed) && sequence(sealed) == seq);
  auto back = open(key(), sealed);
  check(back && back->type == m->type && back->from_server == m->from_server && back->challenge == m->challenge &&
        back->addrs == m->addrs && back->seq == seq);
}

// Each step: a number near the newest taken (or far past it) and a time
// step. The model keeps every number taken and when.
void window(std::span<const std::uint8_t> in) {
  ReplayWindow w;
  std::map<std::uint64_t, zavc::core::SteadyTime> taken;
  zavc::core::SteadyTime now{std::chrono::hours(1)};
  for (std::size_t i = 0; i + 3 <= in.size() && i < 3 * 512; i += 3) {
    const std::int64_t top = taken.empty() ? 0 : static_cast<std::int64_t>(taken.rbegin()->first);
    std::int64_t seq = top + static_cast<std::int8_t>(in[i]);
    if (in[i + 1] & 0x80) seq += std::int64_t{in[i + 2]} << 4;
    if (seq < 0) seq = 0;
    now += std::chrono::milliseconds(50) * (in[i + 1] & 0x7f);
    const auto s = static_cast<std::uint64_t>(seq);
    bool expect = false;
    if (s == 0) {
      expect = false;
    } else if (taken.empty() || s > taken.rbegin()->first) {
      expect = true;
    } else if (!taken.count(s) && taken.rbegin()->first - s < ReplayWindow::k_span) {
      // Within the window: up to k_late after the first later one came.
      auto first_later = zavc::core::SteadyTime::max();
      for (auto it = taken.upper_bound(s); it != taken.end(); ++it) first_later = std::min(first_later, it->second);
      expect = now - first_later <= ReplayWindow::k_late;
    }
    check(w.fresh(s, now) == expect);
    check(w.take(s, now) == expect);
    if (expect) taken[s] = now;
  }
}

// The connection part.
const UdpAddr k_host(asio::ip::make_address("10.0.0.1"), 4433);
const UdpAddr k_viewer(asio::ip::make_address("10.1.0.1"), 4433);
const UdpAddr k_third(asio::ip::make_address("10.9.0.1"), 4433);
const UdpAddr k_silent(asio::ip::make_address("10.9.0.2"), 4433);
const std::string k_alpn = "zavc/session/1";

struct World {
  asio::io_context io;
  zavc::core::ManualClock clock;
  std::shared_ptr<sim::Network> net = sim::Network::make(io, clock, {500us}, 5);
  Endpoint host, viewer;
  std::shared_ptr<Transport> third, silent;
  bool blocked = true;
  // Of each end as the receiver (0 the viewer, 1 the host): its connection
  // ID, the peer's newest number seen on the way, and the challenge of its
  // last ping to each address.
  std::array<std::optional<std::array<std::uint8_t, k_cid>>, 2> cid;
  std::array<std::uint64_t, 2> peer_top{};
  std::array<std::map<UdpAddr, std::uint64_t>, 2> pinged;

  Endpoint make(const UdpAddr& at, std::uint8_t fill, std::vector<std::string> alpns) {
    EndpointConfig c;
    c.secret = secret(fill);
    c.alpns = std::move(alpns);
    c.clock = &clock;
    c.watch_addresses = false;
    c.relay_url = "https://relay.sim";
    // Relayed packets of a direct path's size: a relay-sized connection's
    // send buffer costs the fuzz build more to free than the rest to run.
    c.transport.relay_packet_size = 1200;
    return *Endpoint::over(io.get_executor(), c, {net->bind(at), net->bind_relay(public_key_of(c.secret))});
  }
  World() {
    net->set_relay_link({20ms});
    host = make(k_host, 1, {k_alpn});
    viewer = make(k_viewer, 2, {});
    third = net->bind(k_third);
    third->start([](Transport& t, std::span<const RxDatagram> batch) {
      for (auto& d : batch) {
        if (d.from == k_viewer) t.send(k_host, d.data, d.data.size());
        if (d.from == k_host) t.send(k_viewer, d.data, d.data.size());
      }
    });
    // Takes what comes and answers nothing.
    silent = net->bind(k_silent);
    silent->start([](Transport&, std::span<const RxDatagram>) {});
    net->set_tap([this](const UdpAddr& from, const UdpAddr& to, std::span<const std::uint8_t> d) {
      const bool direct = (from == k_host && to == k_viewer) || (from == k_viewer && to == k_host);
      if (looks_like(d)) {
        // Seen on the way: whose ID it carries, its number, a ping's challenge.
        const int receiver = (to == k_viewer || to == sim::Network::relay_addr(public_key_of(secret(2)))) ? 0 : 1;
        if (from == k_host || from == k_viewer || from.address().is_v6()) {
          std::array<std::uint8_t, k_cid> c;
          std::copy(d.begin() + 1, d.begin() + 1 + k_cid, c.begin());
          cid[receiver] = c;
          peer_top[receiver] = std::max(peer_top[receiver], sequence(d));
        }
        if (auto m = open(key(), d); m && m->type == Type::Ping) pinged[m->from_server ? 1 : 0][to] = m->challenge;
      }
      return !(blocked && direct);
    });
  }
  ~World() {
    viewer.close();
    host.close();
    sim::run_until(
        io, clock, [] { return false; }, 1s);
  }
  template <class T>
  std::optional<T> run(Task<T> task, zavc::core::Duration limit) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io, std::move(task), [out](std::exception_ptr e, T v) {
      if (!e) *out = std::move(v);
    });
    sim::run_until(
        io, clock, [&] { return out->has_value(); }, limit);
    return std::move(*out);
  }
  void idle(zavc::core::Duration d) {
    sim::run_until(
        io, clock, [] { return false; }, d);
  }
};

Task<zavc::Result<Connection>> accept_one(Endpoint ep) {
  auto in = co_await ep.accept();
  if (!in) co_return zavc::fail("closed");
  co_return co_await in->handshake();
}

Task<bool> echo(Connection a, Connection b) {
  using namespace asio::experimental::awaitable_operators;
  auto far = [](Connection c) -> Task<bool> {
    auto bi = co_await c.accept_bi();
    if (!bi) co_return false;
    std::array<std::uint8_t, 64> msg{};
    if (!co_await zavc::core::read_exact(bi->recv, msg)) co_return false;
    co_return (co_await bi->send.write_all(msg)).has_value();
  };
  auto near = [](Connection c) -> Task<bool> {
    auto bi = co_await c.open_bi();
    if (!bi) co_return false;
    std::array<std::uint8_t, 64> msg{}, back{};
    msg.fill(0x3c);
    if (!co_await bi->send.write_all(msg)) co_return false;
    if (!co_await zavc::core::read_exact(bi->recv, back)) co_return false;
    co_return back == msg;
  };
  auto [x, y] = co_await (near(a) && far(b));
  co_return x&& y;
}

void connection(std::span<const std::uint8_t> in) {
  World w;
  using namespace asio::experimental::awaitable_operators;
  auto dial = [](Endpoint h, Endpoint v) -> Task<std::pair<zavc::Result<Connection>, zavc::Result<Connection>>> {
    // Through the relay alone, as the route's first attempt.
    EndpointAddr to{h.key(), "https://relay.sim", {}};
    auto [s, c] = co_await (accept_one(h) && v.connect(std::move(to), k_alpn, 10s, ConnectPolicy::RelayOnly));
    co_return std::pair{std::move(c), std::move(s)};
  };
  auto pair = w.run(dial(w.host, w.viewer), 20s);
  check(pair && pair->first && pair->second);
  auto& [client, server] = *pair;
  sim::run_until(
      w.io, w.clock, [&] { return w.cid[0] && w.cid[1]; }, 2s);
  check(w.cid[0] && w.cid[1]);

  std::array<std::uint64_t, 2> last{};
  std::size_t off = 0;
  for (int n = 0; off + 3 <= in.size() && n < 64; ++n) {
    const std::uint8_t how = in[off], delay = in[off + 1];
    const std::size_t len = std::min<std::size_t>(in[off + 2], in.size() - off - 3);
    auto body = in.subspan(off + 3, len);
    off += 3 + len;
    w.idle(std::chrono::milliseconds(delay));
    const int receiver = how & 1;  // 0 the viewer, 1 the host
    const UdpAddr to = receiver == 0 ? k_viewer : k_host;
    const PublicKey to_key = public_key_of(secret(receiver == 0 ? 2 : 1));
    const PublicKey from_key = public_key_of(secret(receiver == 0 ? 1 : 2));
    UdpAddr from;
    switch ((how >> 1) & 3) {
      case 0:
        from = receiver == 0 ? k_host : k_viewer;
        break;
      case 1:
        from = k_third;
        break;
      case 2:
        from = k_silent;
        break;
      default:
        from = sim::Network::relay_addr(from_key);
        break;
    }
    const UdpAddr dest = ((how >> 1) & 3) == 3 ? sim::Network::relay_addr(to_key) : to;
    std::vector<std::uint8_t> bytes;
    auto m = parse(body);
    if (!m || (how & 0x80)) {
      // Shaped like one, sealed by nobody.
      bytes = {k_first};
      bytes.insert(bytes.end(), w.cid[receiver]->begin(), w.cid[receiver]->end());
      bytes.insert(bytes.end(), {'z', 'v', 'p', 0x02});
      bytes.insert(bytes.end(), body.begin(), body.end());
    } else {
      // The receiver's peer is the other side; bit 3 seals it as from the
      // receiver's own side, as a reflection would come back.
      m->from_server = (receiver == 0) != bool(how & 8);
      auto& l = last[receiver];
      switch ((how >> 4) & 3) {
        case 0:
          l = std::max(l, w.peer_top[receiver]) + 1;
          break;
        case 1:
          break;  // the last number again
        case 2:
          l += 1000;
          break;
        default:
          l = l > 5 ? l - 5 : 1;
          break;
      }
      m->seq = l;
      // Bit 6: a pong that answers the receiver's last ping to that address.
      if (m->type == Type::Pong && (how & 0x40)) {
        auto& pings = w.pinged[receiver];
        if (auto it = pings.find(from); it != pings.end()) m->challenge = it->second;
      }
      bytes = seal(key(), *w.cid[receiver], *m);
    }
    w.net->send(from, dest, bytes);
  }

  // The direct packets pass again: the connection still carries its streams.
  w.blocked = false;
  w.idle(5s);
  check(!client->close_reason() && !server->close_reason());
  check(w.run(echo(*client, *server), 30s).value_or(false));
  const auto s = client->path_stats();
  check(!(s.kind == PathKind::Direct && s.remote == k_silent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      codec(in);
      break;
    case 1:
      window(in);
      break;
    default:
      connection(in);
      break;
  }
  return 0;
}
