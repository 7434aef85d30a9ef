// The relay's parsing on both sides, without sockets: upgrade heads, frame
// payloads, the frame reader, and a relay server fed through memory links.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "relay_memory.hpp"
#include "zavc/core/text.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::p2p {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using relay::Frame;
using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

SecretKey secret(std::uint8_t n) {
  SecretKey k;
  k.seed.fill(n);
  return k;
}

std::size_t count(const std::vector<std::pair<Frame, Bytes>>& frames, Frame type) {
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [&](auto& f) { return f.first == type; }));
}

TEST(RelayUpgrade, RequestHeads) {
  struct Case {
    std::string head;
    bool upgrade;
  } cases[] = {
      {relay::upgrade_request("relay.example"), true},
      {"GET /relay HTTP/1.1\r\nHost: x\r\nUPGRADE:  Zavc-Relay \r\n\r\n", true},
      {"GET /relay HTTP/1.1\r\nUpgrade: websocket\r\nX: zavc-relay\r\n\r\n", false},
      {"GET /relay HTTP/1.1\r\nX-Upgrade: zavc-relay\r\n\r\n", false},
      {"GET /relay HTTP/1.1\r\nUpgrade : zavc-relay\r\n\r\n", false},
      {"GET /relays HTTP/1.1\r\nUpgrade: zavc-relay\r\n\r\n", false},
      {"POST /relay HTTP/1.1\r\nUpgrade: zavc-relay\r\n\r\n", false},
      {"GET /relay Upgrade: zavc-relay\r\n\r\n", false},  // only in the request line
      {"GET /api/v1/login HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(relay::is_upgrade_request(c.head), c.upgrade) << c.head;
}

TEST(RelayUpgrade, ReplyHeads) {
  struct Case {
    std::string head;
    std::string error;  // empty: the upgrade is taken
  } cases[] = {
      {relay::upgrade_reply(), ""},
      {"HTTP/1.1 101\r\nupgrade: ZAVC-RELAY\r\n\r\n", ""},
      // A status that only starts with 101, or a switch to another protocol.
      {"HTTP/1.1 1010 X\r\nUpgrade: zavc-relay\r\n\r\n", "relay отказал: HTTP/1.1 1010 X"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
       "relay отказал: HTTP/1.1 101 Switching Protocols"},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", "relay отказал: HTTP/1.1 101 Switching Protocols"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "relay отказал: HTTP/1.1 404 Not Found"},
      // The relay's words are shown: no terminal controls, valid UTF-8, short.
      {"HTTP/1.1 502 \x1b[2J\xff\xfe плохо\r\n\r\n", "relay отказал: HTTP/1.1 502 [2J\uFFFD\uFFFD плохо"},
      {"HTTP/1.1 500 " + std::string(100, 'x') + "\r\n\r\n", "relay отказал: HTTP/1.1 500 " + std::string(67, 'x')},
  };
  for (auto& c : cases) {
    auto r = relay::check_upgrade_reply(c.head);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.head << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r.has_value()) << c.head;
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
}

TEST(RelayUpgrade, HeadEnd) {
  auto end = [](std::string_view s) { return relay::head_end(core::as_bytes(s)); };
  EXPECT_EQ(end("GET / HTTP/1.1\r\n\r\nrest"), 18u);
  EXPECT_EQ(end("GET / HTTP/1.1\r\n\r"), std::nullopt);
  EXPECT_EQ(end("GET / HTTP/1.1\n\n"), std::nullopt);
}

// What each side makes of a frame: the server reads a logged-in client's
// frames (a refusal ends the link), a node reads the relay's (a malformed
// one is passed over).
TEST(RelayFrames, EachSideAcceptsOnlyWellFormedPayloads) {
  enum Client { Refused, Send, Ping, Pong };
  enum Server { Skipped, Recv, Gone, Ping_ };
  struct Case {
    Frame type;
    std::size_t size;
    Client client;
    Server server;
  } cases[] = {
      {Frame::Send, 31, Refused, Skipped},
      {Frame::Send, 32, Send, Skipped},
      {Frame::Send, 1500, Send, Skipped},
      {Frame::Recv, 32, Refused, Skipped},
      {Frame::Recv, 33, Refused, Recv},
      {Frame::PeerGone, 31, Refused, Skipped},
      {Frame::PeerGone, 32, Refused, Gone},
      {Frame::PeerGone, 33, Refused, Skipped},
      {Frame::Ping, 7, Refused, Skipped},
      {Frame::Ping, 8, Ping, Ping_},
      {Frame::Ping, 9, Refused, Skipped},
      {Frame::Ping, 4096, Refused, Skipped},
      {Frame::Pong, 8, Pong, Skipped},
      {Frame::Login, 96, Refused, Skipped},
      {Frame::Challenge, 32, Refused, Skipped},
      {Frame::Ok, 0, Refused, Skipped},
      {static_cast<Frame>(0), 0, Refused, Skipped},
      {static_cast<Frame>(200), 40, Refused, Skipped},
  };
  for (auto& c : cases) {
    Bytes payload(c.size);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << ", " << c.size << " bytes");
    auto from_client = relay::parse_from_client(c.type, payload);
    EXPECT_EQ(from_client ? int(from_client->index()) + 1 : 0, int(c.client));
    auto from_server = relay::parse_from_server(c.type, payload);
    const int want[] = {3, 0, 1, 2};  // variant index per Server value
    EXPECT_EQ(int(from_server.index()), want[c.server]);
    if (auto* r = std::get_if<relay::RecvFrame>(&from_server)) {
      EXPECT_EQ(r->from[31], 31);
      EXPECT_EQ(r->packet.size(), c.size - 32);
      EXPECT_EQ(r->packet[0], 32);
    }
  }
}

TEST(RelayFrames, LoginAndChallengeSizes) {
  struct Case {
    Frame type;
    std::size_t size;
    bool login, challenge;
  } cases[] = {
      {Frame::Login, 96, true, false},      {Frame::Login, 95, false, false},    {Frame::Login, 97, false, false},
      {Frame::Send, 96, false, false},      {Frame::Challenge, 32, false, true}, {Frame::Challenge, 31, false, false},
      {Frame::Challenge, 33, false, false}, {Frame::Ok, 32, false, false},
  };
  for (auto& c : cases) {
    Bytes payload = filled(c.size, 5);
    EXPECT_EQ(relay::parse_login(c.type, payload).has_value(), c.login) << int(c.type) << " " << c.size;
    EXPECT_EQ(relay::parse_challenge(c.type, payload).has_value(), c.challenge) << int(c.type) << " " << c.size;
  }
}

using Udp = asio::ip::udp::endpoint;

Udp udp(const char* ip, std::uint16_t port) { return Udp(asio::ip::make_address(ip), port); }

// Where the relay takes probes and what it saw of one: read back as
// written; anything else in their place is passed over. A probe is its
// exact size and magic.
TEST(RelayFrames, ProbeFramesAndProbes) {
  relay::ProbeCookie cookie{};
  cookie.fill(0xc5);
  relay::ProbeToken token{};
  token.fill(0x7e);
  const std::vector<Udp> at{udp("0.0.0.0", 3478), udp("2001:db8::1", 3479)};
  auto probe_at = relay::probe_at_payload(cookie, at);
  auto got = relay::parse_from_server(Frame::ProbeAt, probe_at);
  ASSERT_TRUE(std::holds_alternative<relay::ProbeAtFrame>(got));
  EXPECT_EQ(std::get<relay::ProbeAtFrame>(got).cookie, cookie);
  EXPECT_EQ(std::get<relay::ProbeAtFrame>(got).at, at);
  auto seen_at = relay::seen_at_payload(token, udp("203.0.113.7", 50001));
  got = relay::parse_from_server(Frame::SeenAt, seen_at);
  ASSERT_TRUE(std::holds_alternative<relay::SeenAtFrame>(got));
  EXPECT_EQ(std::get<relay::SeenAtFrame>(got).token, token);
  EXPECT_EQ(std::get<relay::SeenAtFrame>(got).from, udp("203.0.113.7", 50001));
  // Neither is a client's to send: the server ends a link that does.
  EXPECT_FALSE(relay::parse_from_client(Frame::ProbeAt, probe_at));
  EXPECT_FALSE(relay::parse_from_client(Frame::SeenAt, seen_at));

  auto with = [](Bytes b, std::size_t i, std::uint8_t v) {
    b[i] = v;
    return b;
  };
  const std::vector<Udp> five(5, udp("192.0.2.1", 1));
  const auto one = relay::probe_at_payload(cookie, std::vector{udp("192.0.2.1", 1)});
  const Bytes fifth(one.begin() + relay::k_cookie, one.end());
  struct Bad {
    const char* name;
    Frame type;
    Bytes payload;
  } bad[] = {
      {"a cookie alone", Frame::ProbeAt, Bytes(cookie.begin(), cookie.end())},
      {"five addresses", Frame::ProbeAt, join({relay::probe_at_payload(cookie, five), fifth})},
      {"a byte short", Frame::ProbeAt, Bytes(probe_at.begin(), probe_at.end() - 1)},
      {"an unknown family", Frame::ProbeAt, with(probe_at, 16, 5)},
      {"IPv4 with more bytes", Frame::ProbeAt, with(probe_at, 16 + 9, 1)},
      {"no address", Frame::SeenAt, Bytes(token.begin(), token.end())},
      {"a byte longer", Frame::SeenAt, join({seen_at, {0}})},
      {"an unknown family", Frame::SeenAt, with(seen_at, 16, 0)},
  };
  for (const auto& b : bad) {
    EXPECT_TRUE(std::holds_alternative<relay::SkippedFrame>(relay::parse_from_server(b.type, b.payload))) << b.name;
  }
  // Five are cut to the four an announcement names at most.
  EXPECT_EQ(relay::probe_at_payload(cookie, five).size(), relay::k_cookie + 4 * 19);

  const relay::Probe p{public_key_of(secret(1)), cookie, token};
  const auto bytes = relay::probe(p);
  ASSERT_EQ(bytes.size(), relay::k_probe_size);
  auto back = relay::parse_probe(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, p.key);
  EXPECT_EQ(back->cookie, cookie);
  EXPECT_EQ(back->token, token);
  EXPECT_FALSE(relay::parse_probe(Bytes(bytes.begin(), bytes.end() - 1)));
  EXPECT_FALSE(relay::parse_probe(join({bytes, {0}})));
  EXPECT_FALSE(relay::parse_probe(with(bytes, 3, 0x02)));
}

core::Task<std::pair<std::vector<std::pair<Frame, Bytes>>, std::string>> read_frames(Bytes data) {
  core::MemoryRecvStream s(std::move(data));
  relay::FrameReader r(s, {});
  std::vector<std::pair<Frame, Bytes>> frames;
  for (;;) {
    auto f = co_await r.next();
    if (!f) co_return std::pair{std::move(frames), f.error().full()};
    if (!*f) co_return std::pair{std::move(frames), std::string()};
    frames.push_back(std::move(**f));
  }
}

TEST(RelayFrames, ReaderLimitsAndEnds) {
  Bytes too_long = {4, 0, 1, 0, 0x21};  // one byte past the largest payload
  Bytes largest = relay::frame(Frame::Send, filled(relay::k_max_payload, 1));
  struct Case {
    const char* name;
    Bytes data;
    std::size_t frames;
    bool error;
  } cases[] = {
      {"nothing", {}, 0, false},
      {"two frames", join({relay::frame(Frame::Ping, filled(8, 1)), relay::frame(Frame::Ok, {})}), 2, false},
      {"largest payload", largest, 1, false},
      {"length past the limit", join({relay::frame(Frame::Ok, {}), too_long}), 1, true},
      {"length 4 GiB - 1", {4, 0xff, 0xff, 0xff, 0xff}, 0, true},
      {"cut header", {4, 0, 0}, 0, true},
      {"cut payload", {4, 0, 0, 0, 40, 1, 2, 3}, 0, true},
  };
  for (auto& c : cases) {
    asio::io_context io;
    auto fut = asio::co_spawn(io, read_frames(c.data), asio::use_future);
    io.run();
    auto [frames, error] = fut.get();
    EXPECT_EQ(frames.size(), c.frames) << c.name;
    EXPECT_EQ(!error.empty(), c.error) << c.name << ": " << error;
  }
}

// ---- the server, through memory links ----

TEST(RelayServerFrames, PingForwardAndGone) {
  MemoryRelay relay;
  auto b = relay.add({secret(2), {}, 0, true});
  relay.settle();  // b is in before a starts
  const PublicKey key_a = public_key_of(secret(1)), key_b = public_key_of(secret(2)), nobody = public_key_of(secret(3));
  const Bytes packet = filled(1200, 9);
  auto a = relay.add({secret(1),
                      join({relay::frame(Frame::Ping, filled(8, 4)), relay::frame(Frame::Send, key_b, packet),
                            relay::frame(Frame::Send, nobody, packet), relay::frame(Frame::Send, nobody, packet),
                            relay::frame(Frame::Pong, filled(8, 0))}),
                      7, false});
  relay.run({a});
  auto got_a = a->frames();
  ASSERT_GE(got_a.size(), 2u);
  EXPECT_EQ(got_a[1].first, Frame::Ok);
  EXPECT_EQ(count(got_a, Frame::Pong), 1u);
  EXPECT_EQ(count(got_a, Frame::PeerGone), 1u);  // at most once a second per destination
  auto got_b = b->frames();
  ASSERT_EQ(count(got_b, Frame::Recv), 1u);
  EXPECT_EQ(got_b.back().second, join({Bytes(key_a.begin(), key_a.end()), packet}));
}

// A probe names a logged-in key and carries the cookie that link was told;
// its answer goes on that link, a few per window. A server without a probe
// port tells no link of one and answers nothing.
TEST(RelayServerFrames, ProbesAreAnsweredOnTheLinkOfTheirKeyWithItsCookieWithinItsRate) {
  RelayServerConfig cfg;
  cfg.probe_answers = 3;
  cfg.probe_window = 10s;
  MemoryRelay relay(cfg);
  const auto port = udp("192.0.2.53", 3478);
  relay.server->probe_port_opened(port);
  auto a = relay.add({secret(1), {}, 0, true});
  auto b = relay.add({secret(2), {}, 0, true});
  relay.settle();
  auto told = [](LinkLog& l) {
    auto frames = l.frames();
    EXPECT_GE(frames.size(), 3u);
    auto f = relay::parse_from_server(frames.at(2).first, frames.at(2).second);
    EXPECT_TRUE(std::holds_alternative<relay::ProbeAtFrame>(f));
    return std::holds_alternative<relay::ProbeAtFrame>(f) ? std::get<relay::ProbeAtFrame>(f) : relay::ProbeAtFrame{};
  };
  const auto at_a = told(*a), at_b = told(*b);
  EXPECT_EQ(at_a.at, std::vector{port});
  EXPECT_NE(at_a.cookie, at_b.cookie);
  auto seen = [](LinkLog& l) {
    std::vector<relay::SeenAtFrame> out;
    for (auto& [type, payload] : l.frames()) {
      auto f = relay::parse_from_server(type, payload);
      if (auto* s = std::get_if<relay::SeenAtFrame>(&f)) out.push_back(*s);
    }
    return out;
  };
  const PublicKey key_a = public_key_of(secret(1));
  auto token = [](std::uint8_t n) {
    relay::ProbeToken t{};
    t.fill(n);
    return t;
  };
  const auto from = udp("203.0.113.7", 50001);
  struct Case {
    const char* name;
    Bytes probe;
    std::size_t answered;  // on a's link, in all
  } cases[] = {
      {"its key and cookie", relay::probe({key_a, at_a.cookie, token(1)}), 1},
      {"another link's cookie", relay::probe({key_a, at_b.cookie, token(2)}), 1},
      {"no cookie", relay::probe({key_a, {}, token(3)}), 1},
      {"a key without a link", relay::probe({public_key_of(secret(3)), at_a.cookie, token(4)}), 1},
      {"cut short", Bytes(relay::k_probe_size - 1, 0), 1},
      {"again", relay::probe({key_a, at_a.cookie, token(5)}), 2},
      {"the last of the window", relay::probe({key_a, at_a.cookie, token(6)}), 3},
      {"past the window's three", relay::probe({key_a, at_a.cookie, token(7)}), 3},
  };
  for (const auto& c : cases) {
    relay.server->take_probe(from, c.probe);
    relay.settle();
    EXPECT_EQ(seen(*a).size(), c.answered) << c.name;
  }
  EXPECT_TRUE(seen(*b).empty());
  // The next window; an IPv4 sender seen through a socket of both families
  // is told as IPv4.
  relay.clock.advance(10s);
  relay.server->take_probe(udp("::ffff:203.0.113.7", 50001), relay::probe({key_a, at_a.cookie, token(8)}));
  relay.settle();
  auto answers = seen(*a);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers.front().token, token(1));
  EXPECT_EQ(answers.front().from, from);
  EXPECT_EQ(answers.back().token, token(8));
  EXPECT_EQ(answers.back().from, from);
  EXPECT_EQ(relay.server->stats().probes, 4u);

  MemoryRelay old;
  auto c = old.add({secret(1), {}, 0, true});
  old.settle();
  old.server->take_probe(from, relay::probe({key_a, {}, token(9)}));
  old.settle();
  auto frames = c->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].first, Frame::Ok);
  old.run({});
  relay.run({});
}

