#include <gtest/gtest.h>

#include "zavc/calls/call_audio.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/session_calls/session_call.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::session_calls;

// The hubs and outputs a program makes on the devices: one hub for hosts and
// viewers, one output, the voice processing on.
TEST(CallAudio, TheDevicesGiveOneHubOnOneOutput) {
  auto devices = AudioProvider::for_run(core::TestHooks{});
  ASSERT_NE(devices->io(), nullptr);
  EXPECT_EQ(devices->test_tones(), nullptr);
  EXPECT_EQ(devices->output(true), devices->output(false));
  EXPECT_FALSE(devices->output(true)->is_test());
  const CallHubs hubs = make_call_hubs(*devices);
  EXPECT_EQ(hubs.viewer, hubs.host) << "without the tones a viewer's calls share the host's hub";
  EXPECT_EQ(hubs.both().size(), 1u);
  EXPECT_NE(make_call_hubs(*devices).host, hubs.host) << "each program makes its own";
  EXPECT_FALSE(hubs.host->is_test);
  EXPECT_EQ(hubs.host->audio.output, devices->output(false));
  EXPECT_TRUE(hubs.host->voice_settings().noise);
  EXPECT_TRUE(hubs.host->voice_settings().agc);
  EXPECT_EQ(hubs.host->audio.provider(), devices->io());
}

// On the tones the viewers' calls run on a hub of their own, playing on the
// tones' second side, and neither hub treats the tones as a voice in a noisy
// room. A provider is the run's alone: one made on the tones changes nothing
// of another's.
TEST(CallAudio, TheTonesGiveTheViewersAHubOfTheirOwn) {
  core::TestHooks hooks;
  hooks.test_tones = true;
  auto devices = AudioProvider::devices();
  const CallHubs before = make_call_hubs(*devices);
  auto tones = AudioProvider::for_run(hooks);
  ASSERT_NE(tones->test_tones(), nullptr);
  EXPECT_EQ(tones->io(), tones->test_tones());
  EXPECT_TRUE(tones->output(true)->is_test());
  EXPECT_FALSE(tones->output(false)->is_test());
  EXPECT_EQ(tones->output(true), tones->output(true)) << "made once";
  EXPECT_NE(tones->output(true), devices->output(true));

  const CallHubs hubs = make_call_hubs(*tones);
  EXPECT_NE(hubs.viewer, hubs.host);
  EXPECT_EQ(hubs.both().size(), 2u);
  EXPECT_TRUE(hubs.viewer->is_test);
  EXPECT_FALSE(hubs.host->is_test) << "hosts keep the devices' side";
  EXPECT_EQ(hubs.viewer->audio.output, tones->output(true));
  EXPECT_EQ(hubs.host->audio.output, tones->output(false));
  for (const auto& hub : hubs.both()) {
    EXPECT_EQ(hub->audio.provider(), tones->io());
    EXPECT_FALSE(hub->voice_settings().noise);
    EXPECT_FALSE(hub->voice_settings().agc);
    EXPECT_TRUE(hub->voice_settings().echo);
  }
  EXPECT_TRUE(before.host->voice_settings().noise);
  EXPECT_EQ(before.host->audio.provider(), devices->io());

  // A viewer session's call takes the sound its hub opens.
  auto call = new_call_receiver(ViewerCallPort{}, hubs.viewer);
  EXPECT_EQ(call->provider, tones->io());
  EXPECT_EQ(new_call_receiver(ViewerCallPort{}, nullptr)->provider, nullptr);
}
