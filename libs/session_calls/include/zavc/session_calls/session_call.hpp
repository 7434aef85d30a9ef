// A session's share of the call. On the viewer, SessionCall follows the
// host's call status and the user's switches and turns them into a leg of
// the hub and the playback of the host's computer sound; on the host,
// HostCall joins and leaves the real hub when the viewer joins or leaves.
// Joining and leaving open and close sound devices, which can take up to
// 5 s: from a runtime task run them through core::spawn_blocking.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/link.hpp"
#include "zavc/audio/mixer.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::session_calls {

// What a viewer session hands its call state.
struct ViewerCallPort {
  std::shared_ptr<calls::DatagramQueue> datagrams;  // audio to the host
  std::function<void(wire::ViewerMsg)> send;        // PeerLink::send: queues, never waits
};

// The call state of one viewer session. Its fields sit behind its own lock,
// which is never held while anything outside runs: the hub, the sound
// output and the host's queue are called after it is released. One caller
// at a time carries the changes out (output, leg, messages, in order); a
// caller that finds another at work leaves its change to that one and
// waits until it has been carried out, so each call below returns with its
// change in effect.
class SessionCall {
 public:
  SessionCall(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub, std::shared_ptr<audio::AudioIo> provider);
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

  // Fixed at the start; read without the lock.
  const ViewerCallPort port;
  const std::shared_ptr<calls::CallHub> hub;
  const std::shared_ptr<audio::AudioIo> provider;

  // A copy of the state, for tests and the owner's display.
  struct View {
    bool remote_sound = false;
    bool call_wanted = false;
    wire::CallStatus host_call_state = wire::CallStatus::NoCall;
    bool sound_playing = false;                     // the host's computer sound is played
    std::shared_ptr<calls::CallLink> leg;           // while in the call
    std::shared_ptr<audio::SharedDecoder> decoder;  // of the computer sound; none when it failed
  };
  View view() const;

  void set_remote_sound(bool on);
  void set_call_joined(bool on);
  void apply_host_call_state(wire::CallStatus status);
  void apply_host_roster(const std::vector<wire::CallPeer>& peers);
  void apply_host_speakers(std::vector<std::string> keys);
  void end();
  // How the session ended, heard before it closes: the leg, dropped from
  // then on, leaves for that reason.
  void note_end(calls::LegEnd why);
  void receive_datagram(std::span<const std::uint8_t> data);
  void set_peer(std::string peer_id, std::string peer_name);
  void set_mic_enabled(bool on);

 private:
  // Counts the change just made under `lock` and returns once it has been
  // carried out.
  void settle(std::unique_lock<std::mutex> lock);

  const std::shared_ptr<audio::SharedDecoder> pc_decoder_;

  mutable std::mutex mutex_;  // everything below
  std::condition_variable settled_cv_;
  std::string peer_id_;
  std::string peer_name_;
  calls::RosterSender roster_sender_;
  calls::SpeakersSender speakers_sender_;
  std::optional<calls::OutputSubscription> pc_output_;  // while that sound is played
  std::optional<calls::CallLinkHandle> leg_;
  // The host's last roster: it sends a leg's first roster as the leg joins,
  // before the call state that makes this side join.
  std::optional<calls::People> host_roster_;
  bool remote_sound_ = false;  // the user wants the host's computer sound
  bool call_wanted_ = false;   // this viewer is in, or joining, the host's call
  wire::CallStatus host_call_state_ = wire::CallStatus::NoCall;
  // Waiting for the one who carries the changes out.
  std::vector<wire::ViewerMsg> outbox_;
  bool roster_due_ = false;    // host_roster_ for the leg
  bool identity_due_ = false;  // peer_id_ and peer_name_ for the leg
  std::optional<std::vector<std::string>> names_due_;
  // Why a leg dropped now leaves: what changed last, unless the session's end was noted.
  calls::LegEnd drop_why_ = calls::LegEnd::PeerLeft;
  std::optional<calls::LegEnd> noted_end_;
  bool settling_ = false;
  std::thread::id settler_;
  std::uint64_t changes_ = 0;  // made so far
  std::uint64_t settled_ = 0;  // carried out so far
};

