// The endpoint over real UDP sockets on loopback: authentication, labels,
// streams, datagrams, close reasons, binding and many connections.
#include <gtest/gtest.h>

#include <random>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/error.hpp"
#include "loopback_support.hpp"

namespace zavc::p2p {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using core::Task;

// The client asks for the second of the server's two labels, so the check also shows that the
// label comes from the dialler's request and not from the order of the server's list.
TEST_F(Loopback, RightKeyConnectsAndBothSidesLearnTheOtherKey) {
  auto server = make({k_session, k_pair});
  auto client = make({});
  auto p = run(connect_pair(server, client, addr_of(server), k_pair));
  ASSERT_TRUE(p.client) << p.client.error().full();
  ASSERT_TRUE(p.server) << p.server.error().full();
  EXPECT_EQ(p.client->remote_key(), server.key());
  // The client's secret was generated in make() and passed to nobody, so the server can have
  // learned this key from the handshake alone.
  EXPECT_EQ(p.server->remote_key(), client.key());
  EXPECT_EQ(p.client->alpn(), k_pair);
  EXPECT_EQ(p.server->alpn(), k_pair);
  auto st = p.client->path_stats();
  EXPECT_TRUE(st.selected);
  EXPECT_EQ(st.kind, PathKind::Direct);
  EXPECT_EQ(st.remote.port(), *server.port_v4());
  EXPECT_GT(st.rtt.count(), 0);
}

// Dials without an accept on the other side, for cases where the attempt itself must fail. The
// arguments are taken by value so that the coroutine frame owns them across the wait.
Task<Result<Connection>> connect_only(Endpoint client, EndpointAddr to, std::string alpn) {
  co_return co_await client.connect(to, alpn, 5s);
}

TEST_F(Loopback, WrongKeyOrLabelFailsTheHandshake) {
  auto server = make({k_session});
  auto client = make({});
  struct Case {
    const char* name;
    bool wrong_key;
    std::string alpn;
    P2pError want;
  };
  for (const Case& c : {Case{"wrong key", true, k_session, P2pError::WrongKey},
                        Case{"label not served", false, k_pair, P2pError::AlpnRefused}}) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so the key replaced in the first does not carry over to the
    // second.
    auto to = addr_of(server);
    // The socket address stays right and just the expected key changes, so the packets do reach
    // the server and the failure is one of identity, not of reachability.
    if (c.wrong_key) to.key = public_key_of(generate_secret());
    auto r = run(connect_only(client, to, c.alpn));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(c.want)) << r.error().full();
  }
  // The server is still serving the right dialler afterwards.
  auto p = run(connect_pair(server, client, addr_of(server), k_session));
  EXPECT_TRUE(p.client) << p.client.error().full();
}

TEST_F(Loopback, ConnectToSilentAddressTimesOut) {
  auto client = make({});
  // A bound socket that never answers.
  asio::io_context io;
  // The port must be bound. On a closed port the kernel would answer with an ICMP error, while
  // here the datagrams just queue up unread and the deadline has to end the attempt.
  asio::ip::udp::socket mute(io, UdpAddr(asio::ip::make_address("127.0.0.1"), 0));
  EndpointAddr to{public_key_of(generate_secret()), std::nullopt, {mute.local_endpoint()}};
  auto started = std::chrono::steady_clock::now();
  // Uses its own 300 ms limit instead of connect_only's 5 s. The 3 s bound below leaves room for a
  // slow machine and still shows that the limit passed in was the one applied.
  auto r = core::block_on(rt_.executor(), [](Endpoint c, EndpointAddr to) -> Task<Result<Connection>> {
    co_return co_await c.connect(to, k_session, 300ms);
  }(client, to));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(P2pError::TimedOut)) << r.error().full();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(Loopback, TakenPortIsReportedToTheCaller) {
  auto first = make({k_session});
  auto cfg = loopback_config({k_session});
  // The port that `first` was given by the system. `first` stays in scope to the end of the test
  // and so keeps holding it.
  cfg.bind_v4 = UdpAddr(asio::ip::make_address("127.0.0.1"), *first.port_v4());
  auto second = Endpoint::bind(rt_.executor(), cfg);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(P2pError::Bind)) << second.error().full();
  EXPECT_NE(second.error().full().find(std::to_string(*first.port_v4())), std::string::npos);
  // The system's reason in Russian; its own words only in the log.
  EXPECT_TRUE(second.error().full().ends_with(": адрес уже занят")) << second.error().full();
  EXPECT_NE(second.error().logged().find("(EADDRINUSE: "), std::string::npos) << second.error().logged();
}

