// Host sessions over loopback QUIC with the call port on a call hub and the
// test tones in place of the sound devices: the computer's sound as Opus
// datagrams, and a call whose voices travel both ways.
#include "host/call_port.hpp"

#include <cstdlib>
#include <future>
#include <thread>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/link.hpp"
#include "zavc/calls/quic_port.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "host/operations.hpp"
#include "host_fixture.hpp"
#include "loopback.hpp"
#include "zavc/audio/opus.hpp"
#include "zavc/audio/tone.hpp"

namespace zavc::host::testing {
namespace {

using zavc::test::wait_until;

// The first `count` datagrams whose first byte is `first`; fewer when no
// datagram comes for `quiet`.
core::Task<std::vector<std::vector<std::uint8_t>>> datagrams_of(p2p::Connection conn, std::uint8_t first,
                                                                std::size_t count,
                                                                core::Duration quiet = std::chrono::seconds(5)) {
  std::vector<std::vector<std::uint8_t>> out;
  while (out.size() < count) {
    auto d = co_await core::with_timeout(core::system_clock(), quiet, conn.read_datagram());
    if (!d || !*d) break;
    if (!(*d)->empty() && (**d)[0] == first) out.push_back(std::move(**d));
  }
  co_return out;
}

// Decodes the packets in order and returns the first channel.
std::vector<float> decode(const std::vector<std::vector<std::uint8_t>>& datagrams, bool voice) {
  auto decoder = audio::Decoder::create(voice);
  EXPECT_TRUE(decoder.has_value());
  std::vector<float> out;
  for (const auto& d : datagrams) {
    const auto seq = static_cast<std::uint16_t>(d[1] << 8 | d[2]);
    decoder->push_packet(seq, std::span(d).subspan(3));
    if (auto frame = decoder->next_frame()) {
      for (std::size_t i = 0; i < frame->size(); i += decoder->channels()) out.push_back((*frame)[i]);
    }
  }
  return out;
}

// The registry uses the program's host hub on the sound its test-tones
// hook chose: the program's own start-up path.
class HostTones : public HostLoop {
 protected:
  HostTones()
      : HostLoop([](HostEnv& env) {
          core::TestHooks hooks;
          hooks.test_tones = true;
          auto sound = calls::AudioProvider::for_run(hooks);
          EXPECT_NE(sound->test_tones(), nullptr);
          use_call_hub(env, session_calls::make_call_hubs(*sound).host, sound);
        }) {}
};

// The viewer asks for the computer's sound: kind-1 datagrams in sequence
// whose Opus decodes to the 440 Hz test tone; switched off, it stops.
TEST_F(HostTones, ComputerSoundDatagramsCarry440Hz) {
  workers->first_frame = test_frame(8, 8);
  auto [conn, v] = admitted_session(net::gate::k_right_view, 1);
  auto info = next_of<wire::hm::SessionInfo>(v);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->flags & 0x40) << "the session carries call audio";

  send_msg(v, wire::vm::AudioState{true, false});
  auto state = next_of<wire::hm::CallState>(v);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->sound);
  EXPECT_TRUE(state->sound_flag);  // the test tones leave this program's sound out
  EXPECT_EQ(state->status, wire::CallStatus::NoCall);

  auto sound = run(datagrams_of(conn, 1, 40));
  ASSERT_EQ(sound.size(), 40u);
  for (std::size_t i = 1; i < sound.size(); ++i) {
    const auto seq = [&](std::size_t k) { return static_cast<std::uint16_t>(sound[k][1] << 8 | sound[k][2]); };
    EXPECT_EQ(seq(i), static_cast<std::uint16_t>(seq(i - 1) + 1));
  }
  const auto samples = decode(sound, false);
  ASSERT_GT(samples.size(), 20 * audio::k_frame);
  const auto settled = std::span(samples).subspan(4 * audio::k_frame);
  EXPECT_EQ(audio::detect_tone(settled), 440.0);
  EXPECT_GT(audio::goertzel_power(settled, 440), 50 * audio::goertzel_power(settled, 660));
  EXPECT_GT(audio::goertzel_power(settled, 440), 50 * audio::goertzel_power(settled, 880));
  EXPECT_TRUE(session_infos(*registry).at(0).computer_sound);

  send_msg(v, wire::vm::AudioState{false, false});
  state = next_of<wire::hm::CallState>(v);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->sound);
  EXPECT_FALSE(session_infos(*registry).at(0).computer_sound);
}

// Without the view right and while the host does not share, the sound is not
// started; the session still answers with its call state.
TEST_F(HostTones, ComputerSoundNeedsTheViewRight) {
  auto [conn, v] = admitted_session(net::gate::k_right_call_only, 2);
  send_msg(v, wire::vm::AudioState{true, false});
  auto state = next_of<wire::hm::CallState>(v);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->sound);
  EXPECT_TRUE(run(datagrams_of(conn, 1, 1, std::chrono::milliseconds(300))).empty());
}

