// Network nodes for tests against a server on loopback.
#pragma once

#include <array>
#include <cstdint>

#include "zavc/net/client.hpp"

namespace zavc::test {

class ServerProcess;

// Timings shrunk so that a test runs in well under a second per attempt.
net::LoopTimings fast_timings();

// The server at 127.0.0.1:port with this public key.
net::ServerConfig loopback_server(std::uint16_t port, const std::array<std::uint8_t, 32>& key);
// The server program's own address and key, from its start-up lines.
net::ServerConfig server_config(const ServerProcess& server);

// A node bound to 127.0.0.1 with a new device key, no relay and no address
// watching, that gives the server 5 s at start; timings left as they are.
net::NodeConfig loopback_node(net::ServerConfig server);

}  // namespace zavc::test