// A frame the server does not take ends the link: nothing after it is
// answered or forwarded.
TEST(RelayServerFrames, MalformedFramesEndTheLink) {
  const PublicKey key_b = public_key_of(secret(2));
  const Bytes after = join({relay::frame(Frame::Ping, filled(8, 1)), relay::frame(Frame::Send, key_b, filled(10, 1))});
  struct Case {
    const char* name;
    Bytes bad;
  } cases[] = {
      {"short send", relay::frame(Frame::Send, filled(31, 1))},
      {"short ping", relay::frame(Frame::Ping, filled(7, 1))},
      {"long ping", relay::frame(Frame::Ping, filled(9, 1))},
      {"second login", relay::frame(Frame::Login, filled(96, 1))},
      {"server's frame", relay::frame(Frame::Recv, filled(40, 1))},
      {"unknown type", relay::frame(static_cast<Frame>(99), {})},
      {"length past the limit", {4, 0, 1, 0, 0x21}},
  };
  for (auto& c : cases) {
    MemoryRelay relay;
    auto b = relay.add({secret(2), {}, 0, true});
    relay.settle();
    auto a = relay.add({secret(1), join({c.bad, after}), 0, false});
    relay.run({a});
    auto got = a->frames();
    EXPECT_EQ(count(got, Frame::Ok), 1u) << c.name;
    EXPECT_EQ(count(got, Frame::Pong), 0u) << c.name;
    EXPECT_EQ(count(b->frames(), Frame::Recv), 0u) << c.name;
  }
}

