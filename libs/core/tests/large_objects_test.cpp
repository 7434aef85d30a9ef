#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#include "zavc/core/large_objects.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::core::large_objects {
namespace {

using namespace std::chrono_literals;

// Objects count while they live (a moved hold once). The memory goes back
// a moment after the last of them went, once for a run of them going, and
// not while a newer one lives.
TEST(LargeObjects, MemoryGoesBackOnceAfterTheLastOfThemWent) {
  {
    Hold decoder(Kind::Decoder);
    Hold moved(std::move(decoder));
    Hold capture(Kind::Capture);
    capture = Hold(Kind::Capture);
    add(Kind::Picture);
    EXPECT_EQ(live(Kind::Decoder), 1u);
    EXPECT_EQ(live(Kind::Capture), 1u);
    EXPECT_EQ(live(Kind::Picture), 1u);
    remove(Kind::Picture);
  }
  EXPECT_EQ(live(Kind::Decoder) + live(Kind::Capture) + live(Kind::Picture), 0u);
  ASSERT_TRUE(test::wait_until([] { return returns() >= 1; }));
  const std::uint64_t before = returns();

  // The next session's capture began before the memory went back.
  { Hold decoder(Kind::Decoder); }
  std::optional<Hold> next(std::in_place, Kind::Capture);
  EXPECT_FALSE(test::wait_until([&] { return returns() != before; }, 800ms));
  // Its picture and then itself go: one return for both.
  { Hold picture(Kind::Picture); }
  next.reset();
  EXPECT_TRUE(test::wait_until([&] { return returns() == before + 1; }));
  EXPECT_FALSE(test::wait_until([&] { return returns() != before + 1; }, 800ms));
}

}  // namespace
}  // namespace zavc::core::large_objects
