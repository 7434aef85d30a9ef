/*
 * Puts the viewer's and the host's side of a session's call through their paces on fake audio
 * devices. Each test builds a rig and hangs a call state on its hub, then feeds in what the other
 * computer or the user would: statuses, rosters, switches, raw datagrams. The outcome is read in
 * three places: the call state, the hub with its output queue and fake devices, and the messages
 * captured on their way to the other side. On the viewer a leg follows the host's status; on the
 * host it is started and ended by direct calls.
 */
#include <gtest/gtest.h>

#include "zavc/calls/roster.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "fake_audio.hpp"

using namespace zavc;
using namespace zavc::session_calls;
using namespace zavc::calls;
using namespace zavc::calls::testing;

namespace zavc::wire::vm {
// It sits in the type's own namespace so that argument-dependent lookup finds it from inside
// std::vector's comparison, which the test of the switches relies on.
bool operator==(const AudioState& a, const AudioState& b) { return a.sound == b.sound && a.call == b.call; }
}  // namespace zavc::wire::vm

namespace {

// A viewer session's call state on a rig, with the messages it queued.
struct Viewer {
  // The send callback holds a pointer to this object, so a Viewer must stay where it was built:
  // messages of a copy would still land in the first one's list.
  explicit Viewer(Rig& rig) {
    datagrams = std::make_shared<DatagramQueue>();
    call = new_call_receiver(ViewerCallPort{datagrams, [this](wire::ViewerMsg m) { sent.push_back(std::move(m)); }},
                             rig.hub, rig.io);
  }
  // Picks the switch messages out of everything queued, in the order sent, so rosters and speaker
  // lists do not disturb a comparison.
  std::vector<wire::vm::AudioState> audio_states() const {
    std::vector<wire::vm::AudioState> out;
    for (const auto& m : sent) {
      if (auto* a = std::get_if<wire::vm::AudioState>(&m)) out.push_back(*a);
    }
    return out;
  }
  bool has_leg() const { return call->view().leg != nullptr; }
  std::shared_ptr<DatagramQueue> datagrams;
  // Declared before the call state and so destroyed after it.
  std::vector<wire::ViewerMsg> sent;
  std::shared_ptr<SessionCall> call;
};

// One kind byte, the sequence number with its high byte first, then three bytes of payload:
// datagram(2, 258) begins 2, 1, 2.
std::vector<std::uint8_t> datagram(std::uint8_t first, std::uint16_t seq) {
  return {first, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0xf8, 0xff, 0xfe};
}

}  // namespace

TEST(SessionCall, HostStatusJoinsAndLeavesTheCall) {
  Rig rig(true);
  Viewer v(rig);
  int changes = 0;
  add_listener(*rig.hub, [&] { ++changes; });

  // Asking only records that a call is wanted; the leg waits for Running.
  apply_host_call_state(*v.call, wire::CallStatus::Asking);
  EXPECT_TRUE(v.call->view().call_wanted);
  EXPECT_FALSE(v.has_leg());

  apply_host_call_state(*v.call, wire::CallStatus::Running);
  ASSERT_TRUE(v.has_leg());
  EXPECT_EQ(v.call->view().leg->send_code, k_code_viewer_voice);
  EXPECT_EQ(v.call->view().leg->recv_code, k_code_host_voice);
  EXPECT_TRUE(rig.io->mic_flag);  // the test hub's side
  // The two statuses together gave the hub's listeners a single notice.
  EXPECT_EQ(changes, 1);

  // A repeated status changes nothing.
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  EXPECT_EQ(links(*rig.hub).size(), 1u);

  apply_host_call_state(*v.call, wire::CallStatus::Declined);
  EXPECT_FALSE(v.has_leg());
  EXPECT_FALSE(v.call->view().call_wanted);
  EXPECT_FALSE(rig.hub->devices_open());
  EXPECT_TRUE(v.sent.empty());  // following the host tells it nothing
}

TEST(SessionCall, FailingMicrophoneLeavesNoLegUntilTheNextStatus) {
  Rig rig(true);
  Viewer v(rig);
  rig.io->fail_mic = true;
  {
    LogCapture log;
    apply_host_call_state(*v.call, wire::CallStatus::Running);
    EXPECT_EQ(log.count("звонок не начать error=микрофона нет"), 1u) << log.text();
  }
  EXPECT_FALSE(v.has_leg());
  // A join that fails at the microphone must not leave the output open for a leg that does not
  // exist.
  EXPECT_FALSE(rig.queue->is_open());
  rig.io->fail_mic = false;
  // The same status is no mere repeat here: with no leg open, Running tries the join again, while
  // with a leg it changes nothing.
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  EXPECT_TRUE(v.has_leg());
  end_session_call(*v.call);
  EXPECT_FALSE(v.has_leg());
  EXPECT_FALSE(rig.hub->devices_open());
}