TEST(RelayServerFrames, FirstFrameMustBeAValidLogin) {
  const auto key = public_key_of(secret(1));
  struct Case {
    const char* name;
    Bytes first;
  } cases[] = {
      {"ping first", relay::frame(Frame::Ping, filled(8, 1))},
      {"short login", relay::frame(Frame::Login, key, filled(63, 1))},
      {"bad signature", relay::frame(Frame::Login, key, filled(64, 1))},
      {"send first", relay::frame(Frame::Send, key, filled(64, 1))},
  };
  for (auto& c : cases) {
    MemoryRelay relay;
    auto a = relay.add({std::nullopt, join({c.first, relay::frame(Frame::Ping, filled(8, 1))}), 0, false});
    relay.run({a});
    auto got = a->frames();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].first, Frame::Challenge) << c.name;
    EXPECT_FALSE(relay.server->has_client(key)) << c.name;
  }
}

// A client can name endless destinations that are not there: the notices
// it is owed are tracked for a bounded number of them at a time, and that
// room comes back once the one-second spacing has passed.
TEST(RelayServerFrames, GoneNoticesForEndlessDestinationsStayBounded) {
  MemoryRelay relay;
  auto a = relay.add({secret(1), {}, 0, true});
  auto burst = [](std::uint32_t first) {
    Bytes out;
    for (std::uint32_t i = first; i < first + 1100; ++i) {
      PublicKey to{};
      std::memcpy(to.data(), &i, sizeof i);
      auto f = relay::frame(Frame::Send, to, filled(1, 0));
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  };
  relay.settle();
  a->send(burst(0));
  relay.settle();
  EXPECT_EQ(count(a->frames(), Frame::PeerGone), 1024u);
  relay.clock.advance(2s);
  a->send(burst(1100));
  relay.settle();
  EXPECT_EQ(count(a->frames(), Frame::PeerGone), 2 * 1024u);
  relay.run({});
}

// One address cannot take the places every node needs: past its cap its
// links are closed unanswered while another address still logs in, and
// links not logged in yet have smaller caps of their own; when those are
// all taken, a link not logged in yet of a busier network makes room.
TEST(RelayServerFrames, PlacesAreCappedPerAddress) {
  RelayServerConfig cfg;
  cfg.max_clients = 20;
  cfg.max_per_address = 12;
  cfg.max_unauthed = 6;
  cfg.max_unauthed_per_address = 4;
  MemoryRelay relay(cfg);
  const auto a = asio::ip::make_address("192.0.2.1"), b = asio::ip::make_address("198.51.100.1"),
             c = asio::ip::make_address("2001:db8::1"), c_too = asio::ip::make_address("2001:db8::2");
  std::vector<std::shared_ptr<LinkLog>> links;
  for (std::uint8_t i = 1; i <= 14; ++i) {
    links.push_back(relay.add({secret(i), {}, 0, true, a}));
    relay.settle();
  }
  for (std::uint8_t i = 1; i <= 14; ++i) {
    EXPECT_EQ(relay.server->has_client(public_key_of(secret(i))), i <= 12) << int(i);
  }
  EXPECT_TRUE(links.back()->frames().empty());
  auto other = relay.add({secret(50), {}, 0, true, b});
  relay.settle();
  EXPECT_TRUE(relay.server->has_client(public_key_of(secret(50))));

  // Links that never log in: four from one /64, then more from elsewhere.
  // The last of b's three finds every such place taken and gets the oldest
  // of c's, which holds more.
  std::vector<std::shared_ptr<LinkLog>> silent;
  for (auto from : {c, c_too, c, c_too, c, b, b, b}) {
    silent.push_back(relay.add({std::nullopt, {}, 0, true, from}));
    relay.settle();
  }
  const bool challenged[] = {true, true, true, true, false, true, true, true};
  for (std::size_t i = 0; i < silent.size(); ++i) EXPECT_EQ(silent[i]->frames().size(), challenged[i] ? 1u : 0u) << i;
  for (std::size_t i = 0; i < silent.size(); ++i) {
    std::lock_guard lock(silent[i]->m);
    EXPECT_EQ(silent[i]->closed, i == 0 || i == 4) << i;
  }
  EXPECT_EQ(relay.server->stats().links, 13u + 6u);
  // Now b and c hold as many: a login waits for their deadline; the address
  // at its cap gets no more links either way.
  auto early = relay.add({secret(51), {}, 0, true, b});
  relay.settle();
  EXPECT_FALSE(relay.server->has_client(public_key_of(secret(51))));
  relay.clock.advance(cfg.auth_timeout + 1s);
  relay.settle();
  auto late = relay.add({secret(52), {}, 0, true, b});
  auto none = relay.add({secret(53), {}, 0, true, a});
  relay.settle();
  EXPECT_TRUE(relay.server->has_client(public_key_of(secret(52))));
  EXPECT_FALSE(relay.server->has_client(public_key_of(secret(53))));
  EXPECT_EQ(relay.server->stats().refused, 5u);
  relay.run({});
}

namespace {

struct Holder {
  const char* from;
  bool kept = false;  // no longer evictable
};
struct PlaceCase {
  const char* name;
  SourceCaps caps;
  std::vector<Holder> holders;  // in the order they came
  const char* newcomer;
  bool admitted;
  int evicted;  // index into holders, or -1
};

// The holders take their places in order, then the newcomer asks for one.
void check_places(const PlaceCase& c) {
  auto limit = SourceLimit::make(c.caps);
  std::vector<SourceLimit::Slot> slots;
  std::vector<int> told(c.holders.size(), 0);
  for (std::size_t i = 0; i < c.holders.size(); ++i) {
    slots.push_back(limit->take(asio::ip::make_address(c.holders[i].from), [&told, i] { ++told[i]; }));
    ASSERT_TRUE(slots.back()) << c.name << ": holder " << i;
    if (c.holders[i].kept) {
      EXPECT_TRUE(slots.back().keep()) << c.name;
    }
  }
  auto got = limit->take(asio::ip::make_address(c.newcomer));
  EXPECT_EQ(bool(got), c.admitted) << c.name;
  for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], int(i) == c.evicted ? 1 : 0) << c.name << ": " << i;
  EXPECT_EQ(limit->held(), c.holders.size() + (c.admitted ? 1 : 0) - (c.evicted >= 0 ? 1 : 0)) << c.name;
  if (c.evicted >= 0) {
    // Its place is gone already: giving it back changes nothing, and it
    // can no longer be kept.
    EXPECT_FALSE(slots[std::size_t(c.evicted)].keep()) << c.name;
    slots[std::size_t(c.evicted)].release();
    EXPECT_EQ(limit->held(), c.holders.size()) << c.name;
  }
  got.release();
  slots.clear();
  EXPECT_EQ(limit->held(), 0u) << c.name;
}

}  // namespace

