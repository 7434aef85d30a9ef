// Multicast-DNS discovery: the record codec, and two services finding each
// other over multicast on the loopback interface.
#include <gtest/gtest.h>

#include <random>

#include "zavc/core/runtime.hpp"
#include "zavc/p2p/mdns.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::p2p::mdns {
namespace {

using namespace std::chrono_literals;

PublicKey key_of(std::uint8_t b) {
  PublicKey k{};
  k.fill(b);
  return k;
}

TEST(MdnsCodec, AnnouncementRoundTripsAndQueriesAreRecognised) {
  Announcement a{key_of(0xAB),
                 {UdpAddr(asio::ip::make_address("192.168.1.5"), 7844), UdpAddr(asio::ip::make_address("fe80::1"), 9)},
                 "zl1 123456789"};
  auto bytes = encode_announcement("zavlink", a, 120s);
  auto p = parse(bytes, "zavlink");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->is_query);
  ASSERT_EQ(p->peers.size(), 1u);
  EXPECT_EQ(p->peers[0].first.key, a.key);
  EXPECT_EQ(p->peers[0].first.addrs, a.addrs);
  EXPECT_EQ(p->peers[0].first.user_data, "zl1 123456789");
  EXPECT_EQ(p->peers[0].second, 120u);
  // Another service's records are ignored; queries are told apart.
  EXPECT_TRUE(parse(bytes, "other")->peers.empty());
  auto q = parse(encode_query("zavlink"), "zavlink");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->is_query && q->asks_service);
  EXPECT_FALSE(parse(encode_query("other"), "zavlink")->asks_service);
}

TEST(MdnsCodec, MalformedPacketsAreRefusedNotTrusted) {
  auto good = encode_announcement("zavlink", Announcement{key_of(1), {}, "zl1"}, 120s);
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    auto p = parse(std::span(good.data(), cut), "zavlink");
    EXPECT_TRUE(!p || p->peers.empty()) << cut;
  }
  // A compression pointer that points at itself must not loop.
  std::vector<std::uint8_t> loop{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 12};
  EXPECT_FALSE(parse(loop, "zavlink"));
}

struct Node {
  std::shared_ptr<Service> service;
  std::shared_ptr<core::MpscQueue<Event>> events;
};

class MdnsLoopback : public ::testing::Test {
 protected:
  ~MdnsLoopback() override {
    tasks_.cancel();
    EXPECT_TRUE(tasks_.wait_blocking(3s));
    rt_.shutdown();
  }
  Options options() {
    Options o;
    o.group = asio::ip::make_address_v4("239.255.42.99");
    o.port = port_;
    o.interface = asio::ip::make_address_v4("127.0.0.1");
    o.query_interval = 200ms;
    o.announce_interval = 200ms;
    return o;
  }
  Result<Node> start(PublicKey key, bool advertise, std::string data, Options o) {
    auto s = Service::start(
        rt_.executor(), tasks_, key, advertise,
        [key, data] {
          return Announcement{key, {}, data};
        },
        o);
    if (!s) return std::unexpected(s.error());
    auto n = Node{*s, (*s)->subscribe()};
    return n;
  }
  std::optional<Event> next(Node& n) {
    auto f = core::spawn_future(rt_.executor(), core::with_timeout(core::system_clock(), 3s, n.events->pop()));
    auto r = f.get();
    if (!r || !*r) return std::nullopt;
    return **r;
  }
  core::Runtime rt_{2};
  // The services' clocks: they must outlive the tasks, which end in the
  // destructor, after the test's own locals are gone.
  core::ManualClock clock_, host_clock_, listener_clock_;
  core::TaskGroup tasks_;
  std::uint16_t port_ = static_cast<std::uint16_t>(20000 + std::random_device{}() % 20000);
};

TEST_F(MdnsLoopback, ListenerSeesAdvertiserButNotTheOtherWay) {
  auto host = start(key_of(1), true, "zl1 123", options());
  auto viewer = start(key_of(2), false, "zl1", options());
  if (!host || !viewer) GTEST_SKIP() << "no multicast here";
  auto ev = next(*viewer);
  if (!ev) GTEST_SKIP() << "multicast on loopback is not delivered here";
  EXPECT_EQ(ev->kind, Event::Kind::Seen);
  EXPECT_EQ(ev->peer.key, key_of(1));
  EXPECT_EQ(ev->peer.user_data, "zl1 123");
  // The host hears no announcement of the viewer, and skips its own.
  auto none = next(*host);
  EXPECT_FALSE(none);
}

