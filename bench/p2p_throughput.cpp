// Loopback throughput of the QUIC endpoint. One run reports: one QUIC stream,
// raw UDP datagrams of the QUIC packet size sent as fast as the socket takes
// them (the practical limit of a user-space UDP transport), a plain TCP copy,
// and the handshake time. Usage: p2p_throughput [megabytes]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"

using namespace std::chrono_literals;
using zavc::core::Task;
using namespace zavc::p2p;
using Clock = std::chrono::steady_clock;

namespace {

// Listed by the server's endpoint and named by the client in connect(); the two must agree.
const std::string k_alpn = "zavc/bench/1";

EndpointConfig config(std::vector<std::string> alpns) {
  EndpointConfig c;
  c.secret = generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

// Decimal megabits: 1,250,000 bytes in 10 ms are 10,000,000 bits, so 1,000 Mbit/s.
double mbps(std::size_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) * 8 / std::chrono::duration<double>(d).count() / 1e6;
}

// The packet size is more than a printed figure: main passes it to udp_run() so that both
// transports send datagrams of the same size.
struct QuicResult {
  double mbit = 0;
  std::size_t packet = 0;
  double handshake_ms = 0;
};

// Serves one connection with one one-way stream and returns the bytes it read. It stays until the
// client closes, so the connection isn't dropped while the client still waits for its data to be
// flushed.
Task<std::size_t> sink(Endpoint server) {
  auto in = co_await server.accept();
  auto c = co_await in->handshake();
  auto s = co_await c->accept_uni();
  std::vector<std::uint8_t> buf(1 << 20);
  std::size_t total = 0;
  for (;;) {
    auto n = co_await s->read_some(buf);
    if (!n || *n == 0) break;
    total += *n;
  }
  co_await c->closed();
  co_return total;
}

Task<QuicResult> quic_run(Endpoint server, Endpoint client, std::size_t bytes) {
  auto ex = co_await asio::this_coro::executor;
  EndpointAddr to{server.key(), std::nullopt, {server.local_addresses().at(0)}};
  // Handshake time: the median of 30 fresh connections.
  std::vector<double> times;
  for (int i = 0; i < 30; ++i) {
    // The span covers both sides: the && completes when the client has connected and the server's
    // handshake has returned.
    auto t0 = Clock::now();
    using namespace asio::experimental::awaitable_operators;
    auto accept_one = [](Endpoint s) -> Task<bool> {
      auto in = co_await s.accept();
      auto c = co_await in->handshake();
      co_return c.has_value();
    };
    auto [ok, c] = co_await (accept_one(server) && client.connect(to, k_alpn, 5s));
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (c) c->close(0, {});
  }
  std::sort(times.begin(), times.end());
  QuicResult r;
  // With 30 sorted times this is index 15, the upper of the two middle ones.
  r.handshake_ms = times[times.size() / 2];

  // Zero means the sink is still running, so the task stores its total plus one; even an empty
  // transfer then gives 1 and ends the wait below.
  auto done = std::make_shared<std::atomic<std::size_t>>(0);
  // The lambda takes its values as parameters, not captures: parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda.
  zavc::core::spawn(ex, [](Endpoint s, std::shared_ptr<std::atomic<std::size_t>> done) -> Task<void> {
    *done = co_await sink(s) + 1;
  }(server, done));
  auto conn = co_await client.connect(to, k_alpn, 5s);
  auto s = co_await conn->open_uni();
  std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
  auto t0 = Clock::now();
  // Sends whole 1 MiB chunks, which matches the target exactly because main passes a multiple of 1
  // MiB.
  for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) (void)co_await s->write_all(chunk);
  (void)s->finish();
  (void)co_await s->flushed();
  // Taken before the close and the polling below, so neither counts towards the rate.
  auto elapsed = Clock::now() - t0;
  r.packet = conn->path_stats().max_udp_payload;
  conn->close(0, {});
  asio::steady_timer t(ex);
  // Waiting on a timer gives the thread back to the runtime between checks, so the sink can
  // finish.
  while (*done == 0) {
    t.expires_after(1ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  // Takes off the one added above. The rate rests on what the server read, not on what was asked
  // for.
  r.mbit = mbps(*done - 1, elapsed);
  co_return r;
}

// Binds fd to a free loopback port and returns the address.
sockaddr_in bind_loopback(int fd) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks one; getsockname then fills in the
  // real number for the sender.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t al = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al);
  return a;
}

// Raw UDP: one thread sends packets with sendmmsg as fast as the socket
// takes them, another receives with recvmmsg; the rate is what arrives.
double udp_run(std::size_t packet, std::size_t bytes, double* loss) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
  int big = 8 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
  setsockopt(tx, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big);
  sockaddr_in a = bind_loopback(rx);
  // UDP has no end of stream, so 200 ms of silence is what ends the reader.
  timeval tv{0, 200000};
  setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Whole packets only: 1 MiB in 1,200-byte packets gives 873, and the loss is reckoned against
  // these 873, not against the full MiB.
  std::size_t count = bytes / packet;
  std::atomic<std::size_t> received{0};
  // Written by the reader and read here after the join, which orders the two, so it needs no
  // atomic.
  Clock::time_point last;
  std::thread reader([&] {
    constexpr int k = 64;
    std::vector<std::uint8_t> buf(k * 2048);
    mmsghdr m[k];
    iovec iov[k];
    for (;;) {
      // The headers are rebuilt before each call because recvmmsg writes its results into them.
      for (int i = 0; i < k; ++i) {
        iov[i] = {buf.data() + i * 2048, 2048};
        m[i] = {};
        m[i].msg_hdr.msg_iov = &iov[i];
        m[i].msg_hdr.msg_iovlen = 1;
      }
      // Blocks for the first packet, then takes whatever else is ready, up to 64, without waiting
      // to fill the batch.
      int n = recvmmsg(rx, m, k, MSG_WAITFORONE, nullptr);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) received += m[i].msg_len;
      // Stamped per batch, so the closing 200 ms of silence stays out of the rate.
      last = Clock::now();
    }
  });
  std::vector<std::uint8_t> pkt(packet, 0x5a);
  constexpr int k = 64;
  mmsghdr m[k];
  iovec iov[k];
  for (int i = 0; i < k; ++i) {
    // All 64 entries share one payload, which works because sending only reads it.
    iov[i] = {pkt.data(), packet};
    m[i] = {};
    m[i].msg_hdr.msg_name = &a;
    m[i].msg_hdr.msg_namelen = sizeof a;
    m[i].msg_hdr.msg_iov = &iov[i];
    m[i].msg_hdr.msg_iovlen = 1;
  }
  auto t0 = Clock::now();
  for (std::size_t sent = 0; sent < count;) {
    // The last batch is cut to what remains: 100 packets go as 64 and 36. The call may take fewer
    // than offered, so the count moves on by its result.
    int n = sendmmsg(tx, m, static_cast<unsigned>(std::min<std::size_t>(k, count - sent)), 0);
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  reader.join();
  close(rx);
  close(tx);
  *loss = 1.0 - static_cast<double>(received) / static_cast<double>(count * packet);
  return mbps(received, last - t0);
}

