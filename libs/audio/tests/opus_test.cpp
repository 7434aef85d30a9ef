#include <gtest/gtest.h>
#include <opus/opus.h>

#include "signals.hpp"
#include "zavc/audio/opus.hpp"

using namespace zavc::audio;

namespace {

struct Packet {
  std::uint16_t seq;
  std::vector<std::uint8_t> payload;
};

// Voice packets of a voice-like signal, header split off.
std::vector<Packet> voice_packets(std::size_t count) {
  auto enc = Encoder::create(true);
  EXPECT_TRUE(enc);
  std::vector<Packet> out;
  const auto pcm = testsig::voiceish(count * k_frame);
  for (auto& p : enc->encode_frame(pcm)) {
    out.push_back(Packet{static_cast<std::uint16_t>(p[1] << 8 | p[2]), {p.begin() + 3, p.end()}});
  }
  EXPECT_EQ(out.size(), count);
  return out;
}

std::vector<float> frame_of(Decoder& d) {
  auto f = d.next_frame();
  if (!f) return {};
  return {f->begin(), f->end()};
}

double diff_rms(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += double(a[i] - b[i]) * double(a[i] - b[i]);
  return std::sqrt(s / double(a.size()));
}

}  // namespace

TEST(CallAudio, EncoderFramesAndHeaders) {
  auto voice = Encoder::create(true);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->encode_frame(testsig::sine(440, 500)).empty());
  auto one = voice->encode_frame(testsig::sine(440, 500, 0.3, 1, 500));
  ASSERT_EQ(one.size(), 1u);  // 1000 samples: one frame, 40 kept
  EXPECT_EQ(one[0][0], k_kind_voice);
  EXPECT_EQ(one[0][1], 0);
  EXPECT_EQ(one[0][2], 0);
  auto two = voice->encode_frame(testsig::sine(440, 1880, 0.3, 1, 1000));
  ASSERT_EQ(two.size(), 2u);  // 40 + 1880 = 1920
  EXPECT_EQ(two[1][2], 2);

  auto fresh = Encoder::create(true);
  EXPECT_EQ(fresh->encode_frame(testsig::sine(440, 2000)).size(), 2u);  // keeps 80

  auto pc = Encoder::create(false);
  ASSERT_TRUE(pc);
  for (std::uint8_t i = 0; i < 3; ++i) {
    auto p = pc->encode_frame(testsig::sine(440, 960, 0.3, 2, 960 * i));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0][0], k_kind_computer);
    EXPECT_EQ(p[0][2], i);
    EXPECT_LE(p[0].size(), 3 + k_max_opus_packet);
  }
}

TEST(CallAudio, VoiceAndComputerSoundSettings) {
  // What the packets themselves say about the encoder's settings.
  auto voice = Encoder::create(true);
  auto pc = Encoder::create(false);
  std::size_t voice_bytes = 0, pc_bytes = 0;
  const auto v_pcm = testsig::voiceish(48000);
  const auto pc_pcm = testsig::sine(440, 48000, 0.3, 2);
  for (auto& p : voice->encode_frame(v_pcm)) {
    EXPECT_EQ(opus_packet_get_nb_channels(p.data() + 3), 1);
    EXPECT_EQ(opus_packet_get_bandwidth(p.data() + 3), OPUS_BANDWIDTH_FULLBAND);
    EXPECT_EQ(opus_packet_get_samples_per_frame(p.data() + 3, 48000), 960);
    voice_bytes += p.size() - 3;
  }
  for (auto& p : pc->encode_frame(pc_pcm)) {
    EXPECT_EQ(opus_packet_get_nb_channels(p.data() + 3), 2);
    // CELT-only configurations (16..31): music mode, not the speech coder.
    EXPECT_GE(p[3] >> 3, 16);
    pc_bytes += p.size() - 3;
  }
  // One second of each: about 40 and 96 kbit.
  EXPECT_NEAR(double(voice_bytes) * 8, 40000, 16000);
  EXPECT_NEAR(double(pc_bytes) * 8, 96000, 35000);
}

TEST(CallAudio, UnwrapsSequenceNumbersAcrossTheWrap) {
  auto dec = Decoder::create(true);
  auto ref = Decoder::create(true);
  const auto pkts = voice_packets(6);
  // First packet ever seq 5, then seq 3: accepted while buffering.
  dec->push_packet(5, pkts[2].payload);
  dec->push_packet(3, pkts[0].payload);
  EXPECT_EQ(dec->buffered(), 2u);

  // 65534, 65535, 0, 1 in one run: the keys follow each other.
  auto wrap = Decoder::create(true);
  const std::uint16_t seqs[] = {65534, 65535, 0, 1};
  for (int i = 0; i < 4; ++i) wrap->push_packet(seqs[i], pkts[i].payload);
  for (int i = 0; i < 4; ++i) ref->push_packet(static_cast<std::uint16_t>(i), pkts[i].payload);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame_of(*wrap), frame_of(*ref)) << "frame " << i;
  EXPECT_EQ(wrap->concealed(), 0u);
  EXPECT_EQ(wrap->dropped(), 0u);
}

