// The messages that describe a session to its viewer (session information,
// share state, call state, time left), built from the session's record and
// queued on its message queue.
#pragma once

#include <optional>

#include "host/session.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::host {

inline constexpr std::uint32_t k_features = 7;
inline constexpr std::string_view k_secure_note =
    "Защищённый показ: здесь его не посмотреть — это устройство не умеет запрещать снимки своего экрана";

// The session information as it stands.
wire::hm::SessionInfo session_info_of(const HostSession& session, bool has_call);
wire::hm::ShareState share_state_of(const HostSession& session);
// Call state with the session's computer-sound flags.
wire::hm::CallState call_state_of(const CallSnapshot& call, bool mic_muted, CallStatus state);
// Seconds left and limit, each capped; 4294967295 and 0 without a deadline.
wire::hm::SessionTime session_time_of(const std::optional<TimeLeft>& left);

// Queue the session information.
void send_session_info(HostSession& session);
// Queue the share state; nothing until the viewer understands it.
void send_share_state(HostSession& session);

}  // namespace zavc::host
