// The relay path against the direct path in one run: bulk throughput of one
// QUIC stream and the round trip of small echoed messages, each on a fresh
// connection, in alternating rounds whose medians are reported. The relay is
// reached over TLS as nodes reach it in the field (--plain: plain TCP) and
// runs on a runtime of its own, as it would on a machine of its own.
// Usage: p2p_relay_bench [megabytes] [rounds] [--plain] [--relay-only | --direct-only]
//        [--relay-packet N]
// (one path only, without ratios: for profiling; --relay-packet sets the QUIC
// packet size of relayed connections, 1200 for the size of direct paths)
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "zavc/p2p/relay_server.hpp"

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using zavc::Result;
using zavc::core::Task;
using namespace zavc::p2p;
using Clock = std::chrono::steady_clock;

namespace {

// The accepting endpoint lists this name and measure() asks for it; the two must match or the
// handshake fails.
const std::string k_alpn = "zavc/bench/1";
constexpr int k_echoes = 200;

struct Figures {
  double mbit = 0;
  double rtt_ms = 0;  // median of the echoes
};

// Ends the process through exit, so destructors of main's locals, such as the runtimes, don't run.
[[noreturn]] void die(const char* what, const zavc::Error& e) {
  std::fprintf(stderr, "%s: %s\n", what, e.full().c_str());
  std::exit(1);
}

using zavc::p2p::testing::accept_one;

// The far side: counts the bulk stream, then echoes 8-byte messages.
Task<Result<std::uint64_t>> echo_side(Endpoint ep) {
  // The order mirrors measure(): one connection, one one-way stream read to its end, then one
  // two-way stream. Changing the order on one side alone would leave both waiting.
  auto conn = co_await accept_one(ep);
  if (!conn) co_return zavc::fail(conn.error());
  auto uni = co_await conn->accept_uni();
  if (!uni) co_return zavc::fail(uni.error());
  std::vector<std::uint8_t> buf(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    auto n = co_await uni->read_some(buf);
    if (!n) co_return zavc::fail(n.error());
    // A read of 0 bytes is the end of the stream, which comes once measure() has finished its
    // sending side.
    if (*n == 0) break;
    total += *n;
  }
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return zavc::fail(bi.error());
  std::uint8_t b[8];
  for (;;) {
    auto r = co_await zavc::core::read_exact_or_end(bi->recv, b);
    if (!r) co_return zavc::fail(r.error());
    // A false value means the stream ended between messages, which is the normal way out; an end
    // in the middle of a message isn't treated as one.
    if (!*r) break;
    if (auto w = co_await bi->send.write_all(b); !w) co_return zavc::fail(w.error());
  }
  (void)bi->send.finish();
  // Holds the connection until the client closes it, so the last echo and the end of the stream
  // aren't cut off by this side leaving first.
  co_await conn->closed();
  co_return total;
}

// Makes one fresh connection and takes both figures on it, bulk transfer first and echoes after,
// so the echoes meet an idle connection. It needs echo_side() running at the other end.
Task<Result<Figures>> measure(Endpoint ep, EndpointAddr to, ConnectPolicy policy, std::uint64_t bytes) {
  auto conn = co_await ep.connect(to, k_alpn, 5s, policy);
  if (!conn) co_return zavc::fail(conn.error());
  Figures f;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // The clock starts after the handshake, so connecting isn't part of the throughput.
  auto t0 = Clock::now();
  auto uni = co_await conn->open_uni();
  if (!uni) co_return zavc::fail(uni.error());
  for (std::uint64_t sent = 0; sent < bytes; sent += chunk.size()) {
    // Trims the last piece so that exactly the requested bytes go out, the number main compares
    // with the far side's count. For 2.5 MiB the pieces would be 1, 1 and 0.5 MiB.
    auto part = std::span<const std::uint8_t>(chunk).first(std::min<std::uint64_t>(chunk.size(), bytes - sent));
    if (auto w = co_await uni->write_all(part); !w) co_return zavc::fail(w.error());
  }
  (void)uni->finish();
  auto bi = co_await conn->open_bi();
  if (!bi) co_return zavc::fail(bi.error());
  std::uint8_t b[8] = {};
  // The first echo comes after the bulk data: it marks the end of the transfer.
  if (auto w = co_await bi->send.write_all(b); !w) co_return zavc::fail(w.error());
  // echo_side() accepts this stream only after reading the bulk stream to its end, so the reply
  // proves the data arrived, not merely that it was queued here.
  if (auto r = co_await zavc::core::read_exact(bi->recv, b); !r) co_return zavc::fail(r.error());
  // For 256 MiB this is 268,435,456 bytes times 8, or about 2,147 Mbit; taking 2 seconds gives
  // about 1,074 Mbit/s. The span includes one echo's round trip.
  f.mbit = static_cast<double>(bytes) * 8 / 1e6 / std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> rtts;
  // One message is in flight at a time, so a sample is a pure round trip with no queueing behind
  // earlier echoes.
  for (int i = 0; i < k_echoes; ++i) {
    auto s = Clock::now();
    if (auto w = co_await bi->send.write_all(b); !w) co_return zavc::fail(w.error());
    if (auto r = co_await zavc::core::read_exact(bi->recv, b); !r) co_return zavc::fail(r.error());
    rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
  }
  std::sort(rtts.begin(), rtts.end());
  f.rtt_ms = rtts[rtts.size() / 2];
  (void)bi->send.finish();
  (void)co_await zavc::core::read_exact_or_end(bi->recv, b);
  // Comes after the far side's end of stream has been read, and releases echo_side() from its wait
  // for the close.
  conn->close(0, "done");
  co_return f;
}

EndpointConfig config(std::vector<std::string> alpns, const std::string& relay_url, const std::string& ca,
                      std::size_t relay_packet) {
  EndpointConfig c;
  c.secret = generate_secret();
  c.alpns = std::move(alpns);
  // Port 0 lets the system pick a free port, so two endpoints can share the loopback address.
  c.bind_v4 = UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  c.relay_url = relay_url;
  c.relay.extra_ca_pem = ca;
  // Zero means no size was given and leaves the transport's own default in place.
  if (relay_packet > 0) c.transport.relay_packet_size = relay_packet;
  return c;
}

// For an even count this takes the upper of the two middle values: of 4 sorted values, the one at
// index 2. The vector must hold at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 256;
  int rounds = 5;
  bool plain = false, relay_only = false, direct_only = false;
  std::size_t relay_packet = 0;  // the endpoint's default
  int pos = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[i], "--relay-only") == 0) {
      relay_only = true;
    } else if (std::strcmp(argv[i], "--direct-only") == 0) {
      direct_only = true;
    } else if (std::strcmp(argv[i], "--relay-packet") == 0 && i + 1 < argc) {
      // The increment steps over the number so the loop doesn't read it again as a positional
      // argument.
      relay_packet = std::strtoull(argv[++i], nullptr, 10);
    } else if (pos++ == 0) {
      mb = std::strtoull(argv[i], nullptr, 10);
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  const std::uint64_t bytes = mb << 20;

  zavc::core::Runtime relay_rt(2, "zavc-relay");
  RelayListenerConfig lc;
  std::string ca;
  if (!plain) {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = 7;
    auto cert = make_certificate(seed, {"127.0.0.1"});
    if (!cert) die("certificate", cert.error());
    // Both endpoints get this certificate as an extra authority; without it their TLS connections
    // to the relay would fail verification. With --plain the text stays empty.
    ca = cert->cert_pem;
    lc.tls = *cert;
  }
  auto server = RelayServer::make();
  auto listener = RelayListener::start(relay_rt.executor(), std::move(lc), server);
  if (!listener) die("relay", listener.error());
  const std::string url = (*listener)->url();

  std::vector<double> direct_mbit, relay_mbit, direct_rtt, relay_rtt, ratio, added;
  {
    zavc::core::Runtime rt(4);
    auto a = Endpoint::bind(rt.executor(), config({k_alpn}, url, ca, relay_packet));
    auto b = Endpoint::bind(rt.executor(), config({}, url, ca, relay_packet));
    if (!a) die("endpoint", a.error());
    if (!b) die("endpoint", b.error());
    // Both ends must be registered at the relay before the first round, or a relayed connect could
    // find no one to forward to.
    if (!zavc::core::block_on(rt.executor(), a->wait_relay_online(5s)) ||
        !zavc::core::block_on(rt.executor(), b->wait_relay_online(5s))) {
      std::fprintf(stderr, "relay not online\n");
      return 1;
    }
    // The two addresses name the same endpoint. The direct one carries socket addresses and no
    // relay, the relayed one the relay's URL and no socket addresses.
    EndpointAddr direct{a->key(), std::nullopt, a->local_addresses()};
    EndpointAddr relayed{a->key(), url, {}};
    for (int round = 0; round < rounds; ++round) {
      Figures fig[2];
      // Index 0 is the direct path and 1 the relay: --relay-only runs just 1, --direct-only just
      // 0. The figures of a path that is left out stay zero.
      for (int i = relay_only ? 1 : 0; i < (direct_only ? 1 : 2); ++i) {
        // The && runs both sides together and waits for the two results; one after the other they
        // would block, as each needs the other to answer.
        auto [served, got] = zavc::core::block_on(
            rt.executor(),
            echo_side(*a) && measure(*b, i == 0 ? direct : relayed,
                                     i == 0 ? ConnectPolicy::AllPaths : ConnectPolicy::RelayOnly, bytes));
        if (!got) die("measure", got.error());
        if (!served) die("serve", served.error());
        if (*served != bytes) {
          std::fprintf(stderr, "received %llu of %llu bytes\n", static_cast<unsigned long long>(*served),
                       static_cast<unsigned long long>(bytes));
          return 1;
        }
        fig[i] = *got;
      }
      std::printf("round %d: direct %6.0f Mbit/s %.3f ms   relay %6.0f Mbit/s %.3f ms\n", round + 1, fig[0].mbit,
                  fig[0].rtt_ms, fig[1].mbit, fig[1].rtt_ms);
      direct_mbit.push_back(fig[0].mbit);
      relay_mbit.push_back(fig[1].mbit);
      direct_rtt.push_back(fig[0].rtt_ms);
      relay_rtt.push_back(fig[1].rtt_ms);
      // Ratio and difference are formed within a round, so the two paths compared ran close
      // together in time. Their medians can differ from the ratio and difference of the medians
      // printed above them.
      ratio.push_back(fig[1].mbit / fig[0].mbit);
      added.push_back(fig[1].rtt_ms - fig[0].rtt_ms);
    }
    a->close();
    b->close();
    rt.shutdown();
  }
  auto stats = server->stats();
  (*listener)->stop();
  relay_rt.shutdown();

  std::printf("relay against direct on loopback, %llu MiB per transfer, %s relay, median of %d rounds\n",
              static_cast<unsigned long long>(mb), plain ? "plain TCP" : "TLS", rounds);
  if (!relay_only) {
    std::printf("  direct                 %8.0f Mbit/s   echo %.3f ms\n", median(direct_mbit), median(direct_rtt));
  }
  if (!direct_only) {
    std::printf("  relay                  %8.0f Mbit/s   echo %.3f ms\n", median(relay_mbit), median(relay_rtt));
  }
  // Ratio and added latency mean something only when both paths ran, since a skipped path has
  // zeros in its figures.
  if (!relay_only && !direct_only) {
    std::printf("  relay / direct         %8.2f   (target >= 0.80)\n", median(ratio));
    std::printf("  added echo latency     %8.3f ms (target <= 0.200)\n", median(added));
  }
  std::printf("  relay forwarded %llu packets, dropped %llu\n", static_cast<unsigned long long>(stats.packets),
              static_cast<unsigned long long>(stats.dropped));
  return 0;
}
