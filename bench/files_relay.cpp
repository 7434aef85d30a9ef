// Sending one large file through the relay (direct path blocked) against
// the same transfer on the direct path, in alternating rounds on fresh
// connections; the medians are reported. The relay is reached over TLS and
// runs on a runtime of its own, as it would on a machine of its own.
// Usage: files_relay_bench [megabytes] [rounds] [folder]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "zavc/p2p/relay_server.hpp"

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
namespace fs = std::filesystem;
namespace p2p = zavc::p2p;
using zavc::core::Task;
using Clock = std::chrono::steady_clock;

namespace {

p2p::EndpointConfig config(std::vector<std::string> alpns, const std::string& url, const std::string& ca,
                           std::shared_ptr<p2p::PathSwitches> sw) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  c.relay_url = url;
  c.relay.extra_ca_pem = ca;
  c.switches = std::move(sw);
  return c;
}

double mb_per_s(std::uint64_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(d).count();
}

using zavc::p2p::testing::accept_one;

struct Pair {
  p2p::Connection a, b;
};

Task<Pair> connect(p2p::Endpoint server, p2p::Endpoint client, p2p::EndpointAddr to, p2p::PathKind want) {
  auto [s, c] = co_await (accept_one(server) && client.connect(to, "zavc/session/1", 5s));
  if (!s || !c) {
    std::fprintf(stderr, "no connection\n");
    std::exit(1);
  }
  if (c->path_stats().kind != want) {
    std::fprintf(stderr, "connected on the wrong path\n");
    std::exit(1);
  }
  co_return Pair{*c, *s};
}

// The file sent with send_file and saved by the viewer's item receiver.
Task<Clock::duration> file_transfer(Pair p, fs::path file, fs::path dest) {
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<std::atomic<bool>>(false);
  zavc::core::spawn(ex, zavc::viewer::accept_item_streams(
                            zavc::files::quic_item_link(p.b), [](zavc::wire::ViewerMsg) {},
                            [done](zavc::viewer::ItemEvent e) {
                              auto& r = std::get<zavc::viewer::ItemFileResult>(e);
                              if (!r.ok) std::fprintf(stderr, "not saved: %s\n", r.error.c_str());
                              *done = true;
                            },
                            dest));
  auto t0 = Clock::now();
  zavc::files::FileSendSink sink = [](zavc::files::FileSendEvent e) {
    if (auto* f = std::get_if<zavc::files::FileFailed>(&e)) std::fprintf(stderr, "send failed: %s\n", f->text.c_str());
  };
  co_await zavc::files::send_file(zavc::files::quic_item_link(p.a), file, 1, sink);
  asio::steady_timer t(ex);
  while (!*done) {
    t.expires_after(1ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  co_return Clock::now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  std::uint64_t bytes = mb << 20;
  fs::path dir = base / ("zavc-files-relay-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "received");
  fs::path file = dir / "source.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (std::uint64_t i = 0; i < mb; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }

  zavc::core::Runtime relay_rt(2, "zavc-relay");
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 7;
  auto cert = p2p::make_certificate(seed, {"127.0.0.1"});
  if (!cert) {
    std::fprintf(stderr, "certificate: %s\n", cert.error().full().c_str());
    return 1;
  }
  p2p::RelayListenerConfig lc;
  lc.tls = *cert;
  auto server = p2p::RelayServer::make();
  auto listener = p2p::RelayListener::start(relay_rt.executor(), std::move(lc), server);
  if (!listener) {
    std::fprintf(stderr, "relay: %s\n", listener.error().full().c_str());
    return 1;
  }
  const std::string url = (*listener)->url();

  std::vector<Clock::duration> direct_times, relay_times;
  std::vector<double> ratios;
  bool same = true;
  {
    zavc::core::Runtime rt(4);
    auto sw_a = std::make_shared<p2p::PathSwitches>(), sw_b = std::make_shared<p2p::PathSwitches>();
    auto a = *p2p::Endpoint::bind(rt.executor(), config({"zavc/session/1"}, url, cert->cert_pem, sw_a));
    auto b = *p2p::Endpoint::bind(rt.executor(), config({}, url, cert->cert_pem, sw_b));
    if (!zavc::core::block_on(rt.executor(), a.wait_relay_online(5s)) ||
        !zavc::core::block_on(rt.executor(), b.wait_relay_online(5s))) {
      std::fprintf(stderr, "relay not online\n");
      return 1;
    }
    p2p::EndpointAddr direct{a.key(), std::nullopt, a.local_addresses()};
    for (int round = 0; round < rounds; ++round) {
      Clock::duration t[2];
      for (int i = 0; i < 2; ++i) {
        const bool relayed = i == 1;
        sw_a->block_direct = relayed;
        sw_b->block_direct = relayed;
        auto p = zavc::core::block_on(rt.executor(), connect(a, b, relayed ? a.addr() : direct,
                                                             relayed ? p2p::PathKind::Relay : p2p::PathKind::Direct));
        t[i] = zavc::core::block_on(rt.executor(), file_transfer(p, file, dir / "received"));
        p.a.close(0, "");
        same = same && fs::file_size(dir / "received" / "source.bin") == bytes;
        fs::remove(dir / "received" / "source.bin");
      }
      std::printf("round %d: direct %6.0f MiB/s   relay %6.0f MiB/s\n", round + 1, mb_per_s(bytes, t[0]),
                  mb_per_s(bytes, t[1]));
      direct_times.push_back(t[0]);
      relay_times.push_back(t[1]);
      ratios.push_back(std::chrono::duration<double>(t[0]).count() / std::chrono::duration<double>(t[1]).count());
    }
    a.close();
    b.close();
    rt.shutdown();
  }
  (*listener)->stop();
  relay_rt.shutdown();
  fs::remove_all(dir);

  std::sort(direct_times.begin(), direct_times.end());
  std::sort(relay_times.begin(), relay_times.end());
  std::sort(ratios.begin(), ratios.end());
  std::printf("file transfer on loopback, %llu MiB, TLS relay, median of %d rounds\n",
              static_cast<unsigned long long>(mb), rounds);
  std::printf("  file, direct path          %8.0f MiB/s\n", mb_per_s(bytes, direct_times[rounds / 2]));
  std::printf("  file, through the relay    %8.0f MiB/s%s\n", mb_per_s(bytes, relay_times[rounds / 2]),
              same ? "" : "  (size differs!)");
  std::printf("  relay / direct             %8.2f   (target >= 0.70)\n", ratios[rounds / 2]);
  return same ? 0 : 1;
}
