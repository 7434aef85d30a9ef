// The account guard's counting of failed logins: who waits for whose
// guesses, by address, network and account.
#include <gtest/gtest.h>

#include "account_guard.hpp"

namespace zavc::server {
namespace {

using namespace std::chrono_literals;

AccountLimits limits() {
  AccountLimits l;
  l.account_failures = 5;
  l.address_failures = 20;
  l.network_failures = 40;
  l.first_wait = 30s;
  l.longest_wait = 15min;
  return l;
}

TEST(AccountGuard, KeysOfAddressesAndNetworks) {
  struct Case {
    const char* client;
    const char* address;
    const char* network;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", "192.0.2.0/24"},
      {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.0/24"},
      {"2001:db8:1:2::5", "2001:db8:1:2::/64", "2001:db8:1::/48"},
      {"no address", "no address", "no address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_key(c.client), c.address) << c.client;
    EXPECT_EQ(network_key(c.client), c.network) << c.client;
  }
}

// A stranger guessing the owner's password waits, its whole network with
// it, and each guess made when its wait ends doubles only its own wait: the
// owner, from a network that never failed, logs in all along. A guesser on
// the owner's own network leaves alone the address the owner logged in from.
TEST(AccountGuard, AStrangersGuessesSlowTheStrangerNotTheOwner) {
  core::ManualClock clock;
  AccountGuard guard(limits(), clock);
  auto owner_logs_in = [&](const char* from) {
    if (guard.begin_login(from, "owner") != core::Duration::zero()) return false;
    guard.login_succeeded(from, "owner");
    return true;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.begin_login("127.0.5.1", "owner"), 0s) << i;
  EXPECT_EQ(guard.begin_login("127.0.5.1", "owner"), 30s);
  EXPECT_EQ(guard.begin_login("127.0.5.9", "owner"), 30s) << "its /24 waits with it";
  EXPECT_TRUE(owner_logs_in("127.0.0.1"));
  for (auto wait : {30s, 60s, 120s, 240s}) {
    clock.advance(wait);
    EXPECT_EQ(guard.begin_login("127.0.5.1", "owner"), 0s);
    EXPECT_EQ(guard.begin_login("127.0.5.1", "owner"), 2 * wait);
    EXPECT_TRUE(owner_logs_in("127.0.0.1"));
  }

  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.begin_login("127.0.0.7", "owner"), 0s) << i;
  EXPECT_EQ(guard.begin_login("127.0.0.8", "owner"), 30s) << "a new address of that network";
  EXPECT_TRUE(owner_logs_in("127.0.0.1"));
  // Another account is another count.
  EXPECT_EQ(guard.begin_login("127.0.5.1", "other"), 0s);
}

// Many addresses of one network, each guessing a little: past the network's
// count all of its addresses wait, IPv4 by the /24 and IPv6 by the /48,
// while the next network does not.
TEST(AccountGuard, ANetworksAddressesCountTogether) {
  core::ManualClock clock;
  AccountGuard guard(limits(), clock);
  for (int i = 0; i < 40; ++i) {
    const std::string v4 = "198.51.100." + std::to_string(i + 1);
    const std::string v6 = "2001:db8:1:" + std::to_string(i + 1) + "::1";
    const std::string account = "account " + std::to_string(i);
    EXPECT_EQ(guard.begin_login(v4, account), 0s) << v4;
    EXPECT_EQ(guard.begin_login(v6, account), 0s) << v6;
  }
  EXPECT_EQ(guard.begin_login("198.51.100.200", "another"), 30s);
  EXPECT_EQ(guard.begin_login("2001:db8:1:ff::1", "another"), 30s);
  EXPECT_EQ(guard.begin_login("198.51.101.1", "another"), 0s);
  EXPECT_EQ(guard.begin_login("2001:db8:2::1", "another"), 0s);
}

// A hundred /24s guessing one account, five each: together they get the
// few dozen the account takes from addresses it does not know, then wait,
// longer with every guess made when the wait ends. The owner's known
// address logs in all along; a new address of the owner waits with the
// strangers, and another account is another count. An hour without a
// guess and the count is forgotten.
TEST(AccountGuard, AnAccountTakesAFewDozenGuessesFromAllNetworks) {
  core::ManualClock clock;
  auto l = limits();
  l.stranger_failures = 30;
  l.forget_after = 1h;
  AccountGuard guard(l, clock);
  auto logs_in = [&](const std::string& from) {
    if (guard.begin_login(from, "owner") != core::Duration::zero()) return false;
    guard.login_succeeded(from, "owner");
    return true;
  };
  ASSERT_TRUE(logs_in("192.0.2.10"));
  auto network = [](int n) { return "10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1"; };
  int checked = 0;
  for (int n = 0; n < 100; ++n) {
    for (int g = 0; g < 5; ++g) checked += guard.begin_login(network(n), "owner") == core::Duration::zero();
  }
  EXPECT_EQ(checked, 30);
  EXPECT_EQ(guard.begin_login(network(200), "owner"), 30s) << "a network that never guessed";
  EXPECT_TRUE(logs_in("192.0.2.10")) << "the owner's known address";
  EXPECT_FALSE(logs_in("198.51.100.1")) << "a new address of the owner";
  EXPECT_EQ(guard.begin_login(network(0), "other"), 0s);
  for (auto wait : {30s, 60s, 120s}) {
    clock.advance(wait);
    EXPECT_EQ(guard.begin_login(network(300), "owner"), 0s);
    EXPECT_EQ(guard.begin_login(network(301), "owner"), 2 * wait);
    EXPECT_TRUE(logs_in("192.0.2.10"));
  }
  clock.advance(1h);
  EXPECT_TRUE(logs_in("198.51.100.1"));
}

}  // namespace
}  // namespace zavc::server
