// The working phase of one host session: eight activities side by side, the
// first that finishes ends the session.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/viewer_messages.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/stream.hpp"

namespace zavc::host {

struct LoopInputs {
  p2p::Connection conn;
  p2p::SendStream control;
  ViewerReader reader;
  std::optional<wire::EncodedFrame> first_frame;
  std::optional<FrameReceiver> frames;
  std::shared_ptr<HostSession> session;
  std::shared_ptr<HostSessions> registry;
};

core::Task<Result<void>> session_loop(LoopInputs& in);

// Whether the viewer's input reaches this desktop (0) and, if not, why: the
// checks run in a fixed order (no control right, one window shown, secure
// display the viewer cannot show, paused or picture off, the owner at the
// mouse, the desktop refusing input) and the first that holds decides.
std::pair<InputApplied, std::string> input_state_of(HostSession& session, bool owner_active);

// The call roster forwarders installed in the session's call state.
void forward_call_data_a(const std::weak_ptr<HostSession>& session, const std::vector<wire::CallPeer>& peers);
void forward_call_data_b(const std::weak_ptr<HostSession>& session, const std::vector<std::string>& names);

}  // namespace zavc::host
