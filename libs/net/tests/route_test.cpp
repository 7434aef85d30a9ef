// What the route dials: the host's address as the grant names it.
#include <gtest/gtest.h>

#include "zavc/net/route.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::route {
namespace {

TEST(RouteAddress, TakesTheKeyTheRelayAndTheAddressesThatParse) {
  proto::SessionGrant g;
  g.host_key = p2p::public_key_of(p2p::generate_secret());
  g.host_addr.set_relay_url("https://relay.example:443");
  for (const char* a : {"192.0.2.1:7844", "[2001:db8::1]:9000", "192.0.2.1:7844", "host.example:1", "1.2.3.4",
                        "1.2.3.4:0", "1.2.3.4:70000", "::1:5", "[::1]:x"})
    g.host_addr.add_direct_addrs(a);
  auto addr = endpoint_addr(host_of(g));
  ASSERT_TRUE(addr) << addr.error().full();
  EXPECT_EQ(addr->key, g.host_key);
  EXPECT_EQ(addr->relay_url, std::optional<std::string>("https://relay.example:443"));
  ASSERT_EQ(addr->direct.size(), 2u);
  EXPECT_EQ(addr->direct[0], p2p::UdpAddr(asio::ip::make_address("192.0.2.1"), 7844));
  EXPECT_EQ(addr->direct[1], p2p::UdpAddr(asio::ip::make_address("2001:db8::1"), 9000));
  auto relay = p2p::relay_only_addr(*addr);
  ASSERT_TRUE(relay);
  EXPECT_TRUE(relay->direct.empty());

  // No relay, or one that does not parse: only the direct entries.
  for (const char* url : {"", "relay.example", "https://"}) {
    g.host_addr.set_relay_url(url);
    auto without = endpoint_addr(host_of(g));
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->relay_url) << url;
    EXPECT_FALSE(p2p::relay_only_addr(*without)) << url;
  }

  // Bytes that are no curve point fail before anything is dialled.
  for (std::uint8_t b = 2; sign::crypto::parse_public_key(g.host_key); ++b) {
    g.host_key.fill(0);
    g.host_key[0] = b;
  }
  EXPECT_FALSE(endpoint_addr(host_of(g)));
}

}  // namespace
}  // namespace zavc::net::route