TEST_F(Loopback, DefaultBindTakesBothFamiliesAndDialsOverIpv6) {
  EndpointConfig c = loopback_config({k_session});
  c.bind_v4 = EndpointConfig{}.bind_v4;
  c.bind_v6 = EndpointConfig{}.bind_v6;
  auto server = Endpoint::bind(rt_.executor(), c);
  ASSERT_TRUE(server) << server.error().full();
  ASSERT_TRUE(server->port_v4());
  // A bind can succeed with no IPv6 socket, so a missing port means that the machine lacks the
  // family, and the test is skipped, not failed.
  if (!server->port_v6()) GTEST_SKIP() << "no IPv6 here";
  EXPECT_EQ(server->bound_sockets().size(), 2u);
  // Bound from the same config and so with the same secret: both ends have one key here. The test
  // looks at the path, not at who is who.
  auto client = Endpoint::bind(rt_.executor(), c);
  ASSERT_TRUE(client);
  EndpointAddr to{server->key(), std::nullopt, {UdpAddr(asio::ip::make_address("::1"), *server->port_v6())}};
  auto p = run(connect_pair(*server, *client, to, k_session));
  ASSERT_TRUE(p.client) << p.client.error().full();
  EXPECT_TRUE(p.client->path_stats().remote.address().is_v6());
}

TEST_F(Loopback, EmptyAndGarbageDatagramsAreIgnored) {
  auto server = make({k_session});
  auto client = make({});
  asio::io_context io;
  asio::ip::udp::socket raw(io, UdpAddr(asio::ip::make_address("127.0.0.1"), 0));
  auto to = addr_of(server).direct[0];
  raw.send_to(asio::buffer(std::string()), to);  // an empty datagram once aborted the process
  std::vector<std::uint8_t> junk = pattern(1300, 9);
  // 0xc0 is 1100 0000: the header form bit and the fixed bit are set, and the two type bits are
  // 00, which is Initial in QUIC version 1.
  junk[0] = 0xc0;  // a long header: looks like an Initial to the router
  raw.send_to(asio::buffer(junk), to);
  // 0x40 is 0100 0000: the form bit is clear and the fixed bit is set. The remaining bytes are
  // still the pattern.
  junk[0] = 0x40;  // a short header for no connection
  raw.send_to(asio::buffer(junk), to);
  // Being ignored leaves nothing to observe directly, so the check is that a real handshake still
  // succeeds after the junk was sent.
  auto p = run(connect_pair(server, client, addr_of(server), k_session));
  EXPECT_TRUE(p.client) << p.client.error().full();
}

TEST_F(Loopback, BoundSocketsAndLocalAddresses) {
  auto ep = make({k_session});
  auto socks = ep.bound_sockets();
  // loopback_config clears the IPv6 address, which leaves the one IPv4 socket. It asks for port 0,
  // so the real port is known only after the bind.
  ASSERT_EQ(socks.size(), 1u);
  EXPECT_NE(socks[0].port(), 0);
  EXPECT_FALSE(ep.port_v6());
  auto local = ep.local_addresses();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0], socks[0]);
  EXPECT_EQ(ep.addr().key, ep.key());
}

// ---- streams

