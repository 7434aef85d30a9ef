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

// What the route and the server loop read of the node's relay: online, or
// known to be down (a relay still trying is neither).
TEST(RouteRelayView, OnlineAndKnownDown) {
  using S = p2p::RelayState;
  struct Case {
    std::vector<S> states;
    bool online, down;
  } cases[] = {
      {{}, false, true},
      {{S::Online}, true, false},
      {{S::Connecting}, false, false},
      {{S::Lost}, false, true},
      {{S::Lost, S::Connecting}, false, false},
      {{S::Lost, S::Online}, true, false},
  };
  for (const auto& c : cases) {
    p2p::RelayView view;
    for (auto s : c.states) view.push_back({"https://relay.example", s, {}});
    EXPECT_EQ(p2p::is_online(view), c.online) << view.size();
    EXPECT_EQ(p2p::is_down(view), c.down) << view.size();
  }
}

}  // namespace
}  // namespace zavc::net::route