// Who gives up a place when all are taken: the oldest evictable place of
// the busiest network's busiest source, if that network holds more than
// the newcomer's; a /24 (IPv4) or /48 (IPv6) counts as one network.
TEST(SourceLimit, FullCapsTakeFromTheBusiest) {
  const PlaceCase cases[] = {
      {"the busiest source loses its oldest",
       {4, 8, 4},
       {{"198.51.100.1"}, {"192.0.2.1"}, {"192.0.2.1"}, {"192.0.2.1"}},
       "203.0.113.1",
       true,
       1},
      {"equally busy: the oldest of them",
       {4, 8, 4},
       {{"198.51.100.1"}, {"192.0.2.1"}, {"192.0.2.1"}, {"198.51.100.1"}},
       "203.0.113.1",
       true,
       0},
      {"a /24 is one network",
       {4, 8, 5},
       {{"198.51.100.1"}, {"198.51.100.1"}, {"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.3"}},
       "203.0.113.1",
       true,
       2},
      {"the network's busiest source loses",
       {4, 8, 4},
       {{"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.2"}, {"198.51.100.1"}},
       "203.0.113.1",
       true,
       1},
      {"a /48 is one network",
       {4, 8, 3},
       {{"2001:db8:2::1"}, {"2001:db8:1:1::1"}, {"2001:db8:1:2::1"}},
       "2001:db8:3::1",
       true,
       1},
      {"an IPv4 address mapped into IPv6 counts as itself",
       {4, 8, 3},
       {{"198.51.100.1"}, {"::ffff:192.0.2.1"}, {"192.0.2.9"}},
       "203.0.113.1",
       true,
       1},
      {"kept places stay",
       {4, 8, 3},
       {{"192.0.2.1", true}, {"192.0.2.1", true}, {"198.51.100.1"}},
       "203.0.113.1",
       true,
       2},
      {"nothing evictable", {4, 8, 2}, {{"192.0.2.1", true}, {"198.51.100.1", true}}, "203.0.113.1", false, -1},
      {"the newcomer's network is the busiest",
       {4, 8, 3},
       {{"192.0.2.1"}, {"192.0.2.1"}, {"198.51.100.1"}},
       "192.0.2.2",
       false,
       -1},
      {"no network holds more than the newcomer's",
       {4, 8, 4},
       {{"192.0.2.1"}, {"192.0.2.1"}, {"198.51.100.1"}, {"198.51.100.1"}},
       "198.51.100.2",
       false,
       -1},
      {"room left", {4, 8, 3}, {{"192.0.2.1"}, {"192.0.2.1"}}, "192.0.2.1", true, -1},
      {"the source's cap", {2, 8, 9}, {{"192.0.2.1"}, {"192.0.2.1"}}, "192.0.2.1", false, -1},
      {"the network's cap", {2, 3, 9}, {{"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.3"}}, "192.0.2.4", false, -1},
      {"the /64 is one source", {2, 8, 9}, {{"2001:db8::1"}, {"2001:db8::2"}}, "2001:db8::3", false, -1},
  };
  for (const auto& c : cases) check_places(c);
}