TEST(SessionCall, SwitchesTellTheHostInOrder) {
  Rig rig(true);
  Viewer v(rig);
  set_remote_sound(*v.call, true);
  EXPECT_EQ(rig.queue->source_count(), 1u);  // the host's computer sound plays
  // Listening to the host's computer needs the output alone; the microphone stays closed until a
  // call.
  EXPECT_EQ(rig.io->mic_opens, 0);

  set_call_joined(*v.call, true);
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  EXPECT_TRUE(v.has_leg());
  EXPECT_EQ(rig.queue->source_count(), 2u);
  EXPECT_EQ(rig.io->output_opens, 1);  // one output for both

  set_remote_sound(*v.call, false);
  EXPECT_EQ(rig.queue->source_count(), 1u);
  EXPECT_TRUE(v.has_leg());  // the call goes on

  set_call_joined(*v.call, false);
  EXPECT_FALSE(v.has_leg());
  // Leaving also clears the Running received earlier, without waiting for the host to report the
  // end.
  EXPECT_EQ(v.call->view().host_call_state, wire::CallStatus::NoCall);
  EXPECT_FALSE(rig.queue->is_open());

  // Each pair is sound and call as they stand after one switch: sound on, call joined, sound off,
  // call left. The host's Running in between adds no entry.
  const std::vector<wire::vm::AudioState> expected = {{true, false}, {true, true}, {false, true}, {false, false}};
  EXPECT_EQ(v.audio_states(), expected);
}

TEST(SessionCall, ComputerSoundWithoutOutputIsLoggedAndTheCallStillWorks) {
  Rig rig(true);
  Viewer v(rig);
  rig.io->fail_output = true;
  {
    LogCapture log;
    set_remote_sound(*v.call, true);
    EXPECT_EQ(log.count("вывод звука не открыть error=устройства вывода нет"), 1u) << log.text();
  }
  // What really plays is kept apart from what was asked for: the request outlives the failed open,
  // which is why the next status can retry it.
  EXPECT_FALSE(v.call->view().sound_playing);
  EXPECT_EQ(rig.queue->source_count(), 0u);
  rig.io->fail_output = false;
  apply_host_call_state(*v.call, wire::CallStatus::Running);  // retries the sound as well
  EXPECT_TRUE(v.call->view().sound_playing);
  EXPECT_TRUE(v.has_leg());
  end_session_call(*v.call);
  EXPECT_FALSE(v.call->view().sound_playing);
  EXPECT_FALSE(v.call->view().remote_sound);
  EXPECT_FALSE(rig.queue->is_open());
}

TEST(SessionCall, PeerIdentityAndRosterGoToTheHost) {
  Rig rig(true);
  set_hub_identity(*rig.hub, "100-000-000", "Ноутбук");
  Viewer v(rig);
  set_session_peer(*v.call, "200-000-000", "Хост");
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  ASSERT_TRUE(v.has_leg());
  EXPECT_EQ(v.call->view().leg->peer(), (Person{"200-000-000", "Хост"}));
  // Joining sends one message, the roster of this side, and it names this computer rather than the
  // host who receives it.
  ASSERT_EQ(v.sent.size(), 1u);
  auto* roster = std::get_if<wire::vm::CallPeers>(&v.sent[0]);
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->peers.size(), 1u);
  EXPECT_EQ(roster->peers[0].key, "100-000-000");
  EXPECT_EQ(roster->peers[0].name, "Ноутбук");

  rig.hub->mic_level = 0.5f;
  send_speaker_lists(*rig.hub, std::chrono::steady_clock::now());
  // Just the speaker list is added; the roster already sent is not repeated.
  ASSERT_EQ(v.sent.size(), 2u);
  auto* names = std::get_if<wire::vm::CallNames>(&v.sent[1]);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->names, std::vector<std::string>{"100-000-000"});

  // The host's side of the call, as the host reports it.
  apply_host_roster(*v.call, {{"300-000-000", "Третий"}, {"100-000-000", "Ноутбук"}});
  apply_host_speakers(*v.call, {"300-000-000"});
  // The host's leg gives the first row. Of the two roster entries, 100-000-000 is this hub's own
  // identity and is left out, so 300-000-000 becomes the second.
  const auto rows = collect_participants(*rig.hub);
  ASSERT_EQ(rows.size(), 2u);  // the host and the third; this computer is not listed
  EXPECT_EQ(rows[1].id, "300-000-000");
  // The third person has no leg on this hub, so there is no voice to measure: being named in the
  // host's speaker list sets this fixed level.
  EXPECT_EQ(rows[1].level, k_speaking_level);

  // Renaming the host renames the leg in place.
  set_session_peer(*v.call, "200-000-000", "Рабочий");
  EXPECT_EQ(v.call->view().leg->peer().name, "Рабочий");

  // The switch is reached through a session, but the flag belongs to the hub.
  set_mic_enabled(*v.call, false);
  EXPECT_FALSE(rig.hub->mic_enabled);
  end_session_call(*v.call);
  EXPECT_TRUE(rig.hub->mic_enabled);  // the last leg resets it
}