// Tones and two hubs of their own: the host's (microphone 660 Hz, speakers
// recorded on the real side) and the viewer's (880 Hz, the test side).
struct CallRig {
  std::shared_ptr<audio::TestAudio> tones = audio::TestAudio::create();
  std::shared_ptr<calls::CallHub> host_hub = session_calls::testing::hub_on(tones, false);
  std::shared_ptr<calls::CallHub> viewer_hub = session_calls::testing::hub_on(tones, true);
};

class HostSessionCall : public CallRig, public HostLoop {
 protected:
  HostSessionCall()
      : HostLoop([this](HostEnv& env) { use_call_hub(env, host_hub, calls::AudioProvider::tones(tones)); }) {}
};

// A call-only viewer calls: the call starts without a question, the host's
// roster reaches the viewer, the voices cross both ways over the session's
// datagrams, the viewer's roster reaches the hub; the host ends the call:
// the leg leaves, the devices close, the viewer hears state 0 and the call
// session closes with "call ended".
TEST_F(HostSessionCall, CallRunsBothWaysAndEnds) {
  calls::set_hub_identity(*host_hub, "100-000-000", "Хост");
  auto session = admitted_session(net::gate::k_right_call_only, 3);
  p2p::Connection& conn = session.first;
  Viewer& v = session.second;

  // The viewer's side of the call, on its own hub, over the same connection.
  auto out = std::make_shared<calls::DatagramQueue>();
  auto viewer = session_calls::new_call_receiver(session_calls::ViewerCallPort{out, {}}, viewer_hub, tones);
  session_calls::set_session_peer(*viewer, "100-000-000", "Хост");
  auto port = calls::quic_datagram_port(conn);
  auto pump = core::spawn_future(rt_.executor(), calls::pump_datagrams(out, port));
  auto reader =
      core::spawn_future(rt_.executor(), calls::read_datagrams(port, [viewer](std::span<const std::uint8_t> d) {
                           session_calls::receive_datagram(*viewer, d);
                         }));

  send_msg(v, wire::vm::ViewerCaps{16});
  send_msg(v, wire::vm::AudioState{false, true});
  // The leg's first roster goes out as it joins, before the call state.
  std::optional<wire::hm::CallPeers> roster;
  std::optional<wire::hm::CallState> state;
  while (!state) {
    auto m = next_msg(v);
    ASSERT_TRUE(m);
    if (auto* r = std::get_if<wire::hm::CallPeers>(&*m)) roster = *r;
    if (auto* c = std::get_if<wire::hm::CallState>(&*m)) state = *c;
  }
  ASSERT_EQ(state->status, wire::CallStatus::Running);
  EXPECT_FALSE(state->muted);
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->peers.size(), 1u);
  EXPECT_EQ(roster->peers[0].key, "100-000-000");
  EXPECT_EQ(roster->peers[0].name, "Хост");
  EXPECT_TRUE(host_hub->devices_open());
  session_calls::apply_host_call_state(*viewer, wire::CallStatus::Running);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // jitter buffers fill
  session_calls::testing::expect_voices(session_calls::testing::listen(*tones, std::chrono::seconds(1)));

  send_msg(v, wire::vm::CallPeers{{{"300-000-000", "Третий"}}});
  EXPECT_TRUE(wait_until([&] {
    for (const auto& p : calls::collect_participants(*host_hub)) {
      if (p.id == "300-000-000") return true;
    }
    return false;
  }));

  // Hub changes also re-send the call state whenever the microphone flag
  // moved: wait for the one that matters.
  auto state_where = [&](auto pred) {
    while (auto c = next_of<wire::hm::CallState>(v)) {
      if (pred(*c)) return true;
    }
    return false;
  };
  calls::set_hub_mic_enabled(*host_hub, false);
  EXPECT_TRUE(state_where([](const auto& c) { return c.muted && c.status == wire::CallStatus::Running; }));

  end_call(*registry, session_infos(*registry).at(0).session_id);
  EXPECT_TRUE(state_where([](const auto& c) { return c.status == wire::CallStatus::NoCall; }));
  EXPECT_TRUE(calls::links(*host_hub).empty());
  EXPECT_FALSE(host_hub->devices_open());
  EXPECT_FALSE(host_hub->audio.output->is_open());

  // The call was all this session was for.
  EXPECT_TRUE(wait_until([&] {
    clock.advance(std::chrono::milliseconds(100));
    return conn.close_reason().has_value();
  }));
  EXPECT_EQ(conn.close_reason()->code, wire::code(wire::CloseCode::CallEnded));

  session_calls::end_session_call(*viewer);
  out->close();
  pump.get();
  reader.get();
}

}  // namespace
}  // namespace zavc::host::testing
