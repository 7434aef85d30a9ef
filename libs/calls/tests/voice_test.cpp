#include <gtest/gtest.h>

#include "zavc/calls/link.hpp"
#include "zavc/calls/voice.hpp"
#include "fake_audio.hpp"
#include "zavc/audio/tone.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::calls::testing;

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// A peer's voice: a tone encoded frame after frame, numbers going on.
struct ToneFeed {
  explicit ToneFeed(double freq) : freq(freq), enc(*audio::Encoder::create(true)) {}
  Packets next(std::size_t frames) {
    auto p = enc.encode_frame(tone(freq, audio::k_frame * frames, pos));
    pos += audio::k_frame * frames;
    return p;
  }
  double freq;
  audio::Encoder enc;
  std::size_t pos = 0;
};

Packets tone_packets(double freq, std::size_t frames) { return ToneFeed(freq).next(frames); }

// Hands the packets to the leg as datagrams of the code it receives.
void feed(CallLink& link, Packets packets) {
  for (auto& p : packets) {
    p[0] = static_cast<std::uint8_t>(link.recv_code + 1);
    feed_link_datagram(link, p);
  }
}

// Decodes a leg's packets as its peer would.
std::vector<float> decode(const Packets& packets) {
  auto dec = audio::Decoder::create(true);
  EXPECT_TRUE(dec);
  std::vector<float> out;
  for (const auto& p : packets) {
    auto d = parse_audio_datagram(p);
    EXPECT_TRUE(d);
    dec->push_packet(d->seq, d->packet);
  }
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (auto f = dec->next_frame()) out.insert(out.end(), f->begin(), f->end());
  }
  return out;
}

std::vector<float> tail(const std::vector<float>& x, std::size_t n) {
  return std::vector<float>(x.end() - static_cast<std::ptrdiff_t>(std::min(n, x.size())), x.end());
}

std::vector<float> pop_mix(CallLink& link) { return link.take_mix(); }

double p(const std::vector<float>& x, double f) { return audio::goertzel_power(x, f); }

// The voice chain holds its first 10 ms back: this much input gives n packets.
constexpr std::size_t k_warm_up = audio::k_voice_frame;

}  // namespace

TEST(CallVoice, OnePacketPerFrameAndLegWhileTheMicrophoneIsOn) {
  Rig rig;
  auto to_viewer = std::make_shared<Sent>(), to_host = std::make_shared<Sent>();
  auto host_leg = *add_link(rig.hub, leg_spec("200", "Анна", true, to_viewer));
  auto viewer_leg = *add_link(rig.hub, leg_spec("300", "Борис", false, to_host));

  const auto voice = tone(660, k_warm_up + 3 * audio::k_frame);
  ASSERT_TRUE(rig.io->feed_mic(std::span(voice).first(100)));
  EXPECT_EQ(to_viewer->count(), 0u);  // 100 samples make no frame
  ASSERT_TRUE(rig.io->feed_mic(std::span(voice).subspan(100)));
  EXPECT_GT(rig.hub->mic_level.load(), 0.05f);

  const auto a = to_viewer->take(), b = to_host->take();
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (std::uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i][0], 2);  // host voice
    EXPECT_EQ(b[i][0], 3);  // viewer voice
    EXPECT_EQ(parse_audio_datagram(a[i])->seq, i);
  }
  EXPECT_EQ(audio::detect_tone(tail(decode(a), 960)), 660.0);

  // Muted with nothing to relay: no packets and no sequence numbers spent.
  set_hub_mic_enabled(*rig.hub, false);
  rig.io->feed_mic(tone(660, 2 * audio::k_frame, voice.size()));
  EXPECT_EQ(to_viewer->count(), 0u);
  set_hub_mic_enabled(*rig.hub, true);
  rig.io->feed_mic(tone(660, audio::k_frame, voice.size() + 2 * audio::k_frame));
  const auto c = to_viewer->take();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(parse_audio_datagram(c[0])->seq, 3);
  remove_link(host_leg, LegEnd::EndedHere);
  remove_link(viewer_leg, LegEnd::EndedHere);
}

