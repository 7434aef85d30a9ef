/*
 * Checks the output mixer, the far-end switch and the sample ring buffer. The mixer tests put
 * decoders filled with encoded test sound into a Mixer, call mix_output() and compare the result
 * with a twin decoder that was fed the same input. The remaining tests work on FarEndBuffer and
 * SampleFifo directly and follow their sizes through a sequence of calls, so the order of steps
 * inside each test matters.
 */
#include <gtest/gtest.h>

#include "signals.hpp"
#include "zavc/audio/mixer.hpp"
#include "zavc/audio/voice.hpp"

using namespace zavc::audio;

namespace {

// Builds a decoder already holding `frames` encoded frames. The tests rely on two calls with the
// same arguments producing the same sound.
std::shared_ptr<SharedDecoder> fed_decoder(bool voice, std::size_t frames) {
  auto enc = Encoder::create(voice);
  auto dec = Decoder::create(voice);
  const auto pcm = voice ? testsig::voiceish(frames * k_frame) : testsig::sine(440, frames * k_frame, 0.3, 2);
  // Bytes 1 and 2 of a packet are its sequence number, high byte first, so 0x01 0x02 is 258. The
  // payload starts at byte 3.
  for (auto& p : enc->encode_frame(pcm))
    dec->push_packet(static_cast<std::uint16_t>(p[1] << 8 | p[2]), std::span(p).subspan(3));
  return std::make_shared<SharedDecoder>(std::move(*dec));
}

}  // namespace

TEST(Mixer, LimiterValues) {
  EXPECT_FLOAT_EQ(soft_limit(0.8f), 0.8f);
  EXPECT_FLOAT_EQ(soft_limit(-0.5f), -0.5f);
  // Above 0.8 the expected values follow 0.8 + 0.2 * tanh((x - 0.8) / 0.2): for 1.2 that is 0.8 +
  // 0.2 * 0.96403.
  EXPECT_NEAR(soft_limit(1.2f), 0.99281f, 1e-5);
  EXPECT_NEAR(soft_limit(-1.2f), -0.99281f, 1e-5);
  EXPECT_NEAR(soft_limit(1.0f), 0.95232f, 1e-5);  // volume 2 on 0.5
  EXPECT_LE(soft_limit(50.0f), 1.0f);
}

TEST(Mixer, QueueServesBlocksOfAnySize) {
  Mixer m;
  // Filled with ones, so the zeros checked below must have been written by the mixer.
  std::vector<float> out(960, 1.0f);
  mix_output(m, out);
  EXPECT_EQ(m.queue.size(), 960u);  // one block mixed, half handed out
  for (float x : out) EXPECT_EQ(x, 0.0f);
  mix_output(m, out);
  EXPECT_EQ(m.queue.size(), 0u);  // served from the queue, nothing mixed

  std::vector<float> big(2000);
  mix_output(m, big);
  // 2000 samples need two blocks of 1920; 3840 - 2000 leaves 1840.
  EXPECT_EQ(m.queue.size(), 1840u);
}

TEST(Mixer, VoiceGoesToBothChannelsAndVolumeScales) {
  Mixer m;
  m.decoders.push_back(fed_decoder(true, 6));
  auto twin = fed_decoder(true, 6);
  std::vector<float> out(k_mix_block);
  mix_output(m, out);
  // Taking a frame uses it up, so the expected sound comes from the twin and not from the decoder
  // in the mixer.
  auto frame = twin->decoder.next_frame();
  ASSERT_TRUE(frame);
  for (std::size_t i = 0; i < k_frame; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], soft_limit((*frame)[i]));
    EXPECT_FLOAT_EQ(out[2 * i + 1], soft_limit((*frame)[i]));
  }
  m.volume = 0;
  mix_output(m, out);
  for (float x : out) EXPECT_EQ(x, 0.0f);
}

TEST(Mixer, SourcesAddUpUnderTheLimiter) {
  Mixer m;
  m.decoders.push_back(fed_decoder(false, 6));
  m.decoders.push_back(fed_decoder(false, 6));
  m.decoders.push_back(fed_decoder(false, 6));
  auto buffering = std::make_shared<SharedDecoder>(std::move(*Decoder::create(true)));
  m.decoders.push_back(buffering);  // still empty: adds nothing
  auto twin = fed_decoder(false, 6);
  m.volume = 2.0f;
  std::vector<float> out(k_mix_block);
  mix_output(m, out);
  auto frame = twin->decoder.next_frame();
  ASSERT_TRUE(frame);
  float peak = 0;
  for (std::size_t j = 0; j < out.size(); ++j) {
    // Sum first, then volume, then limiter: three equal sources at volume 2 reach it as six times
    // one frame, a peak of about 1.8 for the 0.3 tone.
    EXPECT_NEAR(out[j], soft_limit(3 * (*frame)[j] * 2.0f), 1e-5) << j;
    peak = std::max(peak, std::fabs(out[j]));
  }
  EXPECT_GT(peak, 0.8f);  // the tone at 6× went into the knee
  EXPECT_LE(peak, 1.0f);
}

TEST(Mixer, FarEndSwitch) {
  FarEndBuffer buf;
  std::atomic<bool> flag{false};
  // 20 floats are 10 stereo pairs, which the buffer stores as 10 mono samples.
  const std::vector<float> block(20, 0.5f);
  buf.append_played(block);
  zavc::audio::voice::set_flag_and_clear(buf, flag, true);
  EXPECT_TRUE(flag.load());
  EXPECT_EQ(buf.samples.size(), 0u);  // on from off empties it
  buf.append_played(block);
  EXPECT_EQ(buf.samples.size(), 10u);  // stereo pairs averaged
  zavc::audio::voice::set_flag_and_clear(buf, flag, true);
  EXPECT_EQ(buf.samples.size(), 10u);  // on while on: untouched
  zavc::audio::voice::set_flag_and_clear(buf, flag, false);
  EXPECT_FALSE(flag.load());
  EXPECT_EQ(buf.samples.size(), 0u);
  zavc::audio::voice::set_flag_and_clear(buf, flag, false);
  EXPECT_EQ(buf.samples.size(), 0u);

  // The playback side keeps only the newest half second.
  std::vector<float> long_block(2 * 30000, 0.25f);
  // 30000 pairs come to more than k_keep mono samples, so a single large append must be trimmed
  // too.
  buf.append_played(long_block);
  EXPECT_EQ(buf.samples.size(), FarEndBuffer::k_keep);
}

TEST(SampleFifo, WrapsAndGrows) {
  SampleFifo f;  // no room at first
  f.push({});
  EXPECT_TRUE(f.empty());
  std::vector<float> seq(10);
  for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = float(i);
  f.push(seq);
  std::vector<float> out(6);
  // Leaves 6, 7, 8 and 9 inside, so the pushes that follow begin partway into the ring. 4 + 10 +
  // 10 gives the 24 expected below.
  EXPECT_EQ(f.pop(out), 6u);
  f.push(seq);  // wraps around the end of the ring, then grows
  f.push(seq);
  EXPECT_EQ(f.size(), 24u);
  // Larger than the content: the -1 still at index 24 shows that pop() writes only as many samples
  // as it reports.
  std::vector<float> all(30, -1.0f);
  EXPECT_EQ(f.pop(all), 24u);
  // The old rest 6 to 9 comes out first, then the next push from index 4, so growing kept the
  // order.
  EXPECT_EQ(all[0], 6.0f);
  EXPECT_EQ(all[4], 0.0f);
  EXPECT_EQ(all[23], 9.0f);
  EXPECT_EQ(all[24], -1.0f);
}
