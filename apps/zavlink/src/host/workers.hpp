// What a host session starts besides its own tasks: the capture, input and
// clipboard threads, the owner watcher, the frames around shared areas and
// the receiving of item streams; and the call hub as the sessions use it.
// The desktop's are the real ones; tests put doubles in their place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "clip/clip.hpp"
#include "host/capture_control.hpp"
#include "host/host_state.hpp"
#include "host/input.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/core/error.hpp"
#include "zavc/p2p/stream.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::calls {
struct CallLinkHandle;
enum class LegEnd;
}  // namespace zavc::calls

namespace zavc::host {

class HostSession;
class HostSessions;
struct SessionCall;

// One session's use of the owner watcher; released, the use ends.
class OwnerUse {
 public:
  virtual ~OwnerUse() = default;
};

class SessionWorkers {
 public:
  virtual ~SessionWorkers() = default;
  // The threads below belong to the session (its `threads`), which stops
  // and joins them when it ends.
  // Starts the capture thread once in the session's life: takes the frame
  // sender out of the session (none: nothing happens).
  virtual Result<void> spawn_capture(const std::shared_ptr<HostSession>& session) = 0;
  // The thread "zavc-input"; it ends when every input sender is gone.
  virtual Result<void> spawn_input(InputReceiver events, const std::shared_ptr<HostSession>& session) = 0;
  // The thread "zavc-clipboard"; it ends when every text sender is gone.
  virtual Result<void> start_clipboard(const std::shared_ptr<HostSession>& session, clip::TextReceiver incoming,
                                       std::shared_ptr<std::atomic<bool>> enabled,
                                       std::function<void(std::string)> outgoing) = 0;
  // Counts the session as a user of the process's owner watcher, starting
  // the watcher for the first user. A failed start leaves no use counted,
  // so a later session tries again.
  virtual Result<std::unique_ptr<OwnerUse>> watch_owner() = 0;
  // The owner moved the mouse less than 2 s ago.
  virtual bool owner_active() = 0;
  // Redraws the frames around what the sessions show.
  virtual void update_share_frames(std::span<const CaptureControl* const> sessions) = 0;
  // Receives one item stream of a session with the files right; runs on by
  // itself after the session has ended.
  virtual void receive_items(p2p::RecvStream stream, std::shared_ptr<HostSession> session,
                             std::shared_ptr<HostSessions> registry, std::string peer_name, std::string label) = 0;
};

// The process's call hub as the host sessions use it. The session calls it
// with copies of its call record, never under its own lock; the record's
// changes come back through the reference and the session stores them.
class CallPort {
 public:
  virtual ~CallPort() = default;
  virtual bool mic_muted() = 0;
  // Called after every change of the hub, on the thread that made it.
  virtual void add_listener(std::function<void()> listener) = 0;
  // The viewer joined: the session's leg joins the hub (link and leg set);
  // state 2, or 4 when the call audio cannot start.
  virtual void call_started(SessionCall& call) = 0;
  // The leg leaves the hub for `why`; state 0.
  virtual void call_ended(SessionCall& call, calls::LegEnd why) = 0;
  // The peer's ID text and name changed.
  virtual void set_identity(SessionCall& call) = 0;
  virtual void set_participants(const calls::CallLinkHandle& leg, const std::vector<wire::CallPeer>& people) = 0;
  virtual void set_names(const calls::CallLinkHandle& leg, const std::vector<std::string>& names) = 0;
  // Starts the computer's sound towards the viewer (Opus, one datagram per
  // packet on the session's connection).
  virtual Result<audio::SystemSound> start_computer_sound(const SessionCall& call) = 0;
  // One audio datagram's packet for the session's leg (code = first byte - 1).
  virtual void feed_audio(const calls::CallLinkHandle& leg, std::uint8_t code, std::uint16_t seq,
                          std::span<const std::uint8_t> packet) = 0;
};

// The desktop's threads and frames over the run's host records; item
// streams are stopped with code 5 until a receiver is given. pacing off:
// capture sends every frame at once (the start-up's ZAVC_NO_PACING).
std::shared_ptr<SessionWorkers> desktop_workers(
    HostState state,
    std::function<void(p2p::RecvStream, std::shared_ptr<HostSession>, std::shared_ptr<HostSessions>, std::string,
                       std::string)>
        receive_items = {},
    bool pacing = true);

// Without a call hub: no leg can join (state 4), the microphone reads muted.
std::shared_ptr<CallPort> no_calls();

}  // namespace zavc::host
