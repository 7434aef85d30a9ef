// The viewer's way to a host: relay first or race, then the session hello
// and the host's reply on the first stream.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::net::route {

struct RouteTimings {
  core::Duration total = std::chrono::seconds(25);
  core::Duration relay_first = std::chrono::seconds(8);
  core::Duration all_paths_min = std::chrono::seconds(5);
  core::Duration reply = std::chrono::seconds(15);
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
};

// "напрямую, N мс", "relay, N мс" or "путь ещё не выбран".
std::string path_stats(const p2p::Connection& conn);
// "1.2.3.4:80" or "[::1]:80", nothing around it; IPv6 only in brackets.
std::optional<p2p::UdpAddr> parse_socket_addr(std::string_view text);
// The same key with only the relay entry, or nullopt without one.
std::optional<p2p::EndpointAddr> relay_only_addr(const p2p::EndpointAddr& addr);
Error connect_error(std::chrono::seconds total);
Error host_not_answering_error(const Error& route_error);

core::Task<Result<SessionConnection>> connect_session(p2p::Endpoint endpoint, HostAddr host,
                                                      std::array<std::uint8_t, 32> token, bool race, core::Clock& clock,
                                                      RouteTimings timings = {});

}  // namespace zavc::net::route
