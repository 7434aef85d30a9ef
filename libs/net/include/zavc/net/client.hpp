// The device's network node: start-up (client::start), the node handle and
// the server-status channels the UI reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/net/client_state.hpp"
#include "zavc/net/dht.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/net/lan.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/net/reconnect.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::net {

// The server's QUIC port when its address is not given.
inline constexpr std::uint16_t k_default_quic_port = 7843;

// The service's server.
struct ServerConfig {
  std::string host;
  std::string base_url;                // https://host[:port][/...]: also the relay URL
  std::optional<p2p::UdpAddr> addr;    // fixed socket address (no name resolution)
  std::array<std::uint8_t, 32> key{};  // the server's Ed25519 public key
  std::uint16_t quic_port = k_default_quic_port;
  // Certificates (PEM) trusted for the relay beside the system's: a local
  // server's own.
  std::string ca_pem;
};

// How the node learns about its home relay: by default the endpoint's own
// relay link; tests plug in theirs.
class RelayView {
 public:
  virtual ~RelayView() = default;
  virtual bool connected() const = 0;
  // True when the relay view differs from the one seen at the previous call.
  virtual bool changed() = 0;
  // Returns once the home relay is connected.
  virtual core::Task<void> wait_connected() = 0;
  // Returns once the relay is connected (true) or known to be down (false):
  // its last attempt failed or its link dropped, and it is not trying again
  // just now.
  virtual core::Task<bool> wait_up_or_down() = 0;
};
std::shared_ptr<RelayView> no_relay_view();
std::shared_ptr<RelayView> endpoint_relay_view(p2p::Endpoint endpoint);

// The platform number the server is told and shows in the device list:
// 1 Windows, 2 macOS, 3 Linux.
#if defined(__APPLE__)
inline constexpr std::uint32_t k_this_platform = 2;
#else
inline constexpr std::uint32_t k_this_platform = 3;
#endif

struct NodeConfig {
  ServerConfig server;
  std::vector<std::string> session_alpns{"zavc/session/1"};
  std::optional<std::filesystem::path> known_hosts_path;
  core::Duration relay_wait = std::chrono::seconds(6);
  core::Duration first_attempt_wait = std::chrono::seconds(20);
  std::optional<p2p::UdpAddr> bind_addr;
  std::shared_ptr<const sign::DeviceKey> device_key;
  // Asked for every pairing request that reaches this host (none: every
  // request is refused).
  std::shared_ptr<IncomingRequestHandler> request_handler;
  // Viewer keys this host already knows (pinned or trusted): their pairing
  // requests are never pushed out by strangers'.
  std::function<bool(const std::array<std::uint8_t, 32>&)> known_viewer;
  // The admission gate the host's session start takes tokens from; a new
  // one on the node's clock when not given.
  std::shared_ptr<gate::Gate> gate;
  std::uint32_t platform = k_this_platform;
  proto::AppVersion app_version = default_app_version();
  std::optional<std::uint16_t> direct_ip_port;
  // No relay at all (the caller's ZAVC_NO_RELAY=1 test switch).
  bool no_relay = false;
  // Tests: the direct paths carry nothing, only the relay does (the
  // caller's ZAVC_TEST_BLOCK_DIRECT=1).
  bool block_direct = false;
  // Tests: direct packets from these UDP ports are dropped as they arrive
  // (ZAVC_TEST_DROP_DIRECT_FROM), and a copy of each that arrives goes to
  // the tap first (ZAVC_TEST_TAP_DIRECT; see client::k_tap_head).
  std::vector<std::uint16_t> drop_direct_from;
  std::optional<p2p::UdpAddr> tap_direct;
  bool lan = false;
  bool lan_advertise = false;
  // The fallback mode's DHT node: off unless asked for (the front ends run
  // without it); when on, this device's addresses are published under its key.
  bool dht = false;
  dht::DhtOptions dht_options;