// The host sends a leg's first roster before the call state that makes this
// side join: the roster waits for the leg; a finished call's roster does not
// carry over to the next call.
TEST(SessionCall, HostRosterBeforeTheCallStateIsKept) {
  Rig rig(true);
  Viewer v(rig);
  set_session_peer(*v.call, "200-000-000", "Хост");
  apply_host_roster(*v.call, {{"200-000-000", "Хост"}, {"300-000-000", "Третий"}});
  EXPECT_TRUE(collect_participants(*rig.hub).empty());
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  ASSERT_TRUE(v.has_leg());
  auto rows = collect_participants(*rig.hub);
  // The roster names the host as well, yet the host already has a row from the leg: two rows, not
  // three.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "200-000-000");
  EXPECT_EQ(rows[1].id, "300-000-000");

  apply_host_call_state(*v.call, wire::CallStatus::NoCall);
  apply_host_call_state(*v.call, wire::CallStatus::Running);
  rows = collect_participants(*rig.hub);
  ASSERT_EQ(rows.size(), 1u);  // the host alone
  EXPECT_EQ(rows[0].id, "200-000-000");
  end_session_call(*v.call);
}

// The session's queue and the hub's listeners run outside the call state's
// lock: they may look at the state, and change it, from inside.
TEST(SessionCall, CallbacksMayReadAndChangeTheCallState) {
  Rig rig(true);
  // Declared ahead of the callback, which captures it by reference and needs it only once a switch
  // is made.
  std::shared_ptr<SessionCall> call;
  int told = 0, heard = 0;
  auto send = [&](wire::ViewerMsg m) {
    // The join inside the callback queues a roster too; counting it would spoil the check that the
    // switch was told once.
    if (!std::holds_alternative<wire::vm::AudioState>(m)) return;
    // The host answers at once, inside the message.
    if (++told == 1) apply_host_call_state(*call, wire::CallStatus::Running);
  };
  call = new_call_receiver(ViewerCallPort{std::make_shared<DatagramQueue>(), send}, rig.hub, rig.io);
  add_listener(*rig.hub, [&] { heard += call->view().call_wanted; });

  set_call_joined(*call, true);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(call->view().leg) << "the change made inside is carried out before the call returns";
  EXPECT_GE(heard, 1);
  end_session_call(*call);
  EXPECT_FALSE(call->view().leg);
}

TEST(SessionCall, DatagramsReachTheirDecoders) {
  Rig rig(true);
  Viewer v(rig);
  auto buffered_pc = [&] {
    auto decoder = v.call->view().decoder;
    // The decoder has a mutex of its own, separate from the call state's lock.
    std::lock_guard lock(decoder->mutex);
    return decoder->decoder.buffered();
  };
  // Before any leg or sound: dropped.
  receive_datagram(*v.call, datagram(2, 1));
  receive_datagram(*v.call, datagram(1, 1));
  EXPECT_EQ(buffered_pc(), 0u);

  apply_host_call_state(*v.call, wire::CallStatus::Running);
  set_remote_sound(*v.call, true);
  receive_datagram(*v.call, datagram(2, 2));                      // host voice
  receive_datagram(*v.call, datagram(3, 3));                      // viewer voice: not ours
  receive_datagram(*v.call, datagram(4, 4));                      // no such kind
  receive_datagram(*v.call, std::vector<std::uint8_t>{2, 0, 5});  // too short
  receive_datagram(*v.call, datagram(1, 6));                      // computer sound
  // Of the five datagrams sent since the join, kind 2 with payload reaches the leg and kind 1 the
  // computer sound. Kinds 3 and 4 and the three-byte one are dropped, and the early pair was not
  // kept for later.
  EXPECT_EQ(v.call->view().leg->buffered(), 1u);
  EXPECT_EQ(buffered_pc(), 1u);
  end_session_call(*v.call);
}

