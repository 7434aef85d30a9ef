// The relay with many relayed pairs on loopback, per relay thread count.
// Every node of a pair sends its peer a small steady stream (packets of a
// fixed size at a fixed rate, as a session's input and small pictures are).
// Reported per thread count: the relay threads' CPU per Gbit/s forwarded, the
// packets' one-way time through the relay (p50, p99) with one pair and with
// all of them, and the slowest pair's throughput against the median pair's.
// "CPUs" is the relay threads' time on a CPU per second, "waited" their time
// runnable but waiting for one (a loaded machine); "node CPUs" the same for
// the bench's own nodes, which encrypt as much as the relay does. With
// --relay-cpus and --client-cpus the two run on CPUs of their own, so the
// nodes take nothing from the relay (one node thread per client CPU).
// Usage: relay_scale_bench [pairs] [seconds] [threads,...] [--rate N/s]
//        [--size bytes] [--plain] [--relay-cpus LIST] [--client-cpus LIST]
//        [--pair-loops]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpu_sets.hpp"
#include "thread_times.hpp"
#include "relay_proto.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/relay_server.hpp"

using namespace std::chrono_literals;
using zavc::Result;
using zavc::core::Task;
using namespace zavc::p2p;
using Clock = std::chrono::steady_clock;
using relay::Frame;

using zavc::bench::parse_list;
using zavc::bench::ThreadTimes;