TEST(CallVoice, BridgeRelaysTheOtherLegsButNeverALegsOwnVoice) {
  Rig rig;
  auto to_a = std::make_shared<Sent>(), to_b = std::make_shared<Sent>(), to_c = std::make_shared<Sent>();
  auto a = *add_link(rig.hub, leg_spec("200", "A", true, to_a));
  auto b = *add_link(rig.hub, leg_spec("300", "B", true, to_b));
  auto c = *add_link(rig.hub, leg_spec("400", "C", true, to_c));
  ToneFeed from_b(440), from_c(880);
  feed(*b.link, from_b.next(8));
  feed(*c.link, from_c.next(8));

  for (int i = 0; i < 5; ++i) rig.io->render(2 * audio::k_frame);
  EXPECT_EQ(a.link->level.load(), 0.0f);
  EXPECT_GT(b.link->level.load(), 0.1f);
  EXPECT_GT(c.link->level.load(), 0.1f);

  // What waits for each peer: the sum of the others.
  {
    const auto for_a = tail(pop_mix(*a.link), 2880), for_b = tail(pop_mix(*b.link), 2880),
               for_c = tail(pop_mix(*c.link), 2880);
    ASSERT_EQ(for_a.size(), 2880u);
    EXPECT_GT(p(for_a, 440), 0.01);
    EXPECT_GT(p(for_a, 880), 0.01);
    EXPECT_GT(p(for_b, 880), 100 * p(for_b, 440));
    EXPECT_GT(p(for_c, 440), 100 * p(for_c, 880));
  }

  // Muted, the bridge still forwards what it relays.
  feed(*b.link, from_b.next(5));
  feed(*c.link, from_c.next(5));
  for (int i = 0; i < 5; ++i) rig.io->render(2 * audio::k_frame);
  set_hub_mic_enabled(*rig.hub, false);
  rig.io->feed_mic(tone(660, k_warm_up + 3 * audio::k_frame));
  const auto heard_by_a = tail(decode(to_a->take()), 1920), heard_by_b = tail(decode(to_b->take()), 1920);
  ASSERT_EQ(heard_by_a.size(), 1920u);
  ASSERT_EQ(heard_by_b.size(), 1920u);
  EXPECT_GT(p(heard_by_a, 440), 0.005);
  EXPECT_GT(p(heard_by_a, 880), 0.005);
  EXPECT_LT(p(heard_by_a, 660), 0.0005);  // no microphone while muted
  EXPECT_GT(p(heard_by_b, 880), 100 * p(heard_by_b, 440));
  for (auto* h : {&a, &b, &c}) remove_link(*h, LegEnd::EndedHere);
}

TEST(CallVoice, OfTwoLegsToOnePeerOnlyOneCarriesAudio) {
  Rig rig;
  set_hub_identity(*rig.hub, "100", "Я");
  auto via_host = std::make_shared<Sent>(), via_viewer = std::make_shared<Sent>();
  auto hosted = *add_link(rig.hub, leg_spec("200", "Анна", true, via_host));
  auto viewed = *add_link(rig.hub, leg_spec("200", "Анна", false, via_viewer));  // suppressed: 100 sorts first

  rig.io->feed_mic(tone(660, k_warm_up + 2 * audio::k_frame));
  EXPECT_EQ(via_host->count(), 2u);
  EXPECT_EQ(via_viewer->count(), 0u);

  feed(*viewed.link, tone_packets(880, 6));
  const std::size_t buffered = viewed.link->buffered();
  const auto out = rig.io->render(4 * audio::k_frame);
  EXPECT_LT(viewed.link->buffered(), buffered);  // drained all the same
  for (float x : out) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(viewed.link->level.load(), 0.0f);
  remove_link(hosted, LegEnd::EndedHere);
  remove_link(viewed, LegEnd::EndedHere);
}

TEST(CallVoice, PlaybackServesBlocksOfAnySizeFromWholeFrames) {
  Rig rig;
  auto leg = *add_link(rig.hub, leg_spec("200", "Анна", true));
  feed(*leg.link, tone_packets(440, 6));
  const auto frames_left = [&] { return leg.link->buffered(); };
  // 512 samples take one 1920-sample block and leave 1408 for the next requests.
  auto first = rig.io->render(512);
  EXPECT_EQ(frames_left(), 5u);
  rig.io->render(512);
  rig.io->render(512);
  EXPECT_EQ(frames_left(), 5u);
  rig.io->render(512);
  EXPECT_EQ(frames_left(), 4u);
  for (std::size_t i = 0; i < first.size(); i += 2) ASSERT_EQ(first[i], first[i + 1]);  // mono on both sides
  remove_link(leg, LegEnd::EndedHere);
}

TEST(CallVoice, VolumeScalesThePlaybackWithinZeroToTwo) {
  auto peak = [](float volume) {
    Rig rig;
    auto settings = rig.hub->voice_settings();
    settings.volume = volume;
    rig.hub->set_voice_settings(settings);
    auto leg = *add_link(rig.hub, leg_spec("200", "Анна", true));
    feed(*leg.link, tone_packets(440, 8));
    float m = 0;
    for (int i = 0; i < 5; ++i) {
      for (float x : rig.io->render(2 * audio::k_frame)) m = std::max(m, std::fabs(x));
    }
    remove_link(leg, LegEnd::EndedHere);
    return m;
  };
  const float one = peak(1.0f);
  EXPECT_GT(one, 0.2f);
  EXPECT_NEAR(peak(10.0f), 2 * one, 0.02);
  EXPECT_EQ(peak(-1.0f), 0.0f);
}

TEST(CallVoice, EchoReferenceFollowsThePlayedSoundWhileArmed) {
  Rig rig;
  auto leg = *add_link(rig.hub, leg_spec("200", "Анна", true));
  feed(*leg.link, tone_packets(440, 8));
  rig.io->render(2 * audio::k_frame);
  {
    std::lock_guard lock(rig.hub->far_end->mutex);
    EXPECT_EQ(rig.hub->far_end->samples.size(), audio::k_frame);  // mono
  }
  rig.hub->far_end_on->store(false);
  rig.io->render(2 * audio::k_frame);
  {
    std::lock_guard lock(rig.hub->far_end->mutex);
    EXPECT_EQ(rig.hub->far_end->samples.size(), audio::k_frame);
  }
  remove_link(leg, LegEnd::EndedHere);
}
