// The admission gate: expiry at exactly 60 s, single use, key binding, revocation.
#include <gtest/gtest.h>

#include "zavc/net/gate.hpp"

namespace zavc::net::gate {
namespace {

using namespace std::chrono_literals;

Key32 key(std::uint8_t b) {
  Key32 k{};
  k.fill(b);
  return k;
}
Token token(std::uint8_t b) {
  Token t{};
  t.fill(b);
  t[31] = static_cast<std::uint8_t>(b ^ 0x5a);
  return t;
}

struct GateTest : ::testing::Test {
  core::ManualClock clock;
  Gate gate{clock};
};

TEST_F(GateTest, EntryLivesStrictlyLessThanSixtySeconds) {
  struct Case {
    core::Duration after;
    bool admitted;
  };
  for (auto c : {Case{0s, true}, Case{59s, true}, Case{59999ms, true}, Case{60s, false}, Case{61s, false}}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count());
    core::ManualClock clk;
    Gate g(clk);
    admit(g, key(1), token(1), 0b1011);
    clk.advance(c.after);
    auto r = take(g, key(1), token(1));
    EXPECT_EQ(r.has_value(), c.admitted);
    if (r) {
      EXPECT_EQ(*r, 0b1011u);
    }
  }
}

TEST_F(GateTest, TokenOpensOneSessionOnly) {
  admit(gate, key(1), token(1), 1);
  EXPECT_EQ(take(gate, key(1), token(1)), 1u);
  EXPECT_EQ(take(gate, key(1), token(1)), std::nullopt);
  EXPECT_EQ(gate.size(), 0u);
}

TEST_F(GateTest, ForeignKeyLeavesTheEntryForItsOwner) {
  admit(gate, key(1), token(1), 3);
  EXPECT_EQ(take(gate, key(2), token(1)), std::nullopt);
  EXPECT_EQ(gate.size(), 1u);
  EXPECT_EQ(take(gate, key(1), token(1)), 3u);
}

TEST_F(GateTest, EachTokenTakesOnlyItsOwnEntry) {
  admit(gate, key(1), token(1), 1);
  admit(gate, key(1), token(2), 8);
  EXPECT_EQ(take(gate, key(1), token(2)), 8u);
  EXPECT_EQ(take(gate, key(1), token(2)), std::nullopt);
  EXPECT_EQ(take(gate, key(1), token(1)), 1u);
  // A token differing only in its last byte is another token.
  admit(gate, key(1), token(3), 1);
  auto near = token(3);
  near[31] ^= 1;
  EXPECT_EQ(take(gate, key(1), near), std::nullopt);
}

TEST_F(GateTest, RevokeRemovesEveryEntryOfTheKeyOnly) {
  admit(gate, key(1), token(1), 1);
  admit(gate, key(2), token(2), 2);
  clock.advance(61s);                // both expired, not yet purged
  admit(gate, key(1), token(3), 1);  // purges the expired ones on the way
  admit(gate, key(2), token(4), 2);
  admit(gate, key(1), token(5), 1);
  revoke_key(gate, key(1));
  EXPECT_EQ(gate.size(), 1u);
  EXPECT_EQ(take(gate, key(1), token(3)), std::nullopt);
  EXPECT_EQ(take(gate, key(2), token(4)), 2u);
}

TEST_F(GateTest, RevokeDoesNotPurgeExpiredEntriesOfOtherKeys) {
  admit(gate, key(2), token(2), 2);
  clock.advance(70s);
  revoke_key(gate, key(1));
  EXPECT_EQ(gate.size(), 1u);
  EXPECT_EQ(take(gate, key(2), token(2)), std::nullopt);
  EXPECT_EQ(gate.size(), 0u);
}

TEST_F(GateTest, TakeOnAnEmptyGateFindsNothing) { EXPECT_EQ(take(gate, key(1), token(1)), std::nullopt); }

}  // namespace
}  // namespace zavc::net::gate