namespace {

struct Options {
  int pairs = 1000;
  int seconds = 5;
  std::vector<int> threads{1, 2, 4, 8};
  int rate = 50;            // packets per second each way
  std::size_t size = 1000;  // bytes per packet
  bool plain = false;
  bool pair_loops = false;
  std::optional<zavc::bench::CpuSet> relay_cpus, client_cpus;
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What one node saw while the window was open.
struct Node {
  SecretKey secret = generate_secret();
  PublicKey key = public_key_of(secret);
  PublicKey peer{};
  std::atomic<bool> counting{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytes{0};
  std::mutex m;
  std::vector<float> delays_us;
};

Task<Result<std::vector<std::uint8_t>>> read_upgrade(ByteStream& s) {
  std::vector<std::uint8_t> b;
  std::uint8_t chunk[2048];
  while (b.size() < relay::k_max_head) {
    auto n = co_await s.read_some(chunk);
    if (!n) co_return zavc::fail(n.error());
    if (*n == 0) co_return zavc::fail("relay closed");
    b.insert(b.end(), chunk, chunk + *n);
    auto end = relay::head_end(b);
    if (!end) continue;
    if (auto ok = relay::check_upgrade_reply(std::string_view(reinterpret_cast<const char*>(b.data()), *end)); !ok)
      co_return zavc::fail(ok.error());
    co_return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(*end), b.end());
  }
  co_return zavc::fail("head too long");
}

Task<Result<std::vector<std::uint8_t>>> expect(relay::FrameReader& r, Frame want) {
  auto f = co_await r.next();
  if (!f) co_return zavc::fail(f.error());
  if (!*f || (*f)->first != want) co_return zavc::fail("unexpected frame");
  co_return std::move((*f)->second);
}

struct Link {
  std::unique_ptr<ByteStream> stream;
  std::unique_ptr<relay::FrameReader> reader;
};

Task<Result<Link>> log_in(asio::ip::tcp::endpoint relay_at, bool plain, std::string ca, Node& n) {
  auto ex = co_await asio::this_coro::executor;
  std::optional<TlsClientOptions> tls;
  if (!plain) tls = TlsClientOptions{"127.0.0.1", ca};
  auto s = co_await connect_stream(ex, relay_at, tls);
  if (!s) co_return zavc::fail(s.error());
  Link l{std::move(*s), nullptr};
  std::string req = relay::upgrade_request("127.0.0.1");
  if (auto w = co_await l.stream->write_all(zavc::core::as_bytes(req)); !w) co_return zavc::fail(w.error());
  auto rest = co_await read_upgrade(*l.stream);
  if (!rest) co_return zavc::fail(rest.error());
  l.reader = std::make_unique<relay::FrameReader>(*l.stream, std::move(*rest));
  auto challenge = co_await expect(*l.reader, Frame::Challenge);
  if (!challenge) co_return zavc::fail(challenge.error());
  auto nonce = relay::parse_challenge(Frame::Challenge, *challenge);
  if (!nonce) co_return zavc::fail("bad challenge");
  auto sig = relay::sign_login(n.secret, relay::login_message(*nonce, l.stream->channel_binding()));
  if (auto w = co_await l.stream->write_all(relay::frame(Frame::Login, n.key, sig)); !w)
    co_return zavc::fail(w.error());
  if (auto ok = co_await expect(*l.reader, Frame::Ok); !ok) co_return zavc::fail(ok.error());
  co_return l;
}

// Packets to the peer at the node's rate, each stamped with its send time.
Task<void> send_loop(ByteStream& s, Node& n, const Options& o) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex);
  std::vector<std::uint8_t> packet(std::max<std::size_t>(o.size, 8));
  const auto period = std::chrono::nanoseconds(1'000'000'000 / o.rate);
  // Nodes start at spread-out phases, as independent sessions would.
  std::mt19937_64 rng(std::hash<const void*>()(&n));
  auto next = Clock::now() +
              std::chrono::nanoseconds(static_cast<std::int64_t>(rng() % 1'000'000) * period.count() / 1'000'000);
  while (!n.stop) {
    t.expires_at(next);
    co_await t.async_wait(asio::use_awaitable);
    std::int64_t stamp = now_ns();
    std::memcpy(packet.data(), &stamp, 8);
    if (!co_await s.write_all(relay::frame(Frame::Send, n.peer, packet))) co_return;
    next += period;
    if (next < Clock::now() - 1s) next = Clock::now();  // far behind: no burst to catch up
  }
}

Task<void> recv_loop(relay::FrameReader& r, Node& n) {
  for (;;) {
    for (;;) {
      auto f = r.take();
      if (!f || !*f) break;
      if ((*f)->type != Frame::Recv || (*f)->payload.size() < 32 + 8) continue;
      std::int64_t stamp;
      std::memcpy(&stamp, (*f)->payload.data() + 32, 8);
      if (!n.counting) continue;
      n.bytes += (*f)->payload.size() - 32;
      float us = static_cast<float>(now_ns() - stamp) / 1000.0f;
      std::lock_guard lock(n.m);
      n.delays_us.push_back(us);
    }
    auto more = co_await r.fill();
    if (!more || !*more) co_return;
  }
}

// One node: logs in, tells `ready`, then sends and receives until stopped.
Task<void> node(asio::ip::tcp::endpoint relay_at, const Options& o, std::string ca, std::shared_ptr<Node> n,
                std::shared_ptr<std::atomic<int>> ready, std::shared_ptr<std::atomic<int>> failed,
                std::shared_ptr<std::atomic<bool>> go) {
  using namespace asio::experimental::awaitable_operators;
  auto link = co_await log_in(relay_at, o.plain, ca, *n);
  if (!link) {
    std::fprintf(stderr, "login: %s\n", link.error().full().c_str());
    ++*failed;
    co_return;
  }
  ++*ready;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex);
  while (!*go && !n->stop) {
    t.expires_after(5ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  auto& s = *link->stream;
  auto stopper = [](ByteStream& s, Node& n) -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex);
    while (!n.stop) {
      t.expires_after(20ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    s.close();
  };
  co_await (send_loop(s, *n, o) && recv_loop(*link->reader, *n) && stopper(s, *n));
}

ThreadTimes relay_thread_times() { return zavc::bench::thread_times("zavc-relay"); }

double percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

struct Figures {
  double gbit = 0;                         // forwarded, Gbit/s
  double cpus = 0;                         // relay threads busy on average
  double waiting = 0;                      // relay threads runnable but waiting for a CPU, on average
  double node_cpus = 0, node_waiting = 0;  // the same for the bench's nodes
  double p50_us = 0, p99_us = 0;
  double slowest_ratio = 0;  // slowest pair / median pair
  int held = 0;              // pairs logged in
};

// Runs `pairs` pairs through the relay for the window; nullopt when nodes
// could not log in.
std::optional<Figures> run_pairs(zavc::core::Runtime& clients, const std::vector<asio::ip::tcp::endpoint>& relay_at,
                                 const Options& o, const std::string& ca, int pairs) {
  std::vector<std::shared_ptr<Node>> nodes;
  for (int i = 0; i < 2 * pairs; ++i) nodes.push_back(std::make_shared<Node>());
  for (int i = 0; i < pairs; ++i) {
    nodes[2 * i]->peer = nodes[2 * i + 1]->key;
    nodes[2 * i + 1]->peer = nodes[2 * i]->key;
  }
  auto ready = std::make_shared<std::atomic<int>>(0), failed = std::make_shared<std::atomic<int>>(0);
  auto go = std::make_shared<std::atomic<bool>>(false);
  zavc::core::TaskGroup group;
  // Logins a few dozen at a time, as they would trickle in.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    group.spawn(asio::make_strand(clients.executor()),
                node(relay_at[i / 2 % relay_at.size()], o, ca, nodes[i], ready, failed, go));
    while (static_cast<std::size_t>(*ready + *failed) + 32 < i + 1) std::this_thread::sleep_for(1ms);
  }
  const auto deadline = Clock::now() + 60s;
  while (*ready + *failed < 2 * pairs && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  Figures f;
  f.held = *ready / 2;
  if (*ready < 2 * pairs) {
    for (auto& n : nodes) n->stop = true;
    (void)group.wait_blocking(10s);
    return std::nullopt;
  }
  *go = true;
  std::this_thread::sleep_for(1s);  // every stream under way
  for (auto& n : nodes) n->counting = true;
  const auto cpu0 = relay_thread_times();
  const auto nodes0 = zavc::bench::thread_times("bench-node");
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  for (auto& n : nodes) n->counting = false;
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto cpu1 = relay_thread_times();
  const auto nodes1 = zavc::bench::thread_times("bench-node");
  for (auto& n : nodes) n->stop = true;
  (void)group.wait_blocking(10s);

  std::vector<float> delays;
  std::vector<double> per_pair;
  std::uint64_t bytes = 0;
  for (int i = 0; i < pairs; ++i) {
    std::uint64_t b = 0;
    for (auto* n : {nodes[2 * i].get(), nodes[2 * i + 1].get()}) {
      b += n->bytes;
      delays.insert(delays.end(), n->delays_us.begin(), n->delays_us.end());
    }
    bytes += b;
    per_pair.push_back(static_cast<double>(b));
  }
  std::sort(per_pair.begin(), per_pair.end());
  const double median = per_pair[per_pair.size() / 2];
  f.slowest_ratio = median > 0 ? per_pair.front() / median : 0;
  f.gbit = static_cast<double>(bytes) * 8 / 1e9 / took;
  f.cpus = (cpu1.running - cpu0.running) / took;
  f.waiting = (cpu1.waiting - cpu0.waiting) / took;
  f.node_cpus = (nodes1.running - nodes0.running) / took;
  f.node_waiting = (nodes1.waiting - nodes0.waiting) / took;
  f.p50_us = percentile(delays, 0.5);
  f.p99_us = percentile(delays, 0.99);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int pos = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) {
      o.plain = true;
    } else if (std::strcmp(argv[i], "--pair-loops") == 0) {
      o.pair_loops = true;
    } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      o.rate = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      o.size = std::max<std::size_t>(8, std::strtoull(argv[++i], nullptr, 10));
    } else if ((std::strcmp(argv[i], "--relay-cpus") == 0 || std::strcmp(argv[i], "--client-cpus") == 0) &&
               i + 1 < argc) {
      auto& to = argv[i][2] == 'r' ? o.relay_cpus : o.client_cpus;
      to = zavc::bench::parse_cpus(argv[++i]);
      if (!to) {
        std::fprintf(stderr, "bad CPU list: %s\n", argv[i]);
        return 2;
      }
    } else if (pos == 0) {
      o.pairs = std::max(1, std::atoi(argv[i]));
      ++pos;
    } else if (pos == 1) {
      o.seconds = std::max(1, std::atoi(argv[i]));
      ++pos;
    } else {
      o.threads = parse_list(argv[i]);
    }
  }

  std::string ca;
  std::optional<TlsCertificate> cert;
  if (!o.plain) {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = 7;
    auto c = make_certificate(seed, {"127.0.0.1"});
    if (!c) {
      std::fprintf(stderr, "certificate: %s\n", c.error().full().c_str());
      return 1;
    }
    cert = *c;
    ca = c->cert_pem;
  }
  std::printf("relay_scale_bench: %d pairs, %d packets/s of %zu bytes each way per node, %s, %d s windows\n", o.pairs,
              o.rate, o.size, o.plain ? "plain TCP" : "TLS", o.seconds);
  std::printf("%7s %7s %9s %6s %7s %11s %9s %9s %9s %9s %8s %9s %10s %7s\n", "threads", "pairs", "Gbit/s", "CPUs",
              "waited", "CPUs/Gbit/s", "1p p50", "1p p99", "p50 us", "p99 us", "p99/1p", "slow/med", "node CPUs",
              "waited");
  bool all_held = true;
  auto pin = [](const std::optional<zavc::bench::CpuSet>& c) {
    if (c && !zavc::bench::pin_this_thread(*c)) {
      std::fprintf(stderr, "CPU set refused\n");
      std::exit(2);
    }
  };
  for (int threads : o.threads) {
    // Runtimes' threads start with the set of the thread that makes them.
    pin(o.relay_cpus);
    // One loop driven by every relay thread, as in the server; or with
    // --pair-loops a loop per thread with a listener of its own, both nodes
    // of a pair on the same one: how the relay fares when no packet crosses
    // to another thread.
    std::vector<std::unique_ptr<zavc::core::Runtime>> relay_rts;
    for (int i = 0; i < (o.pair_loops ? threads : 1); ++i)
      relay_rts.push_back(std::make_unique<zavc::core::Runtime>(o.pair_loops ? 1 : threads, "zavc-relay"));
    // Loopback nodes share one address: the caps per address and network
    // are the whole relay's here.
    RelayServerConfig sc;
    sc.max_clients = static_cast<std::size_t>(4 * o.pairs + 64);
    sc.max_per_address = sc.max_per_network = sc.max_clients;
    auto server = RelayServer::make(sc);
    std::vector<std::unique_ptr<RelayListener>> listeners;
    std::vector<asio::ip::tcp::endpoint> at;
    for (auto& rt : relay_rts) {
      RelayListenerConfig lc;
      lc.tls = cert;
      lc.max_opening_per_source = lc.max_opening_per_network = lc.max_opening = 4096;
      auto listener = RelayListener::start(rt->executor(), std::move(lc), server);
      if (!listener) {
        std::fprintf(stderr, "relay: %s\n", listener.error().full().c_str());
        return 1;
      }
      at.push_back((*listener)->local_endpoint());
      listeners.push_back(std::move(*listener));
    }
    pin(o.client_cpus);
    const int node_threads = o.client_cpus
                                 ? o.client_cpus->count
                                 : std::max(4, std::min(8, static_cast<int>(std::thread::hardware_concurrency()) / 2));
    zavc::core::Runtime clients(node_threads, "bench-node");
    auto one = run_pairs(clients, at, o, ca, 1);
    auto many = run_pairs(clients, at, o, ca, o.pairs);
    if (!one || !many) {
      std::printf("%7d %7d   nodes did not all log in (%d pairs held)\n", threads, o.pairs, many ? many->held : 0);
      all_held = false;
    } else {
      std::printf("%7d %7d %9.3f %6.2f %7.2f %11.2f %9.0f %9.0f %9.0f %9.0f %8.2f %9.2f %10.2f %7.2f\n", threads,
                  many->held, many->gbit, many->cpus, many->waiting, many->gbit > 0 ? many->cpus / many->gbit : 0.0,
                  one->p50_us, one->p99_us, many->p50_us, many->p99_us, many->p99_us / std::max(1.0, one->p99_us),
                  many->slowest_ratio, many->node_cpus, many->node_waiting);
      if (many->slowest_ratio < 0.5) all_held = false;
    }
    std::fflush(stdout);
    auto st = server->stats();
    if (st.dropped > 0)
      std::printf("        relay dropped %llu packets\n", static_cast<unsigned long long>(st.dropped));
    for (auto& l : listeners) l->stop();
    server->close_all();
    // A link's socket belongs to its loop: every link ends before any loop stops.
    for (auto until = Clock::now() + 10s; server->stats().links > 0 && Clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    clients.shutdown();
    for (auto& rt : relay_rts) rt->shutdown();
  }
  std::printf("%s\n", all_held ? "every pair held, none starved (slowest >= 0.5x median)"
                               : "some pairs were not held or were starved");
  return all_held ? 0 : 1;
}