TEST(CallAudio, ReorderedPacketsPlayLikeOrderedOnes) {
  const auto pkts = voice_packets(12);
  auto ordered = Decoder::create(true);
  auto shuffled = Decoder::create(true);
  const int order[] = {1, 0, 2, 4, 3, 6, 5, 7, 9, 8, 11, 10};
  // Both receive two packets per playout tick, one with them out of order.
  std::size_t pushed = 0;
  for (int tick = 0; tick < 12; ++tick) {
    for (int k = 0; k < 2 && pushed < 12; ++k, ++pushed) {
      ordered->push_packet(pkts[pushed].seq, pkts[pushed].payload);
      const auto& p = pkts[static_cast<std::size_t>(order[pushed])];
      shuffled->push_packet(p.seq, p.payload);
    }
    if (tick < 1) continue;  // let both fill up first
    EXPECT_EQ(frame_of(*shuffled), frame_of(*ordered)) << "tick " << tick;
  }
  EXPECT_EQ(shuffled->concealed(), 0u);
  EXPECT_EQ(shuffled->dropped(), 0u);
}

TEST(CallAudio, BufferingDuplicatesLateAndUnderrun) {
  const auto pkts = voice_packets(8);
  auto d = Decoder::create(true);
  d->push_packet(0, pkts[0].payload);
  d->push_packet(1, pkts[1].payload);
  d->push_packet(1, pkts[1].payload);  // same key: replaced, not added
  EXPECT_EQ(d->buffered(), 2u);
  EXPECT_FALSE(d->next_frame());  // two packets: still buffering
  d->push_packet(2, pkts[2].payload);
  EXPECT_TRUE(d->next_frame());  // three: playing from the smallest
  EXPECT_TRUE(d->next_frame());
  d->push_packet(0, pkts[0].payload);  // below next: late
  EXPECT_EQ(d->dropped(), 1u);
  EXPECT_TRUE(d->next_frame());
  EXPECT_FALSE(d->next_frame());  // due, missing, buffer empty: back to buffering
  EXPECT_FALSE(d->playing());
  d->push_packet(4, pkts[4].payload);
  d->push_packet(5, pkts[5].payload);
  EXPECT_FALSE(d->next_frame());
  d->push_packet(6, pkts[6].payload);
  EXPECT_TRUE(d->next_frame());
}

TEST(CallAudio, GapsOverflowAndThePushCap) {
  const auto pkts = voice_packets(20);
  // Playing at K = 3, the buffer holds only K+12 and K+13: the gap is skipped.
  auto d = Decoder::create(true);
  for (std::uint16_t i = 0; i < 3; ++i) d->push_packet(i, pkts[i].payload);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(d->next_frame());
  d->push_packet(15, pkts[15].payload);
  d->push_packet(16, pkts[16].payload);
  EXPECT_TRUE(d->next_frame());
  EXPECT_EQ(d->concealed(), 0u);
  EXPECT_EQ(d->buffered(), 1u);  // 15 played, 16 waits

  // K+5 and K+6 instead: five frames concealed, one per call.
  auto g = Decoder::create(true);
  for (std::uint16_t i = 0; i < 3; ++i) g->push_packet(i, pkts[i].payload);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g->next_frame());
  g->push_packet(8, pkts[8].payload);
  g->push_packet(9, pkts[9].payload);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(g->next_frame()) << i;
  EXPECT_EQ(g->concealed(), 5u);
  EXPECT_EQ(g->buffered(), 2u);

  // 14 buffered: the next playout drops the 4 oldest.
  auto o = Decoder::create(true);
  for (std::uint16_t i = 0; i < 14; ++i) o->push_packet(i, pkts[i].payload);
  EXPECT_TRUE(o->next_frame());
  EXPECT_EQ(o->dropped(), 4u);
  EXPECT_EQ(o->buffered(), 9u);

  // A flood without playout stays bounded at push time.
  auto f = Decoder::create(true);
  for (std::uint32_t i = 0; i < 1000; ++i) f->push_packet(static_cast<std::uint16_t>(i), pkts[i % 20].payload);
  EXPECT_EQ(f->buffered(), Decoder::k_push_cap);
  EXPECT_EQ(f->dropped(), 1000u - Decoder::k_push_cap);
  EXPECT_TRUE(f->next_frame());
  EXPECT_EQ(f->buffered(), Decoder::k_max_buffered - 1);
}

TEST(CallAudio, ForwardErrorCorrectionRebuildsALostFrame) {
  const auto pkts = voice_packets(30);
  // Frame 21 is lost. One receiver has packet 22 when 21 is due and rebuilds
  // 21 from its redundancy; the other gets 22 too late and can only conceal.
  auto full = Decoder::create(true);
  auto with_fec = Decoder::create(true);
  auto blind = Decoder::create(true);
  std::vector<std::vector<float>> ref, fec, plc;
  for (std::uint16_t i = 0; i < 30; ++i) {
    full->push_packet(i, pkts[i].payload);
    if (i != 21) with_fec->push_packet(i, pkts[i].payload);
    if (i != 21 && i != 22) blind->push_packet(i, pkts[i].payload);
    if (i >= 2) {  // playout runs two packets behind: frame i - 2 is due
      ref.push_back(frame_of(*full));
      fec.push_back(frame_of(*with_fec));
      plc.push_back(frame_of(*blind));
    }
  }
  ASSERT_EQ(with_fec->concealed(), 1u);
  ASSERT_EQ(blind->concealed(), 2u);
  const double fec_err = diff_rms(fec[21], ref[21]);
  const double plc_err = diff_rms(plc[21], ref[21]);
  const double level = testsig::rms(ref[21].data(), ref[21].size());
  RecordProperty("plc_error", std::to_string(plc_err));
  RecordProperty("fec_error", std::to_string(fec_err));
  RecordProperty("frame_level", std::to_string(level));
  EXPECT_LT(fec_err, 0.5 * plc_err);
  // Before the loss both receivers play exactly what the full one plays.
  EXPECT_EQ(fec[20], ref[20]);
  EXPECT_EQ(plc[20], ref[20]);
}