// A 12 MiB record is written whole before the reader starts reading.
Task<Result<void>> big_record(Connection a, Connection b) {
  auto s = co_await a.open_uni();
  if (!s) co_return fail(s.error());
  auto rec = pattern(12u << 20, 3);
  CO_TRY(co_await s->write_all(rec));
  // Both ends run in this one coroutine, and accept_uni comes after this wait. The flow control
  // windows must therefore take all 12 MiB (12,582,912 bytes) with nobody reading; with smaller
  // ones the writer would wait for a reader that never gets its turn.
  CO_TRY(co_await s->flushed());
  auto r = co_await b.accept_uni();
  if (!r) co_return fail(r.error());
  // Sized in advance because the stream is never finished: read_exact returns once 12 MiB are in,
  // where reading to the end would go on waiting.
  std::vector<std::uint8_t> got(rec.size());
  CO_TRY(co_await r->read_exact(got));
  if (got != rec) co_return fail("mismatch");
  co_return Result<void>{};
}

TEST_F(Loopback, TwelveMebibyteRecordFitsTheWindows) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  auto r = run(big_record(*p.client, *p.server));
  EXPECT_TRUE(r) << r.error().full();
}

// How one stream ended. An empty `kind` stands for a clean end. `code` is the reset or stop code,
// except in the last case, where it carries the number of bytes delivered.
struct EndResult {
  std::string what;
  std::optional<core::StreamError> kind;
  std::optional<std::uint64_t> code;
};

// Each side's view of how a stream ended.
Task<std::vector<EndResult>> stream_ends(Connection a, Connection b) {
  // The test addresses the results by index, so the order of the blocks below matters. Each block
  // opens and accepts its own stream before the next begins, so accept_uni returns the stream just
  // opened.
  std::vector<EndResult> out;
  const std::vector<std::uint8_t> hello{'h', 'i'};
  std::uint8_t buf[16];
  {  // finish: a clean end after the data
    auto s = co_await a.open_uni();
    (void)co_await s->write_all(hello);
    (void)s->finish();
    auto r = co_await b.accept_uni();
    auto all = co_await core::read_to_end(*r, 100);
    out.push_back({"finish", all ? std::nullopt : all.error().kind<core::StreamError>(), std::nullopt});
  }
  {  // reset(7): the reader sees a reset with the code
    auto s = co_await a.open_uni();
    (void)co_await s->write_all(hello);
    auto r = co_await b.accept_uni();
    (void)co_await r->read_exact(std::span(buf, 2));
    // The two bytes are read before the reset, because a QUIC reset may discard data that has not
    // been delivered yet and the read above could then fail.
    s->reset(7);
    auto n = co_await r->read_some(buf);
    out.push_back({"reset", n ? std::nullopt : n.error().kind<core::StreamError>(), r->reset_code()});
  }
  {  // stop(5): the writer sees the stop with the code
    auto s = co_await a.open_uni();
    (void)co_await s->write_all(hello);
    auto r = co_await b.accept_uni();
    (void)co_await r->read_exact(std::span(buf, 2));
    r->stop(5);
    Result<void> w;
    // The stop takes a moment to reach the writer, so the first writes may still succeed. `w`
    // starts as success, and the loop writes two bytes every 2 ms until one fails. After 1000
    // tries, at least 2 s, it gives up with an empty kind, which fails the test.
    for (int i = 0; i < 1000 && w; ++i) {
      w = co_await s->write_all(hello);
      if (w) co_await asio::steady_timer(co_await asio::this_coro::executor, 2ms).async_wait(asio::use_awaitable);
    }
    out.push_back({"stop", w ? std::nullopt : w.error().kind<core::StreamError>(), s->stop_code()});
  }
  {  // a receiving half released unread: the writer sees stop 0
    auto s = co_await a.open_uni();
    (void)co_await s->write_all(hello);
    {
      // The inner scope releases the receiving half with one of its two bytes unread, while the
      // sending half outside stays alive to see the result.
      auto r = co_await b.accept_uni();
      (void)co_await r->read_exact(std::span(buf, 1));
    }
    Result<void> w;
    for (int i = 0; i < 1000 && w; ++i) {
      w = co_await s->write_all(hello);
      if (w) co_await asio::steady_timer(co_await asio::this_coro::executor, 2ms).async_wait(asio::use_awaitable);
    }
    out.push_back({"released", w ? std::nullopt : w.error().kind<core::StreamError>(), s->stop_code()});
  }
  {  // a sending half released unfinished still delivers and ends cleanly
    {
      // The inner scope ends without finish(), so releasing the half is all that ends the stream.
      auto s = co_await a.open_uni();
      (void)co_await s->write_all(hello);
    }
    auto r = co_await b.accept_uni();
    auto all = co_await core::read_to_end(*r, 100);
    // The size goes into `code`, so the test can tell that both bytes of the greeting arrived and
    // not just that the end was clean.
    out.push_back({"send released", all ? std::nullopt : all.error().kind<core::StreamError>(),
                   all ? std::optional<std::uint64_t>(all->size()) : std::nullopt});
  }
  co_return out;
}

