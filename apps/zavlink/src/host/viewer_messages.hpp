// The reader of the viewer's control messages on the host: applies each
// message to the session before it reads the next, and hands questions to
// tasks of their own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/session.hpp"
#include "zavc/p2p/stream.hpp"

namespace zavc::host {

struct ViewerReader {
  p2p::RecvStream recv;
  std::optional<clip::TextSender> clipboard;
  InputSender input;
  std::shared_ptr<HostSession> session;
  std::shared_ptr<HostSessions> registry;
  std::string peer_name;
  std::string peer_id;
  std::string peer_label;
  // Where the question tasks run; read_viewer_messages sets its own.
  std::optional<core::Executor> ex;
};

// Success when the viewer ends the control stream or the input thread is
// gone; the read error otherwise.
core::Task<Result<void>> read_viewer_messages(ViewerReader& reader);

// Applies one message; false when the input thread is gone.
bool apply_viewer_msg(ViewerReader& reader, wire::ViewerMsg msg);

// Exchanges the administrator state and tells the viewer.
void set_admin_state(HostSession& session, AdminMode state, const std::string& note, InputSender& input,
                     const HostSessions& registry);

// The session's time limit asked by the viewer: 0 is none for a trusted
// viewer and 8 hours otherwise; at least a minute, at most 8 hours untrusted.
std::optional<std::uint32_t> session_limit_seconds(std::uint32_t asked, bool trusted);

}  // namespace zavc::host
