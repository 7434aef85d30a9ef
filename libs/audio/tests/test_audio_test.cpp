#include <gtest/gtest.h>

#include <thread>

#include "zavc/audio/test_audio.hpp"
#include "zavc/audio/tone.hpp"

using namespace zavc::audio;
using namespace std::chrono_literals;

namespace {

struct Sink {
  std::mutex mutex;
  std::vector<float> got;
  std::size_t widest = 0;
};

SoundSink collect(const std::shared_ptr<Sink>& s) {
  return [s](std::span<const float> b) {
    std::lock_guard lock(s->mutex);
    s->got.insert(s->got.end(), b.begin(), b.end());
  };
}

std::vector<float> every_other(const std::vector<float>& x) {
  std::vector<float> out;
  for (std::size_t i = 0; i < x.size(); i += 2) out.push_back(x[i]);
  return out;
}

}  // namespace

TEST(TestAudio, TonesBySlotAndFlag) {
  auto io = TestAudio::create();
  auto mic_a = std::make_shared<Sink>(), mic_b = std::make_shared<Sink>(), pc = std::make_shared<Sink>();
  auto h1 = io->open_microphone(true, collect(mic_a));
  auto h2 = io->open_microphone(false, collect(mic_b));
  auto h3 = io->open_system_sound(collect(pc));
  ASSERT_TRUE(h1 && h2 && h3);
  EXPECT_TRUE(h3->excluded);
  std::this_thread::sleep_for(200ms);
  h1->reset();
  h2->reset();
  h3->handle.reset();
  // Released: each sink is gone with its thread, so only our share is left.
  EXPECT_EQ(mic_a.use_count(), 1);
  EXPECT_EQ(pc.use_count(), 1);
  ASSERT_GT(mic_a->got.size(), 4800u);
  EXPECT_EQ(detect_tone(mic_a->got), 880.0);
  EXPECT_EQ(detect_tone(mic_b->got), 660.0);
  ASSERT_EQ(pc->got.size() % 2, 0u);
  EXPECT_EQ(pc->got[0], pc->got[1]);  // both channels alike
  EXPECT_EQ(detect_tone(every_other(pc->got)), 440.0);
  // Real time: about 48 samples per millisecond.
  EXPECT_GT(mic_a->got.size(), 48u * 150);
  EXPECT_LT(mic_a->got.size(), 48u * 600);
}

TEST(TestAudio, OutputsRecordIntoTheirSideOnOneTimeBase) {
  auto io = TestAudio::create();
  auto fill = [](float v) {
    return [v](std::span<float> b) {
      for (float& x : b) x = v;
    };
  };
  auto a = io->open_output(false, fill(0.25f));
  auto b = io->open_output(false, fill(0.5f));
  auto c = io->open_output(true, fill(1.0f));
  ASSERT_TRUE(a && b && c);
  std::this_thread::sleep_for(150ms);
  a->reset();
  b->reset();
  c->reset();
  auto first = io->recording(0);
  auto second = io->recording(1);
  std::lock_guard l1(first->mutex);
  std::lock_guard l2(second->mutex);
  ASSERT_GT(first->samples.size(), 2u * 48 * 50);
  // Somewhere both streams of the first side overlap and add up; the second
  // side holds only its own stream.
  EXPECT_NE(std::find(first->samples.begin(), first->samples.end(), 0.75f), first->samples.end());
  for (float x : second->samples) EXPECT_TRUE(x == 0.0f || x == 1.0f);
}

// A recording keeps its newest seconds: a program on the tones for hours,
// with a call now and then, holds about what one call does.
TEST(TestAudio, RecordingsKeepTheirNewestSeconds) {
  Recording rec;
  const std::vector<float> block(960, 0.5f);  // 10 ms of stereo
  rec.add(0, block);
  const std::uint64_t hour = 3600ull * 48000 * 2;
  rec.add(hour, block);
  EXPECT_EQ(rec.first, hour) << "the silence between is not kept";
  EXPECT_EQ(rec.samples.size(), block.size());
  const std::uint64_t end = hour + 60ull * 48000 * 2;
  for (std::uint64_t at = hour + block.size(); at < end; at += block.size()) rec.add(at, block);
  EXPECT_LE(rec.samples.size(), 2 * Recording::k_kept);
  EXPECT_GE(rec.samples.size(), Recording::k_kept);
  EXPECT_EQ(rec.first + rec.samples.size(), end);
  // A second stream over the newest stretch adds up; one from before it
  // keeps only what falls inside.
  rec.add(end - block.size(), block);
  EXPECT_FLOAT_EQ(rec.samples.back(), 1.0f);
  rec.add(rec.first - block.size() / 2, block);
  EXPECT_FLOAT_EQ(rec.samples.front(), 1.0f);
}
