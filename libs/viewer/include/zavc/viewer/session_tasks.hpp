// The small tasks of a viewer session: the send loop that writes the queued
// ViewerMsg records on the control stream, the datagram loop that carries
// call audio, and the close notice that tells the owner why the connection
// ended.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zavc/viewer/call_state.hpp"
#include "zavc/viewer/peer_link.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::viewer {

using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag make_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// Writes everything waiting at each wake-up in one write. While
// input_enabled is false, input records (tags 1 to 5 and 16) are dropped
// unwritten. Ends when every sender of the queue is gone or a write fails,
// and finishes the stream.
core::Task<void> send_loop(MsgQueue::Receiver rx, Flag input_enabled, std::unique_ptr<core::SendStream> tx);

// Hands every datagram to the call audio (dropped without one) until the
// connection ends.
core::Task<void> datagram_loop(p2p::Connection conn, std::shared_ptr<ViewerCallState> call);

// Logs each move of the connection to another kind of path (the relay, a
// direct one) once, looking every `every`; runs until cancelled with the
// session's group. `read` gives the connection's path statistics; `opened`
// is the kind the session opened on, when known.
inline constexpr auto k_path_look = std::chrono::seconds(1);
core::Task<void> path_log(std::function<p2p::PathStats()> read, core::Clock& clock,
                          std::optional<p2p::PathKind> opened = std::nullopt, core::Duration every = k_path_look);

// The user's text for the end of a connection; none when this side closed it.
std::optional<std::string> close_reason_text(const p2p::CloseReason& reason);

// Waits for the end of the connection, clears `live` and hands the owner
// event 17 with the close text.
core::Task<void> close_notice(p2p::Connection conn, Flag live, EventSink sink);

}  // namespace zavc::viewer
