// The scripted test call: read from the environment, then one call once the
// network is up and the file at most once, after the call is connected.
#include "app/test_call.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "zavc/core/test_hooks.hpp"

namespace zavc::app {
namespace {

TEST(TestCallHook, ReadFromTheEnvironmentOnlyAsText) {
  struct Case {
    const char* call;  // null: unset
    const char* attach;
    std::optional<std::string> want_call;
    std::optional<std::string> want_attach;
  };
  // An empty value reads the same as an unset one. Bytes that are not valid UTF-8 drop the whole
  // value: "/tmp/\xc3" ends in a lead byte with no continuation, and the result is nullopt, not a
  // shortened "/tmp/".
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt, std::nullopt},        {"", "", std::nullopt, std::nullopt},
      {"123 456 789", nullptr, "123 456 789", std::nullopt}, {"Иван", "/tmp/отчёт.txt", "Иван", "/tmp/отчёт.txt"},
      {"\xff\xfe", "/tmp/\xc3", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call ? c.call : "(unset)");
    if (c.call) {
      setenv("ZAVC_TEST_CALL", c.call, 1);
    } else {
      // The environment outlives a loop pass, so a null must unset the variable, or the previous
      // row's value would be read again.
      unsetenv("ZAVC_TEST_CALL");
    }
    if (c.attach) {
      setenv("ZAVC_TEST_ATTACH", c.attach, 1);
    } else {
      unsetenv("ZAVC_TEST_ATTACH");
    }
    const auto hooks = core::TestHooks::from_env();
    EXPECT_EQ(hooks.test_call, c.want_call);
    EXPECT_EQ(hooks.test_attach ? std::optional(hooks.test_attach->string()) : std::nullopt, c.want_attach);
  }
  // Variables are process-wide: left set, they would reach later tests in this binary.
  unsetenv("ZAVC_TEST_CALL");
  unsetenv("ZAVC_TEST_ATTACH");
}

// The two arguments of tick are network up and call connected; the hook remembers between ticks
// what it has already done.
TEST(TestCallHook, CallsOnceWhenTheNetworkIsUpAndStops) {
  TestCall hook("123 456 789", std::nullopt);
  TestCallStep step = hook.tick(false, false);
  EXPECT_FALSE(step.start_call) << "the network is not up yet";
  EXPECT_FALSE(step.stop) << "it tries again on the next tick";
  step = hook.tick(true, false);
  EXPECT_TRUE(step.start_call);
  EXPECT_FALSE(step.send_file);
  EXPECT_TRUE(step.stop) << "no file: the same tick stops the timer";
  EXPECT_FALSE(hook.tick(true, true).start_call) << "one attempt only";
}

TEST(TestCallHook, TheFileGoesOnceAfterTheCallIsConnected) {
  TestCall hook("123 456 789", std::filesystem::path("/tmp/a.txt"));
  TestCallStep step = hook.tick(true, true);
  EXPECT_TRUE(step.start_call);
  ASSERT_TRUE(step.send_file) << "already connected in the same tick";
  EXPECT_TRUE(step.stop);

  // A fresh hook, as the first has spent its call and its file.
  TestCall waits("123 456 789", std::filesystem::path("/tmp/a.txt"));
  EXPECT_FALSE(waits.tick(true, false).send_file) << "ringing: the file waits";
  // Stop stays false while the file is pending, even though the call was started a tick earlier.
  EXPECT_FALSE(waits.tick(true, false).stop);
  step = waits.tick(true, true);
  // ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(step.send_file);
  EXPECT_EQ(*step.send_file, "/tmp/a.txt");
  EXPECT_TRUE(step.stop);
  EXPECT_FALSE(waits.tick(true, true).send_file) << "sent once";
}

}  // namespace
}  // namespace zavc::app
