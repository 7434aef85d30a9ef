/*
 * Runs PCM through the note encoder and decoder and checks the byte stream between them: a
 * two-byte length, high byte first, then one Opus packet, repeated. The local parser splits that
 * stream without the decoder's help, so record counts are checked independently. Other cases cover
 * the 48-bar loudness picture and streams that are cut, empty or oversized. An encoder goes
 * through create, push and finish in that order; finish is called on an rvalue and ends its use.
 */
#include <gtest/gtest.h>
#include <opus/opus.h>

#include "signals.hpp"
#include "zavc/audio/note.hpp"

using namespace zavc::audio;
using namespace zavc::audio::note;

namespace {

// Splits a note stream into its records.
std::vector<std::vector<std::uint8_t>> records(const std::vector<std::uint8_t>& data) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t o = 0;
  // The unsigned subtraction cannot wrap: o only moves past records that fitted, so it never
  // exceeds data.size().
  while (data.size() - o >= 2) {
    const std::size_t len = std::size_t{data[o]} << 8 | data[o + 1];
    // A record whose length runs past the end is dropped along with the rest, since no later
    // boundary can be found.
    if (o + 2 + len > data.size()) break;
    out.emplace_back(data.begin() + static_cast<long>(o + 2), data.begin() + static_cast<long>(o + 2 + len));
    o += 2 + len;
  }
  return out;
}

}  // namespace

TEST(VoiceNote, RecordsWholeFramesOnly) {
  auto enc = NoteEncoder::create();
  ASSERT_TRUE(enc) << enc.error().full();
  enc->push(testsig::sine(440, 500));
  EXPECT_EQ(enc->frames(), 0u);
  // Starting at sample 500 continues the wave; 500 + 500 = 1000 fills one 960-sample frame and
  // leaves 40 waiting.
  enc->push(testsig::sine(440, 500, 0.3, 1, 500));
  EXPECT_EQ(enc->frames(), 1u);

  // One second in uneven blocks: 50 records, 1000 ms.
  auto sec = NoteEncoder::create();
  const auto pcm = testsig::voiceish(48000);
  for (std::size_t at = 0; at < pcm.size();) {
    // Blocks stay below 838 samples, less than a frame, so the encoder has to join frames across
    // pushes.
    const std::size_t n = std::min<std::size_t>(pcm.size() - at, 137 + at % 701);
    sec->push(std::span(pcm).subspan(at, n));
    at += n;
  }
  const EncodedNote note = std::move(*sec).finish();
  EXPECT_EQ(note.duration_ms, 1000u);
  const auto recs = records(note.data);
  ASSERT_EQ(recs.size(), 50u);
  for (const auto& r : recs) {
    EXPECT_GE(r.size(), 1u);
    EXPECT_LE(r.size(), k_max_opus_packet);
  }
  // Each record decodes to 960 samples.
  auto decoded = decode_note(note.data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 50u * 960);
  EXPECT_EQ(*std::max_element(note.waveform.begin(), note.waveform.end()), 255);

  auto tiny = NoteEncoder::create();
  // 900 samples are short of one frame, and finish drops them instead of padding: no record, no
  // duration, flat waveform.
  tiny->push(testsig::sine(440, 900));
  const EncodedNote empty = std::move(*tiny).finish();
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.duration_ms, 0u);
  for (auto b : empty.waveform) EXPECT_EQ(b, 0);
}

TEST(VoiceNote, StopsAtThreeMinutes) {
  auto enc = NoteEncoder::create();
  const std::vector<float> quiet(48000, 0.0f);
  // The first 180 pushes give 180 × 50 = 9000 frames; the last 30 must add nothing.
  for (int s = 0; s < 210; ++s) enc->push(quiet);  // 3 min 30 s
  EXPECT_TRUE(enc->full());
  EXPECT_EQ(enc->frames(), 9000u);
  const EncodedNote note = std::move(*enc).finish();
  EXPECT_EQ(note.duration_ms, 180000u);
  EXPECT_EQ(records(note.data).size(), 9000u);
}

TEST(VoiceNote, Waveform) {
  // 10 levels: bucket b takes level ⌊10b/48⌋ alone.
  std::vector<float> ten = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
  const auto w = waveform(ten);
  for (std::size_t b = 0; b < 48; ++b) {
    // Integer division picks the level: buckets 0 to 4 take ten[0], bucket 5 takes ten[50 / 48] =
    // ten[1].
    const float level = ten[b * 10 / 48];
    EXPECT_EQ(w[b], static_cast<std::uint8_t>(std::lround(std::sqrt(double(level)) * 255.0))) << b;
  }
  // Bars are relative to the loudest level, so even a uniform 0.01 reaches full height.
  const auto equal = waveform(std::vector<float>(100, 0.01f));
  for (auto b : equal) EXPECT_EQ(b, 255);
  const auto zero = waveform(std::vector<float>(100, 0.0f));
  for (auto b : zero) EXPECT_EQ(b, 0);
  // A quarter of the loudest: √0.25 × 255 = 127.5 → 128.
  std::vector<float> quarter(48, 0.25f);
  quarter[0] = 1.0f;
  EXPECT_EQ(waveform(quarter)[1], 128);
  EXPECT_EQ(waveform(quarter)[0], 255);
  // Not-a-number levels are ignored.
  std::vector<float> nan(48, 0.5f);
  nan[3] = std::nanf("");
  EXPECT_EQ(waveform(nan)[3], 0);
}

TEST(VoiceNote, DecodingCutAndEmptyStreams) {
  EXPECT_TRUE(decode_note({})->empty());
  const std::uint8_t one[] = {7};
  EXPECT_TRUE(decode_note(one)->empty());

  auto enc = NoteEncoder::create();
  enc->push(testsig::voiceish(960 * 3));
  auto data = std::move(*enc).finish().data;
  data.pop_back();  // the third record is cut short
  auto samples = decode_note(data);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 2u * 960);
}

TEST(VoiceNote, PeerNotesCannotBlowUpWhenDecoded) {
  // Empty records: 20 ms of concealment each, not 120.
  std::vector<std::uint8_t> empties(2 * 100, 0);
  auto plc = decode_note(empties);
  ASSERT_TRUE(plc);
  EXPECT_EQ(plc->size(), 100u * 960);

  // 120 ms packets repeated past the limit: the total stops at the cap.
  int err = 0;
  OpusEncoder* e = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
  ASSERT_EQ(err, OPUS_OK);
  std::vector<float> pcm(5760, 0.0f);
  std::uint8_t pkt[1200];
  const int n = opus_encode_float(e, pcm.data(), 5760, pkt, sizeof(pkt));
  // Freed before the assertion on n, which would otherwise leave the test with the encoder still
  // allocated.
  opus_encoder_destroy(e);
  ASSERT_GT(n, 0);
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < 2000; ++i) {  // 240 s worth
    stream.push_back(static_cast<std::uint8_t>(n >> 8));
    stream.push_back(static_cast<std::uint8_t>(n));
    stream.insert(stream.end(), pkt, pkt + n);
  }
  auto capped = decode_note(stream);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), k_max_decoded);
}