TEST_F(Loopback, StreamEndsFinishResetStopAndRelease) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  auto ends = run(stream_ends(*p.client, *p.server));
  // Must be an ASSERT: the lines below index five entries.
  ASSERT_EQ(ends.size(), 5u);
  EXPECT_FALSE(ends[0].kind) << "finish";
  EXPECT_EQ(ends[1].kind, core::StreamError::Reset);
  EXPECT_EQ(ends[1].code, 7u);
  EXPECT_EQ(ends[2].kind, core::StreamError::Stopped);
  EXPECT_EQ(ends[2].code, 5u);
  EXPECT_EQ(ends[3].kind, core::StreamError::Stopped);
  EXPECT_EQ(ends[3].code, 0u);
  EXPECT_FALSE(ends[4].kind);
  EXPECT_EQ(ends[4].code, 2u);
}

// Streams opened 0, 4, 8 but first written in reverse order are still
// accepted in ID order.
Task<std::vector<std::int64_t>> accept_order(Connection a, Connection b) {
  std::vector<BiStream> opened;
  // Opening gives out the IDs in order. The two low bits of a QUIC stream ID hold its type, 00 for
  // bidirectional streams opened by the client, so successive ones are 4 apart: 0, 4, 8.
  for (int i = 0; i < 3; ++i) opened.push_back(std::move(*co_await a.open_bi()));
  const std::uint8_t x = 1;
  // The peer learns of a stream from its first frame, so it hears of 8 before 4 and 0. In QUIC, a
  // stream also opens the lower-numbered ones of its type, which is what lets the accepting side
  // hand out 0 first.
  for (int i = 2; i >= 0; --i) (void)co_await opened[i].send.write_all(std::span(&x, 1));
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto s = co_await b.accept_bi();
    ids.push_back(s->recv.id());
  }
  co_return ids;
}

TEST_F(Loopback, StreamsAreAcceptedInIdOrder) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  // The client has to be the opener: streams opened by the server would have other IDs.
  auto ids = run(accept_order(*p.client, *p.server));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 4, 8}));
}

// ---- datagrams

Task<std::size_t> read_datagrams(Connection c, std::size_t want) {
  std::size_t n = 0;
  while (n < want) {
    // The 2 s run anew for each datagram. Datagrams can be lost, so `want` may never be reached,
    // and silence has to end the count. `!d` is the timeout, `!*d` a failed read such as on a
    // closed connection.
    auto d = co_await core::with_timeout(core::system_clock(), 2s, c.read_datagram());
    if (!d || !*d) break;
    ++n;
  }
  co_return n;
}

