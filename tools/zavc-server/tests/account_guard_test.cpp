// The account guard's counting of failed logins: who waits for whose
// guesses, by address, network and account.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
// longer with every guess one of them makes when the wait ends. The owner's
// known address logs in all along, and another account is another count. A
// network that took no part waits only for the next try of the networks new
// to the account, one every few minutes for all of them. An hour without a
// guess and the count is forgotten.
TEST(AccountGuard, AnAccountTakesAFewDozenGuessesFromAllNetworks) {
  core::ManualClock clock;
  auto l = limits();
  l.stranger_failures = 30;
  l.new_network_every = 3min;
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
  EXPECT_EQ(guard.begin_login(network(200), "owner"), 3min) << "a network that never guessed";
  EXPECT_TRUE(logs_in("192.0.2.10")) << "the owner's known address";
  EXPECT_FALSE(logs_in("198.51.100.1")) << "a new address of the owner, before the new networks' turn";
  EXPECT_EQ(guard.begin_login(network(0), "other"), 0s);
  int crowd = 50;
  for (auto wait : {30s, 60s, 120s}) {
    clock.advance(wait);
    EXPECT_EQ(guard.begin_login(network(crowd++), "owner"), 0s);
    EXPECT_EQ(guard.begin_login(network(crowd++), "owner"), 2 * wait);
    EXPECT_TRUE(logs_in("192.0.2.10"));
  }
  EXPECT_TRUE(logs_in("198.51.100.1")) << "the owner's new address, once the new networks' turn came";
  EXPECT_EQ(guard.begin_login(network(300), "owner"), 3min) << "the next new network";
  clock.advance(1h);
  EXPECT_EQ(guard.begin_login(network(crowd), "owner"), 0s);
}

// The guessing the owner met: a hundred /24s send five wrong passwords each,
// then the stranger guesses once each time it is told its wait is over, from
// its networks in turn. The owner comes from a network the account never
// saw, tries, and tries again when the wait it was told is over (a little
// later, as a person does): it gets in within a few minutes, also after
// mistyping once. (With one wait for every stranger it never got in.)
TEST(AccountGuard, TheOwnersNewNetworkGetsInWhileAStrangerGuessesAtEveryWaitsEnd) {
  struct Case {
    const char* what;
    core::Duration arrives;  // after the five guesses of each network
    bool mistypes;
  } cases[] = {
      {"at once", 0s, false},
      {"twenty minutes on", 20min, false},
      {"two hours on, mistyping first", 2h, true},
  };
  auto network = [](int n) { return "10.1." + std::to_string(n) + ".1"; };
  for (const auto& c : cases) {
    core::ManualClock clock;
    AccountGuard guard(AccountLimits{}, clock);
    for (int n = 0; n < 100; ++n) {
      for (int g = 0; g < 5; ++g) (void)guard.begin_login(network(n), "owner");
    }
    const auto start = clock.now();
    auto stranger_next = start, owner_next = start + c.arrives;
    const auto give_up = owner_next + 1h;
    int turn = 0;
    bool mistype = c.mistypes;
    std::optional<core::Duration> owner_in;
    while (!owner_in && clock.now() < give_up) {
      const auto next = std::min(stranger_next, owner_next);
      if (next > clock.now()) clock.advance(next - clock.now());
      if (stranger_next <= clock.now()) {
        const auto wait = guard.begin_login(network(turn++ % 100), "owner");
        stranger_next = clock.now() + std::max<core::Duration>(wait, 1s);
      }
      if (owner_next <= clock.now()) {
        const auto wait = guard.begin_login("198.51.100.7", "owner");
        if (wait > core::Duration::zero()) {
          owner_next = clock.now() + wait + 5s;
        } else if (mistype) {
          mistype = false;
          owner_next = clock.now() + 5s;
        } else {
          guard.login_succeeded("198.51.100.7", "owner");
          owner_in = clock.now() - (start + c.arrives);
        }
      }
    }
    if (!owner_in) {
      ADD_FAILURE() << c.what << ": the owner was kept out for an hour";
      continue;
    }
    EXPECT_LE(*owner_in, 4min) << c.what;
  }
}

// A stranger with a network to spare for every try: each second one network
// that took part guesses, and one never seen before. It gets the account's
// few dozen, the crowd's doubling wait and one try every few minutes: no
// more than sixty checked guesses in the first hour, thirty in each later one.
TEST(AccountGuard, AStrangerOfEndlessNetworksGetsAFewDozenCheckedGuessesAnHour) {
  core::ManualClock clock;
  AccountGuard guard(AccountLimits{}, clock);
  auto slash24 = [](int n) { return "10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1"; };
  int fresh = 0;
  std::vector<int> checked(4, 0);
  for (int s = 0; s < 4 * 3600; ++s) {
    const auto hour = static_cast<std::size_t>(s / 3600);
    checked[hour] += guard.begin_login(slash24(s % 100), "owner") == core::Duration::zero();
    checked[hour] += guard.begin_login(slash24(1000 + fresh++), "owner") == core::Duration::zero();
    clock.advance(1s);
  }
  EXPECT_LE(checked[0], 60);
  for (std::size_t h = 1; h < checked.size(); ++h) EXPECT_LE(checked[h], 30) << "hour " << h + 1;
}

}  // namespace
}  // namespace zavc::server
