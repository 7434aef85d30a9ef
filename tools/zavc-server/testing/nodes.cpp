// Network nodes for tests against a server on loopback.
#include "zavc/server/testing/nodes.hpp"

#include <algorithm>

#include "zavc/net/pins.hpp"
#include "zavc/net/route.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::test {

using namespace std::chrono_literals;

net::LoopTimings fast_timings() {
  net::LoopTimings t;
  t.connect_timeout = 2s;
  t.request_timeout = 2s;
  t.dns_timeout = 1s;
  t.backoff_start = 50ms;
  t.backoff_max = 200ms;
  t.refusal_min = 50ms;
  t.refusal_max = 200ms;
  t.pause = 200ms;
  t.min_retry = 20ms;
  t.loss_delay = 20ms;
  t.loss_retry = 50ms;
  return t;
}

// The port goes into addr only; host and base_url carry none.
net::ServerConfig loopback_server(std::uint16_t port, const std::array<std::uint8_t, 32>& key) {
  net::ServerConfig c;
  c.host = "127.0.0.1";
  c.base_url = "https://127.0.0.1";
  c.addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port);
  c.key = key;
  return c;
}

// Needs a server whose wait_ready() succeeded, since value() gives an empty string before that.
// The port and key passed to loopback_server are placeholders to be overwritten.
net::ServerConfig server_config(const ServerProcess& server) {
  auto c = loopback_server(0, {});
  c.addr = net::route::parse_socket_addr(server.value("ZAVC_SERVER_ADDR"));
  auto key = net::decode_hex_key(server.value("ZAVC_SERVER_KEY"));
  // The size check keeps the copy within the fixed array; a key that does not decode to exactly
  // that length is not copied.
  if (key && key->size() == c.key.size()) std::copy(key->begin(), key->end(), c.key.begin());
  return c;
}

net::NodeConfig loopback_node(net::ServerConfig server) {
  net::NodeConfig c;
  c.server = std::move(server);
  c.no_relay = true;
  c.relay_wait = 0s;
  c.first_attempt_wait = 5s;
  // Port 0 lets the system choose, so several nodes can run side by side.
  c.bind_addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  // Each call generates a new key, while copies of one config share it through the pointer.
  c.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  c.watch_addresses = false;
  return c;
}

}  // namespace zavc::test