TEST_F(Loopback, ThousandDatagramsSentFromAnotherThreadAreAccounted) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  auto max = p.client->max_datagram_size();
  ASSERT_TRUE(max);
  EXPECT_GE(*max, 1000u);
  // One byte over the limit, the smallest size that must be refused.
  std::vector<std::uint8_t> too_big(*max + 1);
  auto big = p.client->send_datagram(too_big);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().is(P2pError::DatagramTooLarge));

  // The thread gets its own copy of the connection handle and sends while the main thread is
  // blocked in run().
  std::thread sender([c = *p.client]() mutable {
    std::vector<std::uint8_t> d(160, 0x42);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(c.send_datagram(d));
      // A pause of 1 ms after each tenth datagram (i = 9, 19, ...) spreads the 1000 over at least
      // 100 ms instead of one burst.
      if (i % 10 == 9) std::this_thread::sleep_for(1ms);
    }
  });
  auto got = run(read_datagrams(*p.server, 1000));
  sender.join();
  // Read after the join, so all 1000 calls have been counted. Each was either sent or dropped from
  // the queue, hence the exact sum below.
  auto tx = p.client->datagram_stats();
  auto rx = p.server->datagram_stats();
  EXPECT_EQ(tx.sent + tx.dropped_tx, 1000u);
  EXPECT_EQ(rx.received, got);
  // Everything that was sent arrived or was counted lost.
  EXPECT_GE(rx.received + tx.lost + tx.dropped_tx, 1000u);
  // Loopback loses little; most of what is missing was dropped from the
  // bounded send queue when the sender outran congestion control.
  EXPECT_GE(got, 500u) << "dropped_tx " << tx.dropped_tx << " lost " << tx.lost;
}

// ---- close

Task<std::pair<CloseReason, CloseReason>> close_both(Connection closer, Connection peer, std::uint64_t code,
                                                     std::string reason) {
  // close() is not awaited, so both sides' closed() are waited for here. The pair holds the
  // closer's view first, then the peer's.
  closer.close(code, reason);
  auto theirs = co_await peer.closed();
  auto mine = co_await closer.closed();
  co_return std::pair{mine, theirs};
}

TEST_F(Loopback, CloseCodesAndReasonsReachEitherSide) {
  auto server = make({k_session});
  auto client = make({});
  // Both rounds use the same two endpoints with a new connection each, so closing one connection
  // must leave its endpoints usable.
  for (bool host_closes : {true, false}) {
    SCOPED_TRACE(host_closes ? "host closes" : "viewer closes");
    auto p = run(connect_pair(server, client, addr_of(server), k_session));
    ASSERT_TRUE(p.client && p.server);
    // References into `p`, which lives to the end of the round.
    auto& closer = host_closes ? *p.server : *p.client;
    auto& peer = host_closes ? *p.client : *p.server;
    auto [mine, theirs] =
        run(close_both(closer, peer, host_closes ? 10 : 11, host_closes ? "ended by host" : "call ended"));
    EXPECT_EQ(mine.kind, CloseKind::LocallyClosed);
    EXPECT_EQ(theirs.kind, CloseKind::Application);
    EXPECT_EQ(theirs.code, host_closes ? 10u : 11u);
    EXPECT_EQ(theirs.reason, host_closes ? "ended by host" : "call ended");
    // Streams and datagrams of a closed connection fail.
    auto s = run([](Connection c) -> Task<Result<BiStream>> { co_return co_await c.open_bi(); }(peer));
    EXPECT_FALSE(s);
    EXPECT_FALSE(peer.send_datagram(std::vector<std::uint8_t>{1}));
  }
}

TEST_F(Loopback, ReleasingTheLastHandleClosesWithCodeZero) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  // Overwriting the result with an error destroys the connection it held, the client's last
  // handle, since connect_pair moved it here. The client endpoint stays open, so this is the end
  // of a connection, not of an endpoint.
  p.client = fail("released");
  auto r = run([](Connection c) -> Task<CloseReason> { co_return co_await c.closed(); }(*p.server));
  EXPECT_EQ(r.kind, CloseKind::Application);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.reason, "");
}

// An empty result means that the endpoint is closed and there will be no further connections.
Task<std::optional<Incoming>> accept_after_close(Endpoint ep) { co_return co_await ep.accept(); }

TEST_F(Loopback, ClosedEndpointEndsAcceptConnectAndConnections) {
  auto [server, client, p] = session();
  ASSERT_TRUE(p.client && p.server);
  // Closes through a copy of the handle. The check on `server` below shows that copies refer to
  // one endpoint.
  run([](Endpoint e) -> Task<void> { co_await e.close_and_wait(10, "ended by host"); }(server));
  EXPECT_TRUE(server.is_closed());
  EXPECT_FALSE(run(accept_after_close(server)));
  auto theirs = run([](Connection c) -> Task<CloseReason> { co_return co_await c.closed(); }(*p.client));
  EXPECT_EQ(theirs.kind, CloseKind::Application);
  EXPECT_EQ(theirs.code, 10u);
  EXPECT_EQ(p.server->close_reason()->kind, CloseKind::LocallyClosed);
  // The roles are swapped: the closed endpoint dials the open one, so the error has to come from
  // the dialler's own state.
  auto again = run(connect_only(server, addr_of(client), k_session));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(P2pError::EndpointClosed));
}

