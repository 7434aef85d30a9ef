// Relay path against the direct path in one run: bulk throughput and the
// round-trip time of small echoed messages. Prints the figures.
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cstdio>

#include "loopback_support.hpp"
#include "zavc/p2p/relay_server.hpp"

namespace zavc::p2p {
namespace {

using namespace testing;
using asio::experimental::awaitable_operators::operator&&;

struct Figures {
  double mb_per_s = 0;
  double rtt_ms = 0;  // median of the echoes
};

// Takes the streams in the order measure opens them: the one-way bulk stream is read to its end
// before the echo stream is accepted, so no echo can overtake the bulk data.
Task<Result<void>> echo_side(Endpoint ep) {
  auto conn = co_await accept_one(ep);
  if (!conn) co_return fail(conn.error());
  auto uni = co_await conn->accept_uni();
  if (!uni) co_return fail(uni.error());
  // The limit is 64 MiB and the test sends 20 MiB; raising n past the limit means raising this
  // too.
  auto got = co_await core::read_to_end(*uni, 64u << 20);
  if (!got) co_return fail(got.error());
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return fail(bi.error());
  std::uint8_t b[8];
  for (;;) {
    auto r = co_await core::read_exact_or_end(bi->recv, b);
    if (!r) co_return fail(r.error());
    if (!*r) break;
    CO_TRY(co_await bi->send.write_all(b));
  }
  CO_TRY(bi->send.finish());
  // Holds conn until measure closes it, which it does only after reading the end of the echo
  // stream.
  co_await conn->closed();
  co_return Result<void>{};
}

Task<Result<Figures>> measure(Endpoint ep, EndpointAddr to, ConnectPolicy policy, std::size_t bytes) {
  auto conn = co_await ep.connect(to, k_session, 5s, policy);
  if (!conn) co_return fail(conn.error());
  Figures f;
  auto data = pattern(bytes, 1);
  // Started after the connect and the filling of the buffer, so neither counts; opening the
  // streams and one echo do.
  auto t0 = std::chrono::steady_clock::now();
  auto uni = co_await conn->open_uni();
  if (!uni) co_return fail(uni.error());
  CO_TRY(co_await uni->write_all(data));
  CO_TRY(uni->finish());
  auto bi = co_await conn->open_bi();
  if (!bi) co_return fail(bi.error());
  std::uint8_t b[8] = {};
  // The first echo comes after the bulk data: it marks the end of the transfer.
  CO_TRY(co_await bi->send.write_all(b));
  CO_TRY(co_await core::read_exact(bi->recv, b));
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Decimal megabytes: 20 MiB is 20,971,520 bytes, so 0.1 s gives 209.7 MB/s.
  f.mb_per_s = bytes / 1e6 / secs;
  std::vector<double> rtts;
  // One message in flight at a time, so each sample is a full round trip with no queueing behind
  // earlier ones.
  for (int i = 0; i < 50; ++i) {
    auto s = std::chrono::steady_clock::now();
    CO_TRY(co_await bi->send.write_all(b));
    CO_TRY(co_await core::read_exact(bi->recv, b));
    rtts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count());
  }
  std::sort(rtts.begin(), rtts.end());
  // Of 50 sorted samples this takes index 25, the upper of the two middle ones; a few slow echoes
  // barely move it.
  f.rtt_ms = rtts[rtts.size() / 2];
  CO_TRY(bi->send.finish());
  auto end = co_await core::read_exact_or_end(bi->recv, b);
  if (!end) co_return fail(end.error());
  conn->close(0, "done");
  co_return f;
}

TEST_F(Loopback, RelayAgainstDirect) {
  auto server = RelayServer::make();
  auto listener = RelayListener::start(rt_.executor(), {}, server);
  ASSERT_TRUE(listener.has_value());
  auto with_relay = [&](std::vector<std::string> alpns) {
    auto c = loopback_config(std::move(alpns));
    c.relay_url = (*listener)->url();
    auto ep = Endpoint::bind(rt_.executor(), c);
    EXPECT_TRUE(ep.has_value());
    return *ep;
  };
  auto a = with_relay({k_session});
  // No protocols listed: b only connects, while a accepts k_session.
  auto b = with_relay({});
  ASSERT_TRUE(run(a.wait_relay_online(5s)));
  ASSERT_TRUE(run(b.wait_relay_online(5s)));
  const std::size_t n = 20u << 20;
  Figures fig[2];
  // The order matters: index 0 is printed as direct, index 1 as relay.
  ConnectPolicy policies[2] = {ConnectPolicy::AllPaths, ConnectPolicy::RelayOnly};
  for (int i = 0; i < 2; ++i) {
    // Both sides must run together, as each waits for the other; every round makes a new
    // connection between the same endpoints.
    auto [served, got] = run(echo_side(a) && measure(b, a.addr(), policies[i], n));
    ASSERT_TRUE(got.has_value()) << got.error().full();
    ASSERT_TRUE(served.has_value()) << served.error().full();
    fig[i] = *got;
  }
  std::printf("direct: %.1f MB/s, echo %.3f ms\n", fig[0].mb_per_s, fig[0].rtt_ms);
  std::printf("relay:  %.1f MB/s, echo %.3f ms\n", fig[1].mb_per_s, fig[1].rtt_ms);
  // For example, 50 against 200 MB/s prints 0.25, and echoes of 0.4 against 0.1 ms print 0.300 ms
  // (x4.00).
  std::printf("relay/direct throughput %.2f, added latency %.3f ms (x%.2f)\n", fig[1].mb_per_s / fig[0].mb_per_s,
              fig[1].rtt_ms - fig[0].rtt_ms, fig[1].rtt_ms / fig[0].rtt_ms);
  EXPECT_GT(fig[1].mb_per_s, 0);
}

}  // namespace
}  // namespace zavc::p2p
