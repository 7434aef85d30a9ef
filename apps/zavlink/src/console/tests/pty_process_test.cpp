// The test helper that starts programs on a terminal, started from a process
// with other threads, as the end-to-end tests start theirs.
#include "console/tests/pty_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace zavc::console::testing {
namespace {

// Another thread sets a variable without pause, so the environment's lock
// is often held at the fork. Each start still runs the program, with the
// variables given set and the ones removed gone. A child that touched the
// environment itself before exec would wait on that lock for ever.
TEST(PtyProcessTest, StartsWhileAnotherThreadChangesTheEnvironment) {
  // Present before the churn: setting it again only swaps its string.
  setenv("ZAVC_PTY_CHURN", "a", 1);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (bool flip = false; !stop; flip = !flip) setenv("ZAVC_PTY_CHURN", flip ? "a" : "b", 1);
  });
  for (int round = 0; round < 20; ++round) {
    const std::string given = "r" + std::to_string(round);
    PtyProcess p({"/bin/sh", "-c", "echo \"given=$ZAVC_PTY_GIVEN home=${HOME-none}\""},
                 {{"ZAVC_PTY_GIVEN", given}, {"HOME", std::nullopt}});
    ASSERT_TRUE(p.started());
    EXPECT_TRUE(p.wait_for_text("given=" + given + " home=none", 60s)) << p.output() << "\n" << p.where();
    EXPECT_EQ(p.wait_exit(60s), 0) << p.where();
  }
  stop = true;
  churn.join();
  unsetenv("ZAVC_PTY_CHURN");
}

// A program that cannot be started says so on its terminal and ends with 127.
TEST(PtyProcessTest, AProgramThatCannotStartSaysWhy) {
  PtyProcess p({"/nonexistent/zavlink"}, {});
  ASSERT_TRUE(p.started());
  EXPECT_TRUE(p.wait_for_text("did not start, errno 2", 60s)) << p.output();
  EXPECT_EQ(p.wait_exit(60s), 127);
}

}  // namespace
}  // namespace zavc::console::testing
