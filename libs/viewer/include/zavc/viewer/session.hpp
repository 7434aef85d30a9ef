// A running viewer session as its owner holds it: the start that creates
// the shared records and spawns the session's tasks into the session's
// group, the end that releases held keys, closes with "bye" and lets the
// owner await the tasks, and the two helper tasks of the blocking viewer run
// (message forwarding and the time limit).
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "zavc/viewer/connect.hpp"
#include "zavc/viewer/peer_link.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::viewer {

inline constexpr auto k_bye_delay = std::chrono::milliseconds(150);
inline constexpr std::uint64_t k_close_bye_code = wire::code(wire::CloseCode::Bye);
inline constexpr std::string_view k_close_bye_reason = "bye";

// What differs between owners.
struct SessionSetup {
  FrameSink frames;                  // decoded pictures; empty: dropped (call leg)
  EventSink events;                  // host messages and the close notice; empty: dropped
  ItemAcceptor items;                // empty: item streams are refused
  std::shared_ptr<CallMedia> media;  // empty: the session carries no call audio
  bool input_enabled = true;         // the granted control right
  bool ack = true;                   // false: no frame acknowledgements (the caller's ZAVC_NO_ACK)
  core::Clock* clock = nullptr;      // nullptr: the system clock
};

// The owner's handle on a running session. Copies share everything. Every
// task of the session is in `tasks`, the owner's helpers too. The group
// lives as long as the connection, handles or not; once the connection has
// ended it is cancelled, so the owner ends the session with end_session (or
// disconnect, then tasks->wait()) and no task is left.
struct RunningSession {
  p2p::Connection conn;
  PeerLink link;  // PeerLink::send for the owner's handlers
  std::shared_ptr<RecvCounters> counters;
  Flag live;                              // false once the session is over
  Flag input_enabled;                     // the owner may switch input on and off
  std::shared_ptr<ViewerCallState> call;  // always there
  core::Executor ex;
  core::Clock* clock = nullptr;
  std::shared_ptr<core::TaskGroup> tasks;
};

// Creates the records and spawns into the session's group, on ex: the
// datagram loop, the path log, the frame loop (which runs the item
// acceptor), the host-message loop, the send loop and the close notice. The close notice
// cancels the group once the connection has ended.
RunningSession start_session(core::Executor ex, ViewerSession session, SessionSetup setup);

// Ends the session from this side: call audio off, `live` cleared,
// ReleaseKeys queued, and the connection closed with code 0 "bye" 150 ms
// later so the release still reaches the host. Returns at once.
void disconnect(const RunningSession& session);

// disconnect, then resumes once no task of the session runs.
core::Task<void> end_session(RunningSession session);
// The same for an owner outside the runtime; false when tasks still ran
// after `limit`.
bool end_session_blocking(const RunningSession& session, std::chrono::milliseconds limit);

// Hands every message of the run's own queue to PeerLink::send, in order,
// until every sender of that queue is gone.
core::Task<void> forward_messages(MsgQueue::Receiver input, PeerLink link);

// Clears `live` once the limit has passed.
core::Task<void> stop_after(core::Clock& clock, core::Duration limit, Flag live);

}  // namespace zavc::viewer