  // Injected: the clock of every wait, the loop's timings, the relay view
  // (none: the endpoint's own relay), the resolver of the relay's host name
  // (none: the system's, then our DNS resolver), and the multicast group of
  // local-network discovery.
  core::Clock* clock = nullptr;
  LoopTimings timings;
  std::shared_ptr<RelayView> relay;
  std::shared_ptr<const p2p::SystemFirst> resolver;
  lan::LanOptions lan_options;
  bool watch_addresses = true;

  static proto::AppVersion default_app_version() {
    proto::AppVersion v;
    v.set_major(0);
    v.set_minor(30);
    v.set_patch(0);
    return v;
  }
};

// Written only by the server loop; read by the UI.
struct ServerStatus {
  std::shared_ptr<core::Watch<std::optional<sign::DeviceId>>> own_id =
      core::make_watch<std::optional<sign::DeviceId>>(std::nullopt);
  std::shared_ptr<core::Watch<std::optional<std::string>>> id_problem =
      core::make_watch<std::optional<std::string>>(std::nullopt);
  std::shared_ptr<core::Watch<std::optional<std::string>>> link_problem =
      core::make_watch<std::optional<std::string>>(std::nullopt);
};

struct NetNode {
  std::shared_ptr<KeyPins> pins;
  std::optional<asio::ip::tcp::endpoint> direct_ip_addr;
  std::shared_ptr<lan::LanDiscovery> lan;
  std::shared_ptr<dht::Dht> dht;  // none: the DHT is off or did not start
  p2p::Endpoint endpoint;
  std::shared_ptr<NetClient> client;
  // Pairing on both sides: this device's key and identity, the live server
  // session, the access question, the gate (pairing->shared_gate()).
  std::shared_ptr<pairing::PairingClient> pairing;
  ServerStatus status;
  std::shared_ptr<core::Notify> retry_now;
  std::shared_ptr<core::Watch<std::string>> discovery_data;
  // Every task serving the node (the server link and its session, pushes,
  // presence, pairing, local-network and DHT loops, the direct-IP service);
  // client::close cancels and awaits them.
  std::shared_ptr<core::TaskGroup> tasks = std::make_shared<core::TaskGroup>();
  std::optional<sign::DeviceId> my_id() const { return client->my_id(); }
};

namespace client {

// A tap's copy starts with the sender's address: 16 bytes of IPv6 (IPv4
// mapped), the port in network order; the packet follows.
inline constexpr std::size_t k_tap_head = 18;

// The test switches that change the node: no relay, the direct paths
// blocked, dropped from some ports, tapped. A tap address that does not
// parse taps nothing.
void take_test_hooks(NodeConfig& config, const core::TestHooks& hooks);

core::Task<Result<NetNode>> start(NodeConfig config);
// Closes the node's endpoint and waits for it, then cancels the node's
// tasks and awaits them.
core::Task<void> close(NetNode& node);
// The node's pairing client: the request hook adapted to the access
// question, forwarded M1/M3 answered as host, forwarded M2/M4 handed to the
// waiting viewer, M4's address taken from the endpoint.
std::shared_ptr<pairing::PairingClient> make_pairing(const NodeConfig& config, core::Clock& clock,
                                                     p2p::Endpoint endpoint, NetClient& client);
// Resets the resolver's fallback whenever the local addresses change from
// `seen` (another network may have other DNS servers); ends when the watch
// closes. The caller reads `seen` from the receiver, so no change falls
// between the two.
core::Task<void> reset_resolver_on_change(std::shared_ptr<const p2p::SystemFirst> resolver,
                                          core::Watch<std::vector<p2p::UdpAddr>>::Receiver addresses,
                                          std::vector<p2p::UdpAddr> seen);
// "zl1 <ID>" with an ID, "zl1" without; above 245 bytes refused with a warning.
void set_discovery_user_data(core::Watch<std::string>& data, std::optional<sign::DeviceId> id);

}  // namespace client
}  // namespace zavc::net
