// Opening a viewer session from the result of pairing: the QUIC connection
// to the host under "zavc/session/1", the 36-byte hello with the session
// token on the first bidirectional stream, and the host's 9-byte reply.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/pairing.hpp"

namespace zavc::viewer {

inline constexpr std::string_view k_session_alpn = "zavc/session/1";
inline constexpr std::string_view k_session_magic = "ZLP1";
inline constexpr std::size_t k_hello_size = 36;
inline constexpr std::size_t k_reply_size = 9;

// The open session, taken apart by its owner when the tasks start.
struct ViewerSession {
  p2p::Connection conn;
  p2p::SendStream send;  // the control stream's halves
  p2p::RecvStream recv;
  p2p::PathKind path = p2p::PathKind::Direct;  // the path in use when it opened
};

struct ConnectOptions {
  core::Clock* clock = nullptr;  // nullptr: the system clock
  core::Duration connect_timeout = std::chrono::seconds(15);
  core::Duration reply_timeout = std::chrono::seconds(15);
};

// Errors: the connection's own, "хост не ответил" (no reply in time), "хост
// ответил не по протоколу", "хост не принял подключение". A connection
// already up closes with code 0 when the result is dropped.
core::Task<Result<ViewerSession>> connect(p2p::Endpoint endpoint, proto::SessionGrant grant,
                                          ConnectOptions options = {});

// The self-test's connection probe: opens the session and at once closes it
// with code 0 and "selftest", writing nothing on the control stream.
core::Task<Result<void>> probe(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options = {});

// The host's endpoint address from the grant: its pinned key, its relay and
// the direct addresses that parse ("1.2.3.4:5", "[::1]:5").
p2p::EndpointAddr host_address(const proto::SessionGrant& grant);

std::array<std::uint8_t, k_hello_size> session_hello(const std::array<std::uint8_t, 32>& token);
// Checks magic and status; the frame size in bytes 5..8 is not kept.
Result<void> check_reply(std::span<const std::uint8_t, k_reply_size> reply);

}  // namespace zavc::viewer