// A newcomer whose network holds its cap gets the oldest place of that
// network's busiest source, when that holds at least two more than its own
// (or the caps' `tie` more): never one that would only change hands. With
// fair shares, all places taken, a network gives one up only above its floor
// and its share, when clearly busier than the newcomer's or, about as busy,
// with a clearly busier source; the oldest such place goes.
TEST(SourceLimit, FullNetworksAndFairShares) {
  const PlaceCase cases[] = {
      {"a full network's busiest source gives way",
       {8, 3, 99},
       {{"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.2"}},
       "192.0.2.3",
       true,
       1},
      {"the first of equally busy sources",
       {8, 4, 99},
       {{"192.0.2.1"}, {"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.2"}},
       "192.0.2.3",
       true,
       0},
      {"a source takes nothing from itself",
       {8, 3, 99},
       {{"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.2"}},
       "192.0.2.2",
       false,
       -1},
      {"a full network with the margin of `tie`",
       {8, 6, 99, 0, 4},
       {{"192.0.2.1"}, {"192.0.2.1"}, {"192.0.2.1"}, {"192.0.2.2"}, {"192.0.2.2"}, {"192.0.2.1"}},
       "192.0.2.3",
       true,
       0},
      {"a busy network keeps what its floor keeps",
       {4, 8, 7, 4, 4},
       {{"192.0.2.1"},
        {"192.0.2.1"},
        {"192.0.2.1"},
        {"198.51.100.1"},
        {"198.51.100.1"},
        {"203.0.113.1"},
        {"203.0.113.1"}},
       "198.18.0.1",
       false,
       -1},
      {"the oldest of the clearly busier, not the busiest",
       {8, 8, 8, 2, 2},
       {{"198.51.100.1"},
        {"198.51.100.1"},
        {"198.51.100.1"},
        {"192.0.2.1"},
        {"192.0.2.1"},
        {"192.0.2.1"},
        {"192.0.2.1"},
        {"192.0.2.1"}},
       "203.0.113.1",
       true,
       0},
      {"within the tie a clearly busier source gives way",
       {8, 8, 7, 0, 3},
       {{"192.0.2.1"},
        {"192.0.2.2"},
        {"192.0.2.3"},
        {"198.51.100.1"},
        {"198.51.100.1"},
        {"198.51.100.1"},
        {"198.51.100.1"}},
       "192.0.2.9",
       true,
       3},
      {"within the tie sources as busy keep theirs",
       {8, 8, 6, 0, 3},
       {{"192.0.2.1"}, {"192.0.2.2"}, {"198.51.100.1"}, {"198.51.100.1"}, {"198.51.100.2"}, {"198.51.100.2"}},
       "192.0.2.9",
       false,
       -1},
  };
  for (const auto& c : cases) check_places(c);
}

