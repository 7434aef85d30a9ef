// The rendezvous service on loopback. Clients register, then resolve an ID
// as fast as they are answered (resolves per second, and per server
// thread); then one well-behaved client's answer times (p50, p99), alone
// and while another connection floods requests and reads none of the
// replies, in alternating rounds. Each server thread count of the list runs
// in turn, with a table of them all at the end.
// Usage: rdv_bench [--server-cpus 11-14] [--client-cpus 7-10] [--window 4]
//                  [server threads, e.g. 1,2,4,8] [clients] [seconds] [client threads]
// With CPU sets the server's threads and the clients' run apart, so the
// clients' work does not count against the server. --window: requests each
// throughput client keeps in flight; with few, the answers' round trip
// rather than the server bounds the rate.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "cpu_sets.hpp"
#include "thread_times.hpp"
#include "rdv/rdv_service.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/pow.hpp"

using namespace std::chrono_literals;
using namespace zavc;
using core::Task;
using Clock = std::chrono::steady_clock;

using zavc::bench::CpuSet;
using zavc::bench::parse_cpus;
using zavc::bench::parse_list;
using zavc::bench::pin_this_thread;
using zavc::bench::ThreadTimes;

namespace {

constexpr std::string_view k_alpn = server::rdv::k_alpn;
// Requests a throughput client keeps in flight, by default.
constexpr int k_window = 4;

p2p::EndpointConfig loopback(std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

// One client: its endpoint, connection and the request stream.
struct Client {
  p2p::Endpoint ep;
  p2p::Connection conn;
  std::shared_ptr<p2p::SendStream> send;
  std::shared_ptr<p2p::RecvStream> recv;
  std::uint32_t id = 0;
  std::uint32_t next_request = 1;

  Task<bool> write(proto::RdvClientMsg m) {
    m.set_request_id(next_request++);
    auto f = proto::framing::frame(m, proto::framing::k_limit);
    co_return f&& co_await send->write_all(*f);
  }
  Task<std::optional<proto::RdvServerMsg>> read() {
    auto m = co_await proto::framing::read_msg<proto::RdvServerMsg>(*recv, proto::framing::k_limit);
    if (!m || !*m) co_return std::nullopt;
    co_return std::move(**m);
  }
};

proto::RdvClientMsg resolve_of(std::uint32_t id) {
  proto::RdvClientMsg m;
  m.mutable_resolve()->set_device_id(id);
  return m;
}

// Connects, says hello and, when asked, registers (the difficulty is 0).
// A client that reads nothing keeps the small windows it started with: its
// transport takes no more replies than those.
Task<std::optional<Client>> open_client(core::Executor ex, p2p::EndpointAddr server, bool registered,
                                        bool reads = true) {
  auto cfg = loopback({});
  if (!reads) {
    cfg.transport.stream_window = 64u << 10;
    cfg.transport.connection_window = 128u << 10;
  }
  auto ep = p2p::Endpoint::bind(ex, cfg);
  if (!ep) co_return std::nullopt;
  Client c;
  c.ep = *ep;
  auto conn = co_await c.ep.connect(server, std::string(k_alpn), 10s);
  if (!conn) co_return std::nullopt;
  c.conn = *conn;
  auto bi = co_await c.conn.open_bi();
  if (!bi) co_return std::nullopt;
  c.send = std::make_shared<p2p::SendStream>(std::move(bi->send));
  c.recv = std::make_shared<p2p::RecvStream>(std::move(bi->recv));
  if (!registered) co_return c;
  proto::RdvClientMsg hello;
  hello.mutable_hello();
  if (!co_await c.write(hello)) co_return std::nullopt;
  auto h = co_await c.read();
  if (!h || !h->has_hello()) co_return std::nullopt;
  const std::string& ch = h->hello().pow_challenge();
  std::vector<std::uint8_t> challenge(ch.begin(), ch.end());
  auto nonce = sign::solve_pow(challenge, std::span<const std::uint8_t, 32>(c.ep.key()), 0);
  proto::RdvClientMsg reg;
  reg.mutable_register_()->set_pow_nonce(nonce.value_or(0));
  if (!co_await c.write(reg)) co_return std::nullopt;
  auto r = co_await c.read();
  if (!r || !r->has_registered()) co_return std::nullopt;
  proto::IdBinding b;
  if (!b.ParseFromString(r->registered().binding().payload())) co_return std::nullopt;
  c.id = b.device_id();
  co_return c;
}

// Resolves `target` with `window` requests in flight until `until`; the
// number answered.
Task<std::uint64_t> resolve_loop(std::shared_ptr<Client> c, std::uint32_t target, Clock::time_point until, int window) {
  std::uint64_t answered = 0;
  int in_flight = 0;
  for (; in_flight < window; ++in_flight) {
    if (!co_await c->write(resolve_of(target))) co_return answered;
  }
  while (in_flight > 0) {
    auto r = co_await c->read();
    if (!r) break;
    --in_flight;
    if (r->has_resolved()) ++answered;
    if (Clock::now() < until) {
      if (!co_await c->write(resolve_of(target))) break;
      ++in_flight;
    }
  }
  co_return answered;
}

// One request at a time, a few milliseconds apart; each answer's time in µs.
Task<std::vector<double>> probe(std::shared_ptr<Client> c, std::uint32_t target, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    if (!co_await c->write(resolve_of(target))) break;
    auto r = co_await c->read();
    if (!r || !r->has_resolved()) break;
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    co_await core::system_clock().sleep(2ms);
  }
  co_return times;
}

// Writes batches of requests until the connection is closed; reads nothing.
Task<void> flood(std::shared_ptr<Client> c, std::uint32_t target, std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  std::vector<std::uint8_t> batch;
  for (int i = 0; i < 1000; ++i) {
    auto m = resolve_of(target);
    m.set_request_id(static_cast<std::uint32_t>(i + 1));
    auto f = proto::framing::frame(m, proto::framing::k_limit);
    batch.insert(batch.end(), f->begin(), f->end());
  }
  while (co_await c->send->write_all(batch)) *sent += 1000;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

ThreadTimes server_thread_times() { return zavc::bench::thread_times("rdv-server"); }

template <class T>
T run(core::Runtime& rt, Task<T> t) {
  return core::block_on(rt.executor(), std::move(t));
}

struct Figures {
  int threads = 0;
  double per_second = 0;
  double alone_p99 = 0, beside_p99 = 0;
};

struct Setup {
  std::optional<CpuSet> server_cpus, client_cpus;
  int window = k_window;
};

std::optional<Figures> run_threads(int threads, int clients, int seconds, int client_threads, const Setup& setup) {
  // Workers inherit the affinity of the thread that starts them.
  pin_this_thread(setup.server_cpus);
  // Above one thread, the server's way: an event loop per thread, each with
  // its socket and the connections that socket takes.
  std::vector<std::unique_ptr<core::Runtime>> server_loops;
  for (int i = 0; threads > 1 && i < threads; ++i)
    server_loops.push_back(std::make_unique<core::Runtime>(1, "rdv-server"));
  core::Runtime server_rt(threads > 1 ? 1 : threads, "rdv-server");
  pin_this_thread(setup.client_cpus);
  core::Runtime client_rt(client_threads, "rdv-client");
  server::rdv::Config config;
  auto service = server::rdv::RdvService::open(config);
  if (!service) {
    std::fprintf(stderr, "rdv_bench: %s\n", service.error().full().c_str());
    return std::nullopt;
  }
  auto cfg = loopback({std::string(k_alpn)});
  cfg.secret.seed = config.server_seed;
  server::rdv::limit_transport(cfg);
  for (auto& loop : server_loops) cfg.receive_loops.push_back(loop->executor());
  auto server_ep = p2p::Endpoint::bind(server_rt.executor(), cfg);
  if (!server_ep) {
    std::fprintf(stderr, "rdv_bench: %s\n", server_ep.error().full().c_str());
    return std::nullopt;
  }
  core::TaskGroup serving;
  serving.spawn(server_rt.executor(), server::rdv::serve(*server_ep, *service));
  p2p::EndpointAddr to{server_ep->key(), std::nullopt, {server_ep->bound_sockets().at(0)}};

  // Every client registers; they all resolve the first one's ID.
  std::vector<std::shared_ptr<Client>> all;
  for (int i = 0; i < clients + 2; ++i) {
    auto c = run(client_rt, open_client(client_rt.executor(), to, true));
    if (!c) {
      std::fprintf(stderr, "rdv_bench: client %d did not register\n", i);
      return std::nullopt;
    }
    all.push_back(std::make_shared<Client>(std::move(*c)));
  }
  const std::uint32_t target = all.front()->id;

  // Throughput.
  const std::uint64_t signed_before = (*service)->bindings_signed();
  const ThreadTimes before = server_thread_times();
  const ThreadTimes clients_before = zavc::bench::thread_times("rdv-client");
  auto t0 = Clock::now();
  auto until = t0 + std::chrono::seconds(seconds);
  std::vector<std::future<std::uint64_t>> loops;
  for (int i = 0; i < clients; ++i)
    loops.push_back(core::spawn_future(client_rt.executor(), resolve_loop(all[i], target, until, setup.window)));
  std::uint64_t resolves = 0;
  for (auto& f : loops) resolves += f.get();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  const double per_second = static_cast<double>(resolves) / took;
  const ThreadTimes after = server_thread_times();
  const ThreadTimes clients_after = zavc::bench::thread_times("rdv-client");
  const std::uint64_t signatures = (*service)->bindings_signed() - signed_before;
  const double cpu = after.running - before.running;
  const double waited = after.waiting - before.waiting;

  // Answer times of a well-behaved client, alone and beside a flood, in
  // alternating rounds, so that a busy machine's drift weighs on both
  // alike. Each round's flooder is a new connection.
  auto well = all[static_cast<std::size_t>(clients)];
  // 2,000 answers each: the p99 is the 20th slowest, steady from run to run
  // (with 400 it was the 4th, and one run's ratio could differ by 2x).
  const int rounds = 8, probes = 250;
  std::vector<double> alone, beside;
  std::uint64_t flooded = 0;
  std::size_t queued = 0;
  for (int round = 0; round < rounds; ++round) {
    auto a = run(client_rt, probe(well, target, probes));
    alone.insert(alone.end(), a.begin(), a.end());
    auto flooder = run(client_rt, open_client(client_rt.executor(), to, false, false));
    if (!flooder) {
      std::fprintf(stderr, "rdv_bench: the flooding client did not connect\n");
      return std::nullopt;
    }
    auto flooding = std::make_shared<Client>(std::move(*flooder));
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    core::spawn(client_rt.executor(), flood(flooding, target, sent));
    auto b = run(client_rt, probe(well, target, probes));
    beside.insert(beside.end(), b.begin(), b.end());
    queued = std::max(queued, (*service)->queued_bytes());
    flooded += sent->load();
    flooding->conn.close(0, {});
    run(client_rt, flooding->ep.close_and_wait());
  }

  std::printf("rdv_bench: %d server thread(s), %d clients on %d client threads, %d requests in flight each, %d s\n",
              threads, clients, client_threads, setup.window, seconds);
  std::printf("  resolves: %.0f/s, %.0f/s per server thread; %.0f per CPU-second of the server's threads\n", per_second,
              per_second / threads, cpu > 0 ? static_cast<double>(resolves) / cpu : 0.0);
  std::printf("  bindings signed: %llu for %llu resolves of one ID (a binding is signed once a second)\n",
              static_cast<unsigned long long>(signatures), static_cast<unsigned long long>(resolves));
  std::printf(
      "  server threads: %.2f CPUs busy on average, %.2f more runnable but waiting for a CPU, "
      "%.2f asleep (idle or blocked)\n",
      cpu / took, waited / took,
      std::max(0.0, static_cast<double>(server_loops.empty() ? threads : threads + 1) - (cpu + waited) / took));
  std::printf("  client threads: %.2f of %d CPUs busy, %.2f more waiting for a CPU\n",
              (clients_after.running - clients_before.running) / took, client_threads,
              (clients_after.waiting - clients_before.waiting) / took);
  std::printf("  well-behaved client alone:         p50 %.0f us, p99 %.0f us (%zu answers)\n", percentile(alone, 0.5),
              percentile(alone, 0.99), alone.size());
  std::printf(
      "  beside a client that never reads:  p50 %.0f us, p99 %.0f us (%zu answers; %d flooders wrote %llu "
      "requests, at most %zu bytes queued)\n",
      percentile(beside, 0.5), percentile(beside, 0.99), beside.size(), rounds,
      static_cast<unsigned long long>(flooded), queued);
  std::printf("  p99 with the flood / alone: %.2f\n",
              percentile(beside, 0.99) / std::max(1.0, percentile(alone, 0.99)));
  std::fflush(stdout);
  Figures f{threads, per_second, percentile(alone, 0.99), percentile(beside, 0.99)};

  for (auto& c : all) run(client_rt, c->ep.close_and_wait());
  run(server_rt, server_ep->close_and_wait());
  serving.cancel();
  (void)serving.wait_blocking(5s);
  all.clear();
  *server_ep = p2p::Endpoint();
  for (auto& loop : server_loops) loop->flush();
  server_loops.clear();
  server_rt.shutdown();
  client_rt.shutdown();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    const bool server = std::strcmp(argv[i], "--server-cpus") == 0;
    if (server || std::strcmp(argv[i], "--client-cpus") == 0) {
      const char* flag = argv[i];
      auto set = i + 1 < argc ? parse_cpus(argv[++i]) : std::nullopt;
      if (!set) {
        std::fprintf(stderr, "rdv_bench: %s wants a CPU list such as 7-10\n", flag);
        return 2;
      }
      (server ? setup.server_cpus : setup.client_cpus) = std::move(set);
    } else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
      setup.window = std::max(1, std::atoi(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : nullptr; };
  const std::vector<int> threads = arg(0) ? parse_list(arg(0)) : std::vector<int>{1};
  const int clients = arg(1) ? std::max(1, std::atoi(arg(1))) : 16;
  const int seconds = arg(2) ? std::max(1, std::atoi(arg(2))) : 5;
  const int client_threads = arg(3) ? std::max(1, std::atoi(arg(3))) : 4;
  if (!pin_this_thread(setup.server_cpus) || !pin_this_thread(setup.client_cpus)) {
    std::fprintf(stderr, "rdv_bench: cannot pin threads to the CPUs given\n");
    return 2;
  }
  // As the server program sets it.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::vector<Figures> all;
  for (int t : threads) {
    auto f = run_threads(t, clients, seconds, client_threads, setup);
    if (!f) return 1;
    all.push_back(*f);
  }
  if (all.size() < 2) return 0;
  std::printf("\n%8s %12s %10s %12s %12s %10s\n", "threads", "resolves/s", "x 1st", "p99 alone", "p99 flood",
              "flood/alone");
  for (auto& f : all) {
    std::printf("%8d %12.0f %10.2f %10.0f us %10.0f us %10.2f\n", f.threads, f.per_second,
                f.per_second / all.front().per_second, f.alone_p99, f.beside_p99,
                f.beside_p99 / std::max(1.0, f.alone_p99));
  }
  return 0;
}
