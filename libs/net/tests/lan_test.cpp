// The local-network peer table's lookups: the ID a peer announces and the
// bounded wait for a peer announcing an ID.
#include <gtest/gtest.h>

#include <future>

#include "zavc/core/runtime.hpp"
#include "zavc/net/lan.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::lan {
namespace {

using namespace std::chrono_literals;

std::uint32_t with_check_digit(std::uint32_t first_eight) {
  return first_eight * 10 + sign::device_id::damm_digit(first_eight);
}

TEST(LanPeerId, AnnouncedTextGivesTheIdOrNone) {
  auto id = with_check_digit(48291305);
  auto digits = std::to_string(id);
  auto wrong = std::to_string(id / 10 * 10 + (id % 10 + 1) % 10);
  struct Case {
    std::string data;
    bool has_id;
  };
  std::vector<Case> cases{
      {"zl1 " + digits, true},
      {"zl1   " + digits + " \t", true},
      {"zl1 +" + digits, true},
      {"zl1 0" + digits, true},
      {"zl1", false},
      {"zl1 ", false},
      {"zl1 " + wrong, false},
      {"zl1 -" + digits, false},
      {"zl1 ++" + digits, false},
      {"zl1 " + digits + "x", false},
      {"zl1 99999999999", false},
      {"ZL1 " + digits, false},
      {"zl2 " + digits, false},
      {"zl1" + digits, false},
      {" zl1 " + digits, false},
  };
  for (const auto& c : cases) {
    auto got = peer_id(c.data);
    EXPECT_EQ(got.has_value(), c.has_id) << c.data;
    if (got && c.has_id) {
      EXPECT_EQ(got->value(), id) << c.data;
    }
  }
}

class LanWait : public ::testing::Test {
 protected:
  LanWait() {
    lan_->table = std::make_shared<PeerTable>();
    lan_->clock = &clock_;
  }
  ~LanWait() override { rt_.shutdown(); }
  void add(std::uint8_t key_byte, std::string data) {
    p2p::mdns::Peer p;
    p.key.fill(key_byte);
    p.user_data = std::move(data);
    std::lock_guard lock(lan_->table->mutex);
    lan_->table->peers[p.key] = LanPeer{p, clock_.now()};
  }
  std::future<std::optional<p2p::mdns::Peer>> wait(sign::DeviceId id, core::Duration limit) {
    return core::spawn_future(rt_.executor(), wait_for_id(lan_, id, limit));
  }

  core::ManualClock clock_;
  std::shared_ptr<LanDiscovery> lan_ = std::make_shared<LanDiscovery>();
  core::Runtime rt_{2};
  sign::DeviceId id_ = *sign::device_id::check(with_check_digit(48291305));
};

// A multicast socket that cannot join says so in the program's own words.
TEST_F(LanWait, AStartThatCannotJoinSaysMdnsIsUnavailable) {
  LanOptions bad;
  bad.port = 0;
  bad.group = asio::ip::make_address_v4("10.0.0.1");  // not a multicast group
  core::TaskGroup tasks;
  auto started = core::block_on(rt_.executor(), start(
                                                    rt_.executor(), tasks, p2p::PublicKey{}, false,
                                                    [] { return p2p::mdns::Announcement{}; }, bad));
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().full().starts_with("mDNS недоступен: ")) << started.error().full();
  tasks.cancel();
}

TEST_F(LanWait, LivePeersAreOrderedByIdAndAgeOut) {
  add(1, "zl1");
  add(2, "zl1 " + std::to_string(with_check_digit(48291305)));
  add(3, "zl1 " + std::to_string(with_check_digit(12345678)));
  clock_.advance(119s);
  add(4, "zl1 x");
  auto order = [&] {
    std::vector<int> keys;
    for (const auto& p : live_peers(*lan_)) keys.push_back(p.key[0]);
    return keys;
  };
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1, 4}));
  // Heard 120 s ago: gone; the one heard since stays.
  clock_.advance(1s);
  EXPECT_EQ(order(), (std::vector<int>{4}));
}

TEST_F(LanWait, FindsAnnouncedIdsWithinTheLimitOnly) {
  add(1, "zl1");
  add(2, "zl1 " + std::to_string(id_.value()));
  // Already listed: found at once, no timer.
  auto found = wait(id_, 4s).get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->key[0], 2);

  // A zero limit looks once.
  auto other = *sign::device_id::check(with_check_digit(12345678));
  EXPECT_FALSE(wait(other, 0s).get());

  // Announced while waiting: found at the next look, 100 ms later.
  auto late = wait(other, 4s);
  ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers() == 1; }));
  add(3, "zl1 " + std::to_string(other.value()));
  clock_.advance(100ms);
  auto got = late.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->key[0], 3);

  // Nobody announces it: nothing after the limit.
  auto none = *sign::device_id::check(with_check_digit(87654321));
  auto missing = wait(none, 700ms);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers() == 1; }));
    clock_.advance(100ms);
  }
  EXPECT_FALSE(missing.get());
}

}  // namespace
}  // namespace zavc::net::lan
