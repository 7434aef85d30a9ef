#include <gtest/gtest.h>

#include "zavc/calls/call_audio.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/session_calls/session_call.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::session_calls;

// The provider, the outputs and the hubs a program makes, before and after
// the test tones are installed. One test: the outputs live for the process.
TEST(CallAudio, TestSourceDecidesProviderOutputAndHub) {
  ASSERT_EQ(test_source(), nullptr);
  EXPECT_EQ(shared_queue(true), shared_queue(false));
  EXPECT_FALSE(shared_queue(true)->is_test());
  const CallHubs before = make_call_hubs();
  auto real = before.host;
  EXPECT_EQ(before.viewer, real) << "without the tones a viewer's calls share the host's hub";
  EXPECT_EQ(before.both().size(), 1u);
  EXPECT_NE(make_call_hubs().host, real) << "each program makes its own";
  EXPECT_FALSE(real->is_test);
  EXPECT_TRUE(real->voice_settings().noise);
  EXPECT_TRUE(real->voice_settings().agc);

  core::TestHooks hooks;
  EXPECT_FALSE(install_test_source(hooks));
  EXPECT_EQ(test_source(), nullptr);
  hooks.test_tones = true;
  EXPECT_TRUE(install_test_source(hooks));
  auto tones = test_source();
  ASSERT_NE(tones, nullptr);
  EXPECT_EQ(provider(), tones);
  EXPECT_TRUE(shared_queue(true)->is_test());
  EXPECT_FALSE(shared_queue(false)->is_test());
  const CallHubs after = make_call_hubs();
  auto test_hub = after.viewer;
  EXPECT_NE(test_hub, after.host);
  EXPECT_EQ(after.both().size(), 2u);
  EXPECT_TRUE(test_hub->is_test);
  EXPECT_EQ(test_hub->audio.output, shared_queue(true));
  EXPECT_FALSE(test_hub->voice_settings().noise);
  EXPECT_FALSE(test_hub->voice_settings().agc);
  EXPECT_TRUE(test_hub->voice_settings().echo);
  EXPECT_FALSE(after.host->is_test) << "hosts keep the devices' hub";
  // The real hub made before the tones plays them with the tones' processing.
  EXPECT_FALSE(real->voice_settings().noise);
  EXPECT_FALSE(real->voice_settings().agc);
}