// A link holds two places (any link, not logged in); losing either loses both.
TEST(SourceLimit, TiedPlacesGoTogether) {
  auto links = SourceLimit::make({4, 8, 2}), unauthed = SourceLimit::make({4, 8, 1});
  const auto busy = asio::ip::make_address("192.0.2.1"), other = asio::ip::make_address("198.51.100.1");
  int told = 0;
  auto place = links->take(busy, [&] { ++told; });
  auto opening = unauthed->take(busy, [&] { ++told; });
  place.tie(opening);
  auto kept = links->take(busy);
  ASSERT_TRUE(place && opening && kept);
  // Its opening place goes to a newcomer: its place among all links too.
  auto newcomer = unauthed->take(other, [] {});
  EXPECT_TRUE(newcomer);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(links->held(), 1u);
  auto again = links->take(other);
  EXPECT_TRUE(again);
  EXPECT_FALSE(links->take(other)) << "the kept place stays";
}

// Many small networks share all of the front's places evenly, none above
// its floor, and take back at once any place they lose: a newcomer of a
// network that holds none still gets a place each time it comes, the oldest
// of those whose network keeps another; its network takes no second one
// while it holds the first. Without `new_networks` the evenly shared places
// all stay.
TEST(SourceLimit, ANetworkHoldingNoneGetsAPlaceUnderEvenFloods) {
  struct Flood {
    const char* name;
    int networks, each;
    int refused, lost;  // of the flood itself: places past the 4,096, and those taken for its late networks
  };
  const Flood floods[] = {{"1,024 /24s of 4", 1024, 4, 0, 0}, {"2,100 /24s of 2", 2100, 2, 52, 52}};
  for (const auto& f : floods) {
    for (const bool new_networks : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (new_networks ? "" : ", without new_networks"));
      auto limit = SourceLimit::make({64, 256, 4096, 4, 4, new_networks});
      struct Place {
        asio::ip::address from;
        SourceLimit::Slot slot;
        bool gone = false;
      };
      std::deque<Place> places;
      std::vector<std::size_t> lost;  // in the order taken away
      auto take = [&](std::size_t i) {
        places[i].gone = false;
        places[i].slot = limit->take(places[i].from, [&places, &lost, i] {
          places[i].gone = true;
          lost.push_back(i);
        });
        return bool(places[i].slot);
      };
      int refused = 0;
      for (int n = 0; n < f.networks; ++n) {
        const auto from =
            asio::ip::make_address("10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1");
        for (int k = 0; k < f.each; ++k) {
          places.push_back({from, {}, false});
          refused += !take(places.size() - 1);
        }
      }
      EXPECT_EQ(refused, new_networks ? f.refused : f.refused * 2);
      EXPECT_EQ(lost.size(), new_networks ? std::size_t(f.lost) : 0u);
      ASSERT_EQ(limit->held(), 4096u);
      int served = 0;
      const auto newcomer = asio::ip::make_address("198.51.100.7");
      for (int i = 0; i < 10; ++i) {
        auto slot = limit->take(newcomer, [] {});
        served += bool(slot);
        if (slot) EXPECT_FALSE(limit->take(newcomer, [] {})) << "a second place while it holds one";
        slot.release();
        // The flood takes back what it lost.
        for (std::size_t p = 0; p < places.size(); ++p) {
          if (places[p].gone) take(p);
        }
      }
      if (!new_networks) {
        EXPECT_EQ(served, 0);
        EXPECT_TRUE(lost.empty());
        continue;
      }
      EXPECT_EQ(served, 10);
      EXPECT_EQ(lost.size(), std::size_t(f.lost) + 10);
      // Oldest first: the flood's first places.
      for (auto p : lost) EXPECT_LT(p, 128u);
    }
  }
}

