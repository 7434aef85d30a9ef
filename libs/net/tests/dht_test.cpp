// The fallback mode's DHT: the address item's format, its signature as any
// Mainline node checks it, and publishing and finding addresses in a small
// private DHT on loopback.
#include <gtest/gtest.h>
#include <libtorrent/kademlia/ed25519.hpp>
#include <libtorrent/kademlia/item.hpp>

#include <fmt/format.h>

#include <cstring>

#include "zavc/core/runtime.hpp"
#include "zavc/net/dht.hpp"
#include "zavc/sign/dht_item.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::dht {
namespace {

// Tests the DHT side of the fallback mode from the bytes upwards. First the address list is
// encoded, decoded and fed malformed input, then item signatures are compared with those
// libtorrent makes from the same seed. The fixture finally starts a small DHT on loopback, in
// which one node publishes under its key and another finds the addresses by that key alone.
p2p::UdpAddr addr(const char* ip, std::uint16_t port) { return p2p::UdpAddr(asio::ip::make_address(ip), port); }

TEST(DhtValue, AddressesRoundTripAndForeignValuesAreRefused) {
  std::vector<p2p::UdpAddr> in{addr("192.168.1.20", 7844), addr("2001:db8::5", 443), addr("::ffff:10.0.0.1", 9),
                               addr("10.0.0.2", 0), addr("0.0.0.0", 80)};
  auto value = encode_addrs(in);
  EXPECT_EQ(value.substr(0, 9), std::string("l6:\xC0\xA8\x01\x14\x1E\xA4", 9));
  auto out = decode_addrs(value);
  ASSERT_TRUE(out);
  // The v4-mapped address comes back as v4; port 0 and unspecified are dropped.
  EXPECT_EQ(*out,
            (std::vector<p2p::UdpAddr>{addr("192.168.1.20", 7844), addr("2001:db8::5", 443), addr("10.0.0.1", 9)}));

  std::vector<p2p::UdpAddr> many(20, addr("10.1.1.1", 1));
  EXPECT_EQ(decode_addrs(encode_addrs(many))->size(), k_max_addrs);
  // An empty list is a valid value without addresses, which is not the same as a failed decode.
  EXPECT_EQ(decode_addrs("le"), std::vector<p2p::UdpAddr>{});

  std::string seventeen = "l";
  // The explicit length of 8 is needed because the literal contains zero bytes; without it the
  // string would end after three characters.
  for (int i = 0; i < 17; ++i) seventeen += std::string("6:\x0A\x00\x00\x01\x00\x01", 8);
  seventeen += "e";
  // These cover a missing end, an entry of five bytes, a length that runs past the data, a length
  // with a leading zero, bytes after the end, a dictionary, an integer entry and a list with too
  // many entries. One fault refuses the whole value, whereas encode_addrs shortens a long list.
  for (std::string bad : {std::string(""), std::string("l"), std::string("e"), std::string("l5:abcdee"),
                          std::string("l6:abce"), std::string("l06:abcdefe"), std::string("l6:abcdefex"),
                          std::string("d1:a6:abcdefe"), std::string("li5ee"), seventeen}) {
    EXPECT_FALSE(decode_addrs(bad)) << bad;
  }
}

TEST(DhtItem, SignatureIsTheOneEveryMainlineNodeChecks) {
  std::array<std::uint8_t, 32> seed{};
  // A fixed pattern of 1, 8, 15 up to 218 keeps the test repeatable, and each value fits in a
  // byte.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto key = sign::DeviceKey::from_seed(seed);

  std::array<char, 32> lt_seed{};
  std::memcpy(lt_seed.data(), seed.data(), 32);
  auto [pk, sk] = lt::dht::ed25519_create_keypair(lt_seed);
  // Both libraries must derive the same public key from the seed, or comparing their signatures
  // would say nothing.
  ASSERT_EQ(0, std::memcmp(pk.bytes.data(), key.public_key().data(), 32));

  std::string value = encode_addrs(std::vector<p2p::UdpAddr>{addr("127.0.0.1", 5555)});
  // Both forms are tried because an empty salt is left out of the signed bytes altogether, as the
  // last check in this test shows.
  for (std::string salt : {std::string(k_salt), std::string()}) {
    const std::int64_t seq = 1734350000123;
    auto ours = sign::dht_item::sign(key, salt, seq, value);
    auto theirs = lt::dht::sign_mutable_item(value, salt, lt::dht::sequence_number(seq), pk, sk);
    // Ed25519 signatures are deterministic, so the same key and message must give the same 64
    // bytes in both libraries.
    EXPECT_EQ(0, std::memcmp(ours.data(), theirs.bytes.data(), 64)) << salt;
    EXPECT_TRUE(sign::dht_item::verify(key.public_key(), salt, seq, value, ours));
    EXPECT_FALSE(sign::dht_item::verify(key.public_key(), salt, seq + 1, value, ours));
    EXPECT_FALSE(sign::dht_item::verify(key.public_key(), salt + "x", seq, value, ours));
    auto flipped = ours;
    flipped[10] ^= 1;
    EXPECT_FALSE(sign::dht_item::verify(key.public_key(), salt, seq, value, flipped));
  }
  // Salt and value get their length or key in front, but the value goes in as it is, being
  // bencoded already: 1:v is followed directly by le.
  EXPECT_EQ(sign::dht_item::signed_bytes("ab", 5, "le"), "4:salt2:ab3:seqi5e1:vle");
  EXPECT_EQ(sign::dht_item::signed_bytes("", -1, "le"), "3:seqi-1e1:vle");
}

std::shared_ptr<const sign::DeviceKey> new_key() {
  return std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
}

// Runs four nodes that know only each other. The first starts alone and the later ones join
// through its port, so it has to be in nodes_ before they start.
class PrivateDht : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) nodes_.push_back(start(new_key()));
  }
  // The order matters: the nodes go first, then their tasks are cancelled and awaited while the
  // runtime can still run them, and only then is the runtime shut down.
  void TearDown() override {
    nodes_.clear();
    tasks_.cancel();
    EXPECT_TRUE(tasks_.wait_blocking(std::chrono::seconds(5)));
    rt_.shutdown();
  }

  std::shared_ptr<Dht> start(std::shared_ptr<const sign::DeviceKey> key) {
    DhtOptions o;
    // Port 0 lets the system pick a free port, so several nodes and parallel test runs do not
    // collide.
    o.listen = "127.0.0.1:0";
    o.private_network = true;
    // Drops whatever entries the options start with, so that the loopback nodes are the only ones
    // contacted.
    o.bootstrap.clear();
    if (!nodes_.empty()) o.bootstrap.push_back(fmt::format("127.0.0.1:{}", nodes_.front()->udp_port()));
    o.retry = std::chrono::milliseconds(300);
    auto d = core::block_on(rt_.executor(), Dht::start(rt_.executor(), tasks_, std::move(key), o));
    EXPECT_TRUE(d) << (d ? "" : d.error().full());
    return d ? *d : nullptr;
  }

  std::vector<p2p::UdpAddr> lookup(Dht& d, const sign::Key32& key, core::Duration limit) {
    return core::block_on(rt_.executor(), d.lookup(key, limit));
  }

  core::Runtime rt_{2};
  core::TaskGroup tasks_;
  std::vector<std::shared_ptr<Dht>> nodes_;
};

