/*
 * Checks that make_grant turns an allowing Decision into a grant only when its session token is
 * exactly 32 bytes long, and that the caller's values arrive in the grant unchanged.
 */
#include "zavc/proto/pairing.hpp"

#include <gtest/gtest.h>

using namespace zavc::proto;

TEST(Pairing, GrantNeedsAThirtyTwoByteToken) {
  HostAddr addr;
  addr.set_endpoint_id(std::string(32, 'k'));
  addr.set_relay_url("https://relay.example/");
  addr.add_direct_addrs("192.0.2.1:7844");
  std::array<std::uint8_t, 32> host_key{};
  host_key.fill(0x11);

  // An empty token and the lengths on either side of 32 must fail, so neither padding nor cutting
  // is acceptable.
  for (std::size_t len : {0u, 31u, 33u}) {
    Decision d;
    d.set_allow(true);
    d.set_session_token(std::string(len, 't'));
    auto g = pairing::make_grant(addr, "12 34 56", 482913053u, host_key, d, DISCOVERY_MODE_SERVER);
    ASSERT_FALSE(g) << len;
    EXPECT_EQ(g.error().full(), "некорректный токен");
  }

  Decision d;
  d.set_allow(true);
  d.set_granted_permissions(0b1011);
  d.set_expires_at_unix(1700000060);
  // The bytes 0 to 31 are all different and start with a NUL, so a reordered copy or one that
  // stops at a terminator would not match.
  std::string token;
  for (int i = 0; i < 32; ++i) token += static_cast<char>(i);
  d.set_session_token(token);
  auto g = pairing::make_grant(addr, "12 34 56", std::nullopt, host_key, d, DISCOVERY_MODE_FALLBACK);
  ASSERT_TRUE(g);
  EXPECT_EQ(std::string(g->session_token.begin(), g->session_token.end()), token);
  EXPECT_FALSE(g->host_id) << "a host found by key has no ID";
  EXPECT_EQ(g->host_key, host_key);
  EXPECT_EQ(g->granted_permissions, 0b1011u);
  EXPECT_EQ(g->discovery, DISCOVERY_MODE_FALLBACK);
  EXPECT_EQ(g->check_code, "12 34 56");
  EXPECT_EQ(g->host_addr.direct_addrs(0), "192.0.2.1:7844");
}
