// The viewer's single entry for reaching a host: by fallback code, by
// address, or by ID through the local network, the server or, without the
// server, a computer paired with before.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/net/keyrec.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/net/pairing_server.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::net::pairing {

enum class ConnectMode { Auto, Lan, DirectIp, Fallback };

// A peer heard on the local network.
struct LanHit {
  std::optional<sign::DeviceId> id;
  p2p::EndpointAddr addr;
};

// The node's local-network search, when it is switched on.
struct LanSearch {
  // The announced address of a live peer with this key, else the key alone.
  std::function<p2p::EndpointAddr(const Key32&)> find_peer;
  // The first live peer announcing the ID within the limit.
  std::function<core::Task<std::optional<LanHit>>(sign::DeviceId, core::Duration)> wait_for_id;
};

// What the connect flow uses of the running node.
struct ConnectNode {
  p2p::Endpoint endpoint;
  std::shared_ptr<PairingClient> client;
  std::shared_ptr<KeyPins> pins;  // none: the node runs without a pins file
  std::optional<LanSearch> lan;   // none: local-network search is off
  // The addresses published in the DHT under a key (none: the DHT is off).
  std::function<core::Task<std::vector<p2p::UdpAddr>>(const Key32&, core::Duration)> dht_lookup;
  core::Duration dht_wait = std::chrono::seconds(15);
  DirectTimeouts direct = {};
  ServerPathTimeouts server = {};
  direct::FetchOptions fetch = {};
  core::Duration lan_wait_auto = std::chrono::milliseconds(700);
  core::Duration lan_wait_only = std::chrono::seconds(4);
};

// What the connect flow needs of a started node: its endpoint, pairing
// client, pins and, when switched on, its local-network search.
ConnectNode connect_node(const NetNode& node);

struct ConnectRequest {
  std::string display_name;
  TextCallback on_status;
  TextCallback on_code;
  target::ConnectTarget target = target::Address{};
  std::uint32_t requested_mode = 1;
  ConnectMode mode = ConnectMode::Auto;
};

// The grant of a host reached by "Локальная сеть" or by its address names
// no relay: its session never goes through the server.
core::Task<Result<proto::SessionGrant>> request_access(ConnectNode& node, ConnectRequest req);

// A computer whose key was pinned under the ID, found by its key alone.
core::Task<Result<proto::SessionGrant>> find_known_without_server(ConnectNode& node, const ConnectRequest& req,
                                                                  sign::DeviceId id);

}  // namespace zavc::net::pairing
