// The start and end of one session connection on the host: the hello and
// its token, the reply, the session's record and threads, and the clean-up
// after the session loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/session.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::host {

inline constexpr std::string_view k_session_alpn = "zavc/session/1";
inline constexpr std::string_view k_hello_magic = "ZLP1";

// "ZLP1", status (0 accepted, 1 refused), first frame width and height.
std::array<std::uint8_t, 9> session_reply(bool accepted, std::uint16_t width = 0, std::uint16_t height = 0);

// Owns one session connection until the session is over; the error of a
// session that did not end cleanly.
// The slot is released once the hello has been checked.
core::Task<Result<void>> run_session(p2p::Connection conn, std::shared_ptr<HostSessions> registry,
                                     std::shared_ptr<void> slot = nullptr);

}  // namespace zavc::host