// Of the places a network holding none may take, the oldest goes, unless
// its network would be left with none: a busier network's younger one then.
TEST(SourceLimit, ANetworkHoldingNoneTakesTheOldestOfANetworkKeepingAnother) {
  const PlaceCase cases[] = {
      {"the oldest, not the busiest's",
       {8, 8, 5, 4, 4, true},
       {{"192.0.2.1"}, {"192.0.2.1"}, {"198.51.100.1"}, {"198.51.100.1"}, {"198.51.100.1"}},
       "203.0.113.1",
       true,
       0},
      {"never a network's last",
       {8, 8, 4, 4, 4, true},
       {{"192.0.2.1"}, {"198.51.100.1"}, {"198.51.100.2"}, {"198.51.100.3"}},
       "203.0.113.1",
       true,
       1},
      {"the oldest of all when each holds one",
       {8, 8, 3, 4, 4, true},
       {{"192.0.2.1"}, {"198.51.100.1"}, {"198.18.0.1"}},
       "203.0.113.1",
       true,
       0},
      {"kept places stay",
       {8, 8, 3, 4, 4, true},
       {{"192.0.2.1", true}, {"192.0.2.1"}, {"198.51.100.1"}},
       "203.0.113.1",
       true,
       1},
      {"nothing for a network that holds one",
       {8, 8, 3, 4, 4, true},
       {{"192.0.2.1"}, {"198.51.100.1"}, {"198.51.100.2"}},
       "192.0.2.9",
       false,
       -1},
  };
  for (const auto& c : cases) check_places(c);
}

TEST(SourceLimit, OpeningTimeShortensAsThePlacesFill) {
  struct Case {
    std::size_t held, total;
    core::Duration time;
  } cases[] = {
      {0, 4096, 10s},   {2048, 4096, 10s}, {3072, 4096, 5s}, {3584, 4096, 2500ms},
      {4000, 4096, 2s}, {4096, 4096, 2s},  {5000, 4096, 2s}, {7, 0, 10s},
  };
  for (const auto& c : cases) EXPECT_EQ(opening_time(10s, c.held, c.total), c.time) << c.held << " of " << c.total;
}