TEST_F(PrivateDht, PublishedAddressesAreFoundByKeyAndNewerOnesWin) {
  auto host_key = new_key();
  auto host = start(host_key);
  auto viewer = start(new_key());
  ASSERT_TRUE(host && viewer);

  std::vector<p2p::UdpAddr> first{addr("127.0.0.1", 5555), addr("::1", 6666)};
  host->publish(first);
  ASSERT_TRUE(test::wait_until([&] { return host->published(); }, std::chrono::seconds(30)));
  std::vector<p2p::UdpAddr> found;
  // One lookup may come back empty while the item is still spreading, so it is repeated for up to
  // 30 s.
  ASSERT_TRUE(test::wait_until(
      [&] {
        found = lookup(*viewer, host_key->public_key(), std::chrono::seconds(5));
        return !found.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(found, first);

  std::vector<p2p::UdpAddr> second{addr("127.0.0.1", 7777)};
  host->publish(second);
  ASSERT_TRUE(test::wait_until([&] { return host->published(); }, std::chrono::seconds(30)));
  // A single lookup without repeats: it must return the newer list even though the older one was
  // stored under the same key.
  EXPECT_EQ(lookup(*viewer, host_key->public_key(), std::chrono::seconds(10)), second);

  // A key nobody published under gives nothing, within the limit.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(lookup(*viewer, new_key()->public_key(), std::chrono::seconds(10)).empty());
  // Allows one second beyond the 10 s limit for scheduling.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(11));
}

}  // namespace
}  // namespace zavc::net::dht
