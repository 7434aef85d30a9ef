// A running viewer session as its owner holds it: the start that creates
// the shared records and spawns the session's tasks, the end that releases
// held keys and closes with "bye", and the two helper tasks of the blocking
// viewer run (message forwarding and the time limit).
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "viewer/connect.hpp"
#include "viewer/peer_link.hpp"
#include "viewer/records.hpp"
#include "viewer/session_tasks.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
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
  std::optional<bool> ack;           // nullopt: on unless ZAVC_NO_ACK is set
  core::Clock* clock = nullptr;      // nullptr: the system clock
};

// The owner's handle on a running session. Copies share everything; the
// send loop ends once the owner's and the tasks' links are all released.
struct RunningSession {
  p2p::Connection conn;
  PeerLink link;  // PeerLink::send for the owner's handlers
  std::shared_ptr<RecvCounters> counters;
  Flag live;                              // false once the session is over
  Flag input_enabled;                     // the owner may switch input on and off
  std::shared_ptr<ViewerCallState> call;  // always there
  core::Executor ex;
  core::Clock* clock = nullptr;
};

// Creates the records and spawns, detached on ex: the datagram loop, the
// frame loop (which starts the item acceptor), the host-message loop, the
// send loop and the close notice.
RunningSession start_session(core::Executor ex, ViewerSession session, SessionSetup setup);

// Ends the session from this side: call audio off, `live` cleared,
// ReleaseKeys queued, and the connection closed with code 0 "bye" 150 ms
// later so the release still reaches the host. Returns at once.
void disconnect(const RunningSession& session);

// Hands every message of the run's own queue to PeerLink::send, in order,
// until every sender of that queue is gone.
core::Task<void> forward_messages(MsgQueue::Receiver input, PeerLink link);

// Clears `live` once the limit has passed.
core::Task<void> stop_after(core::Clock& clock, core::Duration limit, Flag live);

}  // namespace zavc::viewer
