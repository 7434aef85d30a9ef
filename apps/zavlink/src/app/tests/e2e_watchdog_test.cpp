// The end-to-end cases' watchdog: a case that hangs ends before ctest's
// limit, saying where its threads stood.
#include <gtest/gtest.h>

#include <thread>

#include "app/tests/e2e_fixture.hpp"

namespace zavc::gui::e2e {
namespace {

TEST(E2eWatchdogDeathTest, AHungCaseEndsWithWhereItsThreadsStand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Watchdog watchdog(std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::seconds(60));
      },
      ::testing::ExitedWithCode(1),
      // The threads' backtraces come from gdb where ptrace lets it attach;
      // the case's name and its children are said in any case.
      "AHungCaseEndsWithWhereItsThreadsStand still runs after 1 s; its threads:.*its children:");
}

}  // namespace
}  // namespace zavc::gui::e2e
