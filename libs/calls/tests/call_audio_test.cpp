#include <gtest/gtest.h>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "fake_audio.hpp"
#include "zavc/audio/mixer.hpp"

using namespace zavc;
using namespace zavc::calls;
using zavc::calls::testing::FakeAudio;
using zavc::calls::testing::LogCapture;

namespace {

audio::SoundSource constant(float v) {
  return [v](std::span<float> out) { std::fill(out.begin(), out.end(), v); };
}

struct Output {
  Output() : io(std::make_shared<FakeAudio>()) {
    queue = std::make_shared<OutputQueue>(true, [io = io] { return std::static_pointer_cast<audio::AudioIo>(io); });
  }
  std::shared_ptr<FakeAudio> io;
  std::shared_ptr<OutputQueue> queue;
};

}  // namespace

TEST(OutputQueue, OpensWithTheFirstSourceAndClosesAfterTheLast) {
  LogCapture log;
  Output o;
  auto first = open_call_audio(o.queue, constant(0.7f));
  auto second = open_call_audio(o.queue, constant(0.7f));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(o.io->output_opens, 1);
  EXPECT_TRUE(o.io->output_flag);  // the queue's side

  // Two sources are summed and limited: 0.7 + 0.7 leaves as about 0.999.
  auto both = o.io->render(8);
  EXPECT_NEAR(both[0], audio::soft_limit(1.4f), 1e-6);
  EXPECT_GT(both[0], 0.998f);
  EXPECT_LT(both[0], 1.0f);

  close_call_audio(*first);
  EXPECT_EQ(o.io->output_live(), 1);
  // One source is not limited again.
  auto one = o.io->render(8);
  EXPECT_EQ(one[0], 0.7f);

  close_call_audio(*second);
  EXPECT_EQ(o.io->output_live(), 0);
  EXPECT_FALSE(o.queue->is_open());
  close_call_audio(*second);  // a second release does nothing
  EXPECT_EQ(o.queue->source_count(), 0u);
  EXPECT_EQ(log.count("вывод звука открыт"), 1u);
  EXPECT_EQ(log.count("вывод звука закрыт"), 1u);
}

TEST(OutputQueue, FailingOutputLeavesNeitherSourceNorStream) {
  Output o;
  auto kept = open_call_audio(o.queue, constant(0.1f));
  ASSERT_TRUE(kept);
  close_call_audio(*kept);
  o.io->fail_output = true;
  auto r = open_call_audio(o.queue, constant(0.5f));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "устройства вывода нет");
  EXPECT_EQ(o.queue->source_count(), 0u);
  EXPECT_FALSE(o.queue->is_open());
  o.io->fail_output = false;
  auto again = open_call_audio(o.queue, constant(0.5f));
  ASSERT_TRUE(again);
  EXPECT_EQ(o.io->render(4)[0], 0.5f);
  close_call_audio(*again);
}

TEST(OutputQueue, FeedsTheEchoReferenceOnlyWhileArmed) {
  Output o;
  auto buffer = std::make_shared<audio::FarEndBuffer>();
  auto armed = std::make_shared<std::atomic<bool>>(false);
  o.queue->set_echo_reference(buffer, armed);
  auto sub = open_call_audio(o.queue, [](std::span<float> out) {
    for (std::size_t i = 0; i < out.size(); i += 2) {
      out[i] = 0.2f;
      out[i + 1] = 0.4f;
    }
  });
  o.io->render(960);
  EXPECT_EQ(buffer->samples.size(), 0u);
  armed->store(true);
  o.io->render(960);
  ASSERT_EQ(buffer->samples.size(), 480u);
  std::vector<float> mono(480);
  buffer->samples.pop(mono);
  EXPECT_FLOAT_EQ(mono[0], 0.3f);
  close_call_audio(*sub);
}

TEST(CallAudio, LevelHistoryTakesOneChannel) {
  auto source = audio::TestAudio::create();
  {
    auto rec = source->recording(0);
    std::lock_guard lock(rec->mutex);
    rec->samples = {1, 2, 3, 4, 5};
  }
  EXPECT_EQ(level_history(*source, true, 0), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(level_history(*source, true, 1), (std::vector<float>{2, 4}));
  EXPECT_TRUE(level_history(*source, true, 5).empty());
  EXPECT_TRUE(level_history(*source, true, 99).empty());
  EXPECT_TRUE(level_history(*source, false, 0).empty());  // the test side recorded nothing
}
