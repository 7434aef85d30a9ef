// The viewer's way to a host: relay first or race, then the session hello
// and the host's reply on the first stream. Every session a viewer opens
// goes this way.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/pairing.hpp"

namespace zavc::net::route {

inline constexpr std::string_view k_session_alpn = "zavc/session/1";
inline constexpr std::string_view k_session_magic = "ZLP1";
inline constexpr std::size_t k_hello_size = 36;  // magic and the 32-byte token
inline constexpr std::size_t k_reply_size = 9;   // magic, status, a number not read

struct RouteTimings {
  core::Duration total = std::chrono::seconds(25);
  core::Duration relay_first = std::chrono::seconds(8);
  core::Duration all_paths_min = std::chrono::seconds(5);
  core::Duration reply = std::chrono::seconds(15);  // from the end of the hello
};

struct HostAddr {
  std::array<std::uint8_t, 32> key{};
  std::string relay_url;
  std::vector<std::string> direct;  // "ip:port" texts
};

struct SessionConnection {
  p2p::Connection connection;
  p2p::SendStream send;
  p2p::RecvStream recv;
  p2p::PathKind path = p2p::PathKind::Direct;  // the path the route reached the host on
};

// "1.2.3.4:80" or "[::1]:80", nothing around it; IPv6 only in brackets.
std::optional<p2p::UdpAddr> parse_socket_addr(std::string_view text);
Error connect_error(std::chrono::seconds total);
Error host_not_answering_error(const Error& route_error);

// The host as the grant names it.
HostAddr host_of(const proto::SessionGrant& grant);
// The address the route dials: the key (the key error when it is no
// Ed25519 public key), the relay when its URL parses, the direct addresses
// that parse with a port, each once.
Result<p2p::EndpointAddr> endpoint_addr(const HostAddr& host);

// Reads the host's reply to the hello: fine when it has the magic and
// status 0 (the host took the session); the number after it is not read.
core::Task<Result<void>> read_reply(core::RecvStream& recv);

// With `race` false the relay alone gets the first part of the time when
// the host offers a relay and direct addresses, then all paths the rest;
// with `race` true both run at once and the first connection wins. While
// the node's own relay is not online the relay-only attempt fails at once.
core::Task<Result<SessionConnection>> connect_session(p2p::Endpoint endpoint, HostAddr host,
                                                      std::array<std::uint8_t, 32> token, bool race, core::Clock& clock,
                                                      RouteTimings timings = {});

}  // namespace zavc::net::route