// Clients that never read fill their queues only up to a budget for all
// of them together; a client that reads still gets every packet.
TEST(RelayServerFrames, QueuesTogetherStayWithinTheirBudget) {
  RelayServerConfig cfg;
  cfg.queue_bytes = 32u << 10;
  cfg.queues_bytes = 48u << 10;
  cfg.queue_floor = 4u << 10;
  MemoryRelay relay(cfg);
  const std::size_t login_bytes = 2 * relay::k_header + 32;  // challenge and ok
  std::vector<PublicKey> stuck;
  for (std::uint8_t i = 10; i < 14; ++i) {
    LinkScript s{secret(i), {}, 0, true};
    s.reads_up_to = login_bytes;
    relay.add(std::move(s));
    stuck.push_back(public_key_of(secret(i)));
  }
  auto reader = relay.add({secret(2), {}, 0, true});
  auto sender = relay.add({secret(1), {}, 0, true});
  relay.settle();
  const auto to_reader = public_key_of(secret(2));
  for (int n = 0; n < 40; ++n) {
    Bytes round;
    for (auto& k : stuck) round = join({round, relay::frame(Frame::Send, k, filled(1000, 1))});
    sender->send(join({round, relay::frame(Frame::Send, to_reader, filled(1000, 2))}));
    relay.settle();
  }
  EXPECT_EQ(count(reader->frames(), Frame::Recv), 40u);
  const auto s = relay.server->stats();
  EXPECT_LE(s.queued, cfg.queues_bytes + stuck.size() * cfg.queue_floor);
  EXPECT_GT(s.dropped, 0u);
  // Once they are gone, their bytes leave the budget.
  relay.clock.advance(cfg.idle_timeout + 1s);
  relay.settle();
  relay.run({});
  EXPECT_EQ(relay.server->stats().queued, 0u);
}

}  // namespace
}  // namespace zavc::p2p

namespace zavc::p2p {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using relay::Frame;
using Bytes = std::vector<std::uint8_t>;

// Links on their own strands over four threads, each sending to two others
// in runs of mixed lengths, several frames per read: every packet arrives,
// once, in its sender's order and with its sender's key; the counts add up.
TEST(RelayServerFrames, LinksOnManyThreadsGetEveryPacketInOrder) {
  constexpr std::uint32_t k_links = 16, k_packets = 400;
  core::ManualClock clock;
  RelayServerConfig cfg;
  cfg.clock = &clock;
  auto server = RelayServer::make(cfg);
  asio::io_context io(4);
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });

  auto key_of = [](std::uint32_t i) {
    SecretKey k;
    k.seed.fill(static_cast<std::uint8_t>(i + 1));
    return k;
  };
  std::vector<std::shared_ptr<LinkLog>> logs;
  for (std::uint32_t i = 0; i < k_links; ++i) {
    auto log = std::make_shared<LinkLog>();
    LinkScript s{key_of(i), {}, 3000, true};
    auto serve = [](std::shared_ptr<RelayServer> server, std::unique_ptr<ByteStream> link) -> core::Task<void> {
      co_await server->serve(std::move(link), {});
    };
    core::spawn(io.get_executor(), serve(server, std::make_unique<MemoryLink>(std::move(s), log)));
    logs.push_back(log);
  }
  ASSERT_TRUE(zavc::test::wait_until([&] { return server->stats().clients == k_links; }));

  // Packet: the sequence number to that destination, then filler.
  for (std::uint32_t i = 0; i < k_links; ++i) {
    Bytes script;
    std::uint32_t seq[2] = {0, 0};
    for (std::uint32_t n = 0; n < k_packets; ++n) {
      const int to = (n / (1 + n % 5)) % 2;  // runs of one to five
      Bytes packet(40 + n % 90, static_cast<std::uint8_t>(i));
      std::memcpy(packet.data(), &seq[to], sizeof seq[to]);
      ++seq[to];
      auto f = relay::frame(Frame::Send, public_key_of(key_of((i + 1 + to) % k_links)), packet);
      script.insert(script.end(), f.begin(), f.end());
    }
    logs[i]->send(script);
  }
  const std::uint64_t total = std::uint64_t{k_links} * k_packets;
  auto received = [&] {
    std::size_t n = 0;
    for (auto& l : logs) n += count(l->frames(), Frame::Recv);
    return n;
  };
  EXPECT_TRUE(zavc::test::wait_until([&] { return received() >= total; }, 30s)) << received() << " of " << total;
  for (std::uint32_t r = 0; r < k_links; ++r) {
    std::map<PublicKey, std::uint32_t> next;
    std::size_t got = 0;
    for (auto& [type, payload] : logs[r]->frames()) {
      if (type != Frame::Recv) continue;
      ASSERT_GE(payload.size(), 32u + 4u);
      PublicKey from{};
      std::copy_n(payload.begin(), 32, from.begin());
      std::uint32_t seq;
      std::memcpy(&seq, payload.data() + 32, sizeof seq);
      EXPECT_EQ(seq, next[from]++) << "link " << r;
      ++got;
    }
    EXPECT_EQ(next.size(), 2u) << "link " << r;
    EXPECT_EQ(got, k_packets) << "link " << r;
  }
  const auto st = server->stats();
  EXPECT_EQ(st.packets, total);
  EXPECT_EQ(st.dropped, 0u);
  EXPECT_EQ(st.gone, 0u);

  server->close_all();
  work.reset();
  for (auto& t : threads) t.join();
  EXPECT_EQ(server->stats().clients, 0u);
}

}  // namespace
}  // namespace zavc::p2p
