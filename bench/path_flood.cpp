// A replayed path message, flooded at a relayed host on loopback: what it
// costs the host (CPU seconds of its threads, resident memory) and what it
// sends back toward the address the flood comes from (bytes out per byte in),
// at a low and a high rate. The viewer is told a direct address of the host
// that is the flooder's socket, so its first ping lands there, sealed for the
// host's connection: the flooder sends that ping again and again, from an
// address of its own, as a third party that saw one would.
// Usage: bench_path_flood [seconds] [rates...]   (default 10 s at 500 and 100000 pings a second)
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "zavc/p2p/testing/loopback.hpp"

using namespace std::chrono_literals;
using zavc::core::Task;
using namespace zavc::p2p;
using Clock = std::chrono::steady_clock;

namespace {

const std::string k_alpn = "zavc/bench/1";
const char* const k_host_threads = "zavc-host";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// CPU seconds of this process's threads named `name`.
double thread_cpu(const std::string& name) {
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream stat(t.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the name in parentheses: state is the 3rd, utime the 14th.
    auto rest = line.substr(line.rfind(')') + 2);
    std::vector<std::string> f;
    std::size_t at = 0;
    while (at < rest.size()) {
      auto sp = rest.find(' ', at);
      f.push_back(rest.substr(at, sp - at));
      if (sp == std::string::npos) break;
      at = sp + 1;
    }
    if (f.size() > 12) total += (std::stod(f[11]) + std::stod(f[12])) / tick;
  }
  return total;
}

double rss_mb() {
  std::ifstream s("/proc/self/status");
  std::string line;
  while (std::getline(s, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// The flooder's socket: it is where the viewer's first ping lands, and the
// address the flood comes from.
class Flooder {
 public:
  Flooder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000001);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("flooder: bind");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Flooder() { ::close(fd_); }
  UdpAddr addr() const { return UdpAddr(asio::ip::make_address("127.0.0.1"), port_); }

  // The first datagram that comes: the viewer's ping.
  std::vector<std::uint8_t> catch_one(std::chrono::seconds limit) {
    std::vector<std::uint8_t> buf(2048);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count() * 1000)) <= 0) return {};
    auto n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

  struct Result {
    std::uint64_t sent = 0, bytes_in = 0, bytes_back = 0;
  };
  // Sends `msg` to `to` at `rate` a second for `d`, counting what comes back.
  Result flood(const std::vector<std::uint8_t>& msg, std::uint16_t to, double rate, Clock::duration d) {
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(to);
    dst.sin_addr.s_addr = htonl(0x7f000001);
    Result r;
    std::vector<std::uint8_t> buf(2048);
    const auto start = Clock::now();
    std::vector<mmsghdr> hdrs(64);
    std::vector<iovec> iov(64);
    for (std::size_t i = 0; i < hdrs.size(); ++i) {
      iov[i] = {const_cast<std::uint8_t*>(msg.data()), msg.size()};
      hdrs[i] = {};
      hdrs[i].msg_hdr.msg_name = &dst;
      hdrs[i].msg_hdr.msg_namelen = sizeof dst;
      hdrs[i].msg_hdr.msg_iov = &iov[i];
      hdrs[i].msg_hdr.msg_iovlen = 1;
    }
    for (auto now = start; now - start < d; now = Clock::now()) {
      const double due = std::chrono::duration<double>(now - start).count() * rate;
      while (static_cast<double>(r.sent) < due) {
        const auto n = std::min<std::uint64_t>(hdrs.size(), static_cast<std::uint64_t>(due) - r.sent + 1);
        const int got = ::sendmmsg(fd_, hdrs.data(), static_cast<unsigned>(n), 0);
        if (got <= 0) break;
        r.sent += static_cast<std::uint64_t>(got);
      }
      for (;;) {
        auto n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        r.bytes_back += static_cast<std::uint64_t>(n);
      }
      std::this_thread::sleep_for(200us);
    }
    r.bytes_in = r.sent * msg.size();
    return r;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

Task<zavc::Result<Connection>> accept_one(Endpoint ep) { co_return co_await zavc::p2p::testing::accept_one(ep); }

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atof(argv[i]));
  if (rates.empty()) rates = {500, 100000};

  zavc::core::Runtime relay_rt(1, "zavc-relay");
  auto server = RelayServer::make();
  auto listener = RelayListener::start(relay_rt.executor(), {}, server);
  if (!listener) die("relay: " + listener.error().full());
  const std::string url = (*listener)->url();

  // The host runs on threads of its own, four as in the program, so their
  // CPU time is the host's alone.
  zavc::core::Runtime host_rt(4, k_host_threads);
  zavc::core::Runtime viewer_rt(2, "zavc-viewer");
  auto hc = zavc::p2p::testing::loopback_config({k_alpn});
  hc.relay_url = url;
  auto vc = zavc::p2p::testing::loopback_config({});
  vc.relay_url = url;
  vc.switches = std::make_shared<PathSwitches>();
  auto host = Endpoint::bind(host_rt.executor(), hc);
  auto viewer = Endpoint::bind(viewer_rt.executor(), vc);
  if (!host || !viewer) die("endpoint");
  if (!zavc::core::block_on(host_rt.executor(), host->wait_relay_online(5s)) ||
      !zavc::core::block_on(viewer_rt.executor(), viewer->wait_relay_online(5s))) {
    die("relay not online");
  }

  Flooder flooder;
  auto accepted = std::make_shared<std::optional<zavc::Result<Connection>>>();
  zavc::core::spawn(host_rt.executor(), [](Endpoint h, decltype(accepted) out) -> Task<void> {
    *out = co_await accept_one(h);
  }(*host, accepted));
  // Through the relay, as the route's first attempt, with the flooder's
  // socket for the host's direct address.
  EndpointAddr to{host->key(), url, {flooder.addr()}};
  auto conn = zavc::core::block_on(viewer_rt.executor(), viewer->connect(to, k_alpn, 5s, ConnectPolicy::RelayOnly));
  if (!conn) die("connect: " + conn.error().full());
  auto ping = flooder.catch_one(5s);
  if (ping.empty()) die("no ping reached the flooder");
  // From here on the viewer neither sends nor takes anything direct: the
  // session stays on the relay, as behind a NAT that never opens.
  vc.switches->block_direct = true;
  for (int i = 0; i < 500 && !accepted->has_value(); ++i) std::this_thread::sleep_for(10ms);
  if (!accepted->has_value() || !**accepted) die("the host did not accept");

  std::printf("a %zu-byte ping replayed at the host for %d s (loopback, host on 4 threads)\n", ping.size(), seconds);
  std::printf("%10s %12s %10s %12s %10s %10s %8s\n", "rate/s", "sent/s", "host CPU-s", "bytes back", "out/in", "RSS MB",
              "path");
  for (double rate : rates) {
    const double cpu0 = thread_cpu(k_host_threads);
    const double rss0 = rss_mb();
    auto r = flooder.flood(ping, *host->port_v4(), rate, std::chrono::seconds(seconds));
    const double cpu = thread_cpu(k_host_threads) - cpu0;
    const double rss = rss_mb();
    const auto stats = (**accepted)->path_stats();
    std::printf("%10.0f %12.0f %10.2f %12llu %10.4f %5.0f→%-4.0f %8s\n", rate, static_cast<double>(r.sent) / seconds,
                cpu, static_cast<unsigned long long>(r.bytes_back),
                r.bytes_in ? static_cast<double>(r.bytes_back) / static_cast<double>(r.bytes_in) : 0.0, rss0, rss,
                stats.kind == PathKind::Relay ? "relay" : "direct");
  }
  conn->close(0, {});
  host->close();
  viewer->close();
  viewer_rt.shutdown();
  host_rt.shutdown();
  (*listener)->stop();
  relay_rt.shutdown();
  return 0;
}