TEST_F(MdnsLoopback, PeersExpireAndAFloodIsCapped) {
  auto& clock = clock_;
  auto o = options();
  o.clock = &clock;
  o.max_peers = 4;
  auto listener = start(key_of(9), false, "", o);
  if (!listener) GTEST_SKIP() << "no multicast here";
  asio::ip::udp::socket sock(rt_.executor(), asio::ip::udp::v4());
  sock.set_option(asio::ip::multicast::outbound_interface(o.interface));
  sock.set_option(asio::ip::multicast::enable_loopback(true));
  for (std::uint8_t i = 10; i < 30; ++i) {
    auto bytes = encode_announcement("zavlink", Announcement{key_of(i), {}, "zl1"}, 120s);
    sock.send_to(asio::buffer(bytes), UdpAddr(o.group, o.port));
  }
  std::vector<PublicKey> seen;
  while (auto ev = next(*listener)) {
    if (ev->kind == Event::Kind::Seen) seen.push_back(ev->peer.key);
    if (seen.size() == 4) break;
  }
  if (seen.empty()) GTEST_SKIP() << "multicast on loopback is not delivered here";
  EXPECT_EQ(seen.size(), 4u);
  ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() > 0; }));
  clock.advance(121s);
  int expired = 0;
  while (auto ev = next(*listener)) {
    if (ev->kind == Event::Kind::Expired) ++expired;
    if (expired == 4) break;
  }
  EXPECT_EQ(expired, 4);
}

// With nothing due the service sleeps: no wake-up each second to sweep a
// table that has nothing to expire.
TEST_F(MdnsLoopback, AnIdleServiceSleepsUntilSomethingIsDue) {
  auto& clock = clock_;
  auto o = options();
  o.clock = &clock;
  o.query_interval = 20s;
  o.announce_interval = 20s;
  auto node = start(key_of(9), true, "", o);
  if (!node) GTEST_SKIP() << "no multicast here";
  ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() > 0; }));
  ASSERT_TRUE(clock.next_deadline());
  EXPECT_GE(*clock.next_deadline() - clock.now(), 10s);
}

// Queries are answered at most once a second, however many arrive: 200
// queries draw no 200 announcements.
TEST_F(MdnsLoopback, QueriesAreAnsweredOnceASecond) {
  auto& host_clock = host_clock_;
  auto& listener_clock = listener_clock_;
  auto o = options();
  o.query_interval = 1h;
  o.announce_interval = 1h;
  // The listener first: the host's clock stands still, so its announcement
  // at start is the only one it makes, and a listener that joined the group
  // later would never hear it.
  o.clock = &listener_clock;
  auto listener = start(key_of(2), false, "", o);
  o.clock = &host_clock;
  auto host = start(key_of(1), true, "zl1 1", o);
  if (!host || !listener) GTEST_SKIP() << "no multicast here";
  if (!next(*listener)) GTEST_SKIP() << "multicast on loopback is not delivered here";
  // What is still on its way from the start.
  while (core::spawn_future(rt_.executor(), core::with_timeout(core::system_clock(), 300ms, listener->events->pop()))
             .get()) {
  }

  asio::ip::udp::socket sock(rt_.executor(), asio::ip::udp::v4());
  sock.set_option(asio::ip::multicast::outbound_interface(o.interface));
  sock.set_option(asio::ip::multicast::enable_loopback(true));
  auto flood_and_count = [&] {
    auto q = encode_query("zavlink");
    for (int i = 0; i < 200; ++i) sock.send_to(asio::buffer(q), UdpAddr(o.group, o.port));
    int heard = 0;
    while (auto ev =
               core::spawn_future(rt_.executor(), core::with_timeout(core::system_clock(), 1s, listener->events->pop()))
                   .get()) {
      if (*ev && (*ev)->kind == Event::Kind::Seen && (*ev)->peer.key == key_of(1)) ++heard;
    }
    return heard;
  };
  EXPECT_EQ(flood_and_count(), 0) << "answered within a second of the last announcement";
  host_clock.advance(1s);
  EXPECT_EQ(flood_and_count(), 1);
}

TEST(MdnsSource, OnlyLocalNetworksAreAnswered) {
  auto lo = asio::ip::make_address_v4("127.0.0.1");
  auto any = asio::ip::address_v4::any();
  EXPECT_TRUE(on_local_network(asio::ip::make_address_v4("127.0.0.9"), lo));
  EXPECT_TRUE(on_local_network(lo, any));
  EXPECT_FALSE(on_local_network(asio::ip::make_address_v4("203.0.113.7"), lo));
  EXPECT_FALSE(on_local_network(asio::ip::make_address_v4("203.0.113.7"), any));
}

}  // namespace
}  // namespace zavc::p2p::mdns