double tcp_run(std::size_t bytes) {
  int lst = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = bind_loopback(lst);
  listen(lst, 1);
  int cli = socket(AF_INET, SOCK_STREAM, 0);
  std::size_t got = 0;
  Clock::time_point end;
  std::thread reader([&] {
    int s = accept(lst, nullptr, nullptr);
    std::vector<char> buf(1 << 20);
    for (;;) {
      auto n = read(s, buf.data(), buf.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    end = Clock::now();
    close(s);
  });
  // The listening queue completes the connection even before the reader calls accept, and the
  // clock starts after it.
  connect(cli, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<char> chunk(1 << 20, 0x5a);
  auto t0 = Clock::now();
  for (std::size_t sent = 0; sent < bytes;) {
    auto n = write(cli, chunk.data(), chunk.size());
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Closing the sending end lets the reader see the end of the stream; joining before this would
  // wait forever.
  close(cli);
  reader.join();
  close(lst);
  // Uses the bytes received, since the last write may carry the total past the requested size.
  return mbps(got, end - t0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  std::size_t bytes = mb << 20;
  QuicResult q;
  {
    zavc::core::Runtime rt(2);
    auto server = *Endpoint::bind(rt.executor(), config({k_alpn}));
    auto client = *Endpoint::bind(rt.executor(), config({}));
    q = zavc::core::block_on(rt.executor(), quic_run(server, client, bytes));
    // The QUIC runtime is shut down before the raw tests, so its threads don't compete with them
    // for the processor.
    rt.shutdown();
  }
  double loss = 0;
  // Must follow the QUIC run, which supplies the datagram size.
  double udp = udp_run(q.packet, bytes, &loss);
  double tcp = tcp_run(bytes);
  std::printf("p2p loopback, %zu MiB each\n", mb);
  std::printf("  QUIC stream        %8.0f Mbit/s  (packets up to %zu bytes)\n", q.mbit, q.packet);
  std::printf("  raw UDP datagrams  %8.0f Mbit/s  (%zu-byte datagrams, %.1f%% lost at the receiver)\n", udp, q.packet,
              loss * 100);
  std::printf("  TCP copy           %8.0f Mbit/s\n", tcp);
  std::printf("  handshake          %8.2f ms (median of 30)\n", q.handshake_ms);
  std::printf("  QUIC / raw UDP     %8.2f   (target >= 0.50)\n", q.mbit / udp);
  std::printf("  QUIC / TCP         %8.2f\n", q.mbit / tcp);
  return 0;
}