// A new session's call state on the viewer's hub and audio provider.
std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub,
                                               std::shared_ptr<audio::AudioIo> provider);
// The same on the sound the hub's devices come from (none without a hub).
std::shared_ptr<SessionCall> new_call_receiver(ViewerCallPort port, std::shared_ptr<calls::CallHub> hub);

// The computer-sound switch; tells the host (ViewerMsg tag 15).
void set_remote_sound(SessionCall& call, bool on);
// Joins or leaves the host's call; tells the host (ViewerMsg tag 15).
void set_call_joined(SessionCall& call, bool on);
// HostMsg tag 7: the host's call status.
void apply_host_call_state(SessionCall& call, wire::CallStatus status);
// HostMsg tags 10 and 11: who is in the call on the host's side, and who of
// them speaks. The roster is kept for a leg that joins later; the speakers
// are dropped while the session has no leg (the host repeats them).
void apply_host_roster(SessionCall& call, const std::vector<wire::CallPeer>& peers);
void apply_host_speakers(SessionCall& call, std::vector<std::string> keys);
// The session is closing: no sound, no leg.
void end_session_call(SessionCall& call);
// How the session ended (its link lost, the host's end): the leg leaves
// the call for that reason.
void note_session_end(SessionCall& call, calls::LegEnd why);
// The viewer's datagram handler: host voice to the leg, the host's computer
// sound to its decoder while it is switched on.
void receive_datagram(SessionCall& call, std::span<const std::uint8_t> data);

// The host session's call fields; the host keeps them under its own lock.
struct HostCall {
  std::shared_ptr<calls::DatagramQueue> datagrams;  // audio to the viewer
  calls::AudioTransport transport;                  // when set, used instead of datagrams
  std::string peer_id;                              // the viewer's ID text
  std::string peer_name;
  calls::RosterSender roster_sender;      // queues HostMsg tag 10 while in the call
  calls::SpeakersSender speakers_sender;  // queues HostMsg tag 11 while in the call
  std::optional<calls::CallLinkHandle> leg;
  wire::CallStatus state = wire::CallStatus::NoCall;
  std::shared_ptr<calls::CallHub> hub;  // the host's; empty: the call cannot start
};

// Stores the viewer's identity and the senders of the host's roster (HostMsg
// tag 10) and speaker list (tag 11) for the next leg, which calls them only
// while the session is in the call; renames a leg in place.
void set_host_peer(HostCall& call, std::string peer_id, std::string peer_name, std::function<void(wire::HostMsg)> send);
// The viewer joined the call: a leg on the real hub, state 2; 4 on failure.
void host_call_started(HostCall& call);
// The call ended for this session: no leg, state 0.
void host_call_ended(HostCall& call, calls::LegEnd why);
// ViewerMsg tags 20 and 22, the same for the viewer's side.
void apply_viewer_roster(HostCall& call, const std::vector<wire::CallPeer>& peers);
void apply_viewer_speakers(HostCall& call, std::vector<std::string> keys);

// Stores the host's identity and the senders of the viewer's roster (tag
// 20) and speaker list (tag 22) for the next leg; renames a leg in place.
void set_session_peer(SessionCall& call, std::string peer_id, std::string peer_name);
// The microphone switch of the session's hub.
void set_mic_enabled(SessionCall& call, bool on);

// The program's call hubs on its audio provider: the host sessions', and
// the viewer sessions': the test tones' own while they stand in for the
// devices (their output is the tones' second side), else the host's. A
// program makes them once and hands them to what joins calls.
struct CallHubs {
  std::shared_ptr<calls::CallHub> host;
  std::shared_ptr<calls::CallHub> viewer;
  // Each hub once (the viewer's may be the host's).
  std::vector<std::shared_ptr<calls::CallHub>> both() const;
};
CallHubs make_call_hubs(calls::AudioProvider& audio);

}  // namespace zavc::session_calls
