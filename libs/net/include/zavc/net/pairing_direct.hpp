// The viewer's direct pairing on zavc/pair/1: dial the host, exchange the
// hellos and M1 to M4 on one stream, check who answered, return the grant.
#pragma once

#include <optional>
#include <string>

#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/net/pairing_server.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net::pairing {

inline const std::string k_pair_alpn = "zavc/pair/1";

struct DirectTimeouts {
  core::Duration dial = std::chrono::seconds(15);
  core::Duration dial_fallback = std::chrono::seconds(45);
  core::Duration reply = std::chrono::seconds(15);
  core::Duration decision = std::chrono::seconds(90);
};

struct DirectRequest {
  p2p::EndpointAddr host;
  std::optional<sign::DeviceId> expected_id;
  proto::DiscoveryMode discovery = proto::DISCOVERY_MODE_DIRECT_IP;
  std::string display_name;
  std::uint32_t requested_mode = 1;
  TextCallback on_code;
  DirectTimeouts timeouts = {};
};

core::Task<Result<proto::SessionGrant>> pair_direct(p2p::Endpoint endpoint, PairingClient& client, DirectRequest req);

// "192.168.1.20:7844", "[fe80::1]:7844".
std::string socket_text(const asio::ip::udp::endpoint& ep);

}  // namespace zavc::net::pairing