// ---- many connections

Task<int> serve_many(Endpoint server, int n) {
  // Counts the connections accepted, not those whose handshake or echo succeeded.
  int served = 0;
  for (int i = 0; i < n; ++i) {
    auto in = co_await server.accept();
    if (!in) break;
    // Each handshake runs on a task of its own, so a slow client does not hold up the accept of
    // the next. `in` is moved into a parameter, because the task outlives this iteration.
    core::spawn(co_await asio::this_coro::executor, [](Incoming in) -> Task<void> {
      auto c = co_await in.handshake();
      if (!c) co_return;
      auto bi = co_await c->accept_bi();
      if (!bi) co_return;
      auto all = co_await core::read_to_end(bi->recv, 1024);
      if (all) (void)co_await bi->send.write_all(*all);
      (void)bi->send.finish();
      // Holds `c` until the client closes. Letting it go here would close the connection, perhaps
      // before the client has read the echo.
      co_await c->closed();
    }(std::move(*in)));
    ++served;
  }
  co_return served;
}

// True if the client got its own message back. The number in the text makes the messages differ,
// so an echo delivered to the wrong connection would show.
Task<bool> one_client(Endpoint client, EndpointAddr to, int i) {
  auto c = co_await client.connect(to, k_session, 10s);
  if (!c) co_return false;
  auto bi = co_await c->open_bi();
  if (!bi) co_return false;
  std::string msg = "client " + std::to_string(i);
  (void)co_await bi->send.write_all(core::as_bytes(msg));
  (void)bi->send.finish();
  auto back = co_await core::read_to_end(bi->recv, 1024);
  c->close(0, "bye");
  // The error case is tested first, so `back` is not dereferenced after a failed read.
  co_return back&& std::string(back->begin(), back->end()) == msg;
}

Task<int> many_clients(std::vector<Endpoint> clients, EndpointAddr to) {
  std::vector<std::shared_ptr<std::atomic<int>>> oks;
  // Both counters are owned jointly with the spawned tasks, which keep them alive for as long as
  // they need them.
  auto ok = std::make_shared<std::atomic<int>>(0);
  auto done = std::make_shared<std::atomic<int>>(0);
  auto ex = co_await asio::this_coro::executor;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    core::spawn(ex,
                [](Endpoint c, EndpointAddr to, int i, std::shared_ptr<std::atomic<int>> ok,
                   std::shared_ptr<std::atomic<int>> done) -> Task<void> {
                  // `ok` is raised before `done`, so once the loop below has seen all tasks done,
                  // `ok` is final. `done` also counts failures; otherwise one failed client would
                  // keep that loop running for ever.
                  if (co_await one_client(c, to, i)) ++*ok;
                  ++*done;
                }(clients[i], to, static_cast<int>(i), ok, done));
  }
  asio::steady_timer t(ex);
  // Polls every 5 ms with an awaited timer, which leaves the executor free for the clients' tasks.
  while (*done < static_cast<int>(clients.size())) {
    t.expires_after(5ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  co_return ok->load();
}

TEST_F(Loopback, FiftyConcurrentConnectionsToOneEndpoint) {
  auto server = make({k_session});
  std::vector<Endpoint> clients;
  // Fifty endpoints, each with its own key and socket, so the server sees fifty separate peers.
  for (int i = 0; i < 50; ++i) clients.push_back(make({}));
  // The count must match the number of clients: with fewer accepts the remaining clients would get
  // no echo.
  core::spawn(rt_.executor(), serve_many(server, 50));
  int ok = run(many_clients(clients, addr_of(server)));
  EXPECT_EQ(ok, 50);
}

}  // namespace
}  // namespace zavc::p2p