TEST(HostCall, StartAndEndOnTheGivenHub) {
  Rig rig;
  HostCall call;
  call.datagrams = std::make_shared<DatagramQueue>();
  call.peer_id = "300-000-000";
  call.peer_name = "Клиент";
  call.hub = rig.hub;
  call.state = wire::CallStatus::Asking;

  rig.io->fail_mic = true;
  host_call_started(call);
  EXPECT_EQ(call.state, wire::CallStatus::Failed);
  EXPECT_FALSE(call.leg);

  rig.io->fail_mic = false;
  // A failed start is not final: the same call can be started again from Failed.
  host_call_started(call);
  EXPECT_EQ(call.state, wire::CallStatus::Running);
  ASSERT_TRUE(call.leg);
  EXPECT_TRUE(call.leg->link->is_host_leg);
  // Copied out by value, since the next start replaces the leg it is read from.
  const auto first = call.leg->link->id;
  host_call_started(call);  // again: the new leg replaces the old
  EXPECT_NE(call.leg->link->id, first);
  EXPECT_EQ(links(*rig.hub).size(), 1u);

  // The leg's voice goes to the session's datagram queue.
  rig.io->feed_mic(tone(660, 480 + 960));
  // The replaced leg was given this same queue, so a single datagram also shows that it no longer
  // sends.
  EXPECT_EQ(call.datagrams->size(), 1u);

  apply_viewer_roster(call, {{"400-000-000", "Гость клиента"}});
  apply_viewer_speakers(call, {"400-000-000"});
  EXPECT_EQ(collect_participants(*rig.hub).size(), 2u);

  host_call_ended(call, calls::LegEnd::EndedHere);
  EXPECT_EQ(call.state, wire::CallStatus::NoCall);
  EXPECT_FALSE(call.leg);
  EXPECT_FALSE(rig.hub->devices_open());
  apply_viewer_roster(call, {{"400-000-000", "Гость клиента"}});  // no leg: dropped
  // Ending a call that has already ended is allowed and leaves the state at NoCall.
  host_call_ended(call, calls::LegEnd::EndedHere);
  EXPECT_EQ(call.state, wire::CallStatus::NoCall);
}

TEST(HostCall, RosterAndSpeakersGoToTheViewerWhileInTheCall) {
  Rig rig;
  set_hub_identity(*rig.hub, "100-000-000", "Хост");
  HostCall call;
  call.datagrams = std::make_shared<DatagramQueue>();
  call.hub = rig.hub;
  std::vector<wire::HostMsg> sent;
  // The peer and the way to send are set before any leg exists; messages start with the leg.
  set_host_peer(call, "300-000-000", "Клиент", [&](wire::HostMsg m) { sent.push_back(std::move(m)); });
  rig.hub->mic_level = 0.5f;
  send_speaker_lists(*rig.hub, std::chrono::steady_clock::now());
  EXPECT_TRUE(sent.empty());  // not in the call yet

  host_call_started(call);
  ASSERT_TRUE(call.leg);
  EXPECT_EQ(call.leg->link->peer(), (Person{"300-000-000", "Клиент"}));
  send_speaker_lists(*rig.hub, std::chrono::steady_clock::now());
  ASSERT_EQ(sent.size(), 2u);
  // std::get throws on another kind of message, so these reads also check the order: roster first,
  // then speakers.
  const auto& roster = std::get<wire::hm::CallPeers>(sent[0]);
  ASSERT_EQ(roster.peers.size(), 1u);
  EXPECT_EQ(roster.peers[0].key, "100-000-000");
  EXPECT_EQ(roster.peers[0].name, "Хост");
  EXPECT_EQ(std::get<wire::hm::CallNames>(sent[1]).names, std::vector<std::string>{"100-000-000"});

  set_host_peer(call, "300-000-000", "Бухгалтерия", [&](wire::HostMsg m) { sent.push_back(std::move(m)); });
  EXPECT_EQ(call.leg->link->peer().name, "Бухгалтерия");  // renamed in place
  host_call_ended(call, calls::LegEnd::EndedHere);
  // Taken after the rename and the end, so messages those steps may have sent do not count.
  const std::size_t at_end = sent.size();
  // The time given lies five seconds ahead, so that a list held back only by the clock would go
  // out now.
  send_speaker_lists(*rig.hub, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(sent.size(), at_end);
}
