// The node's home relay as the endpoint reports it: its state, the options of
// the relay path, and the connect policies that choose between the relay and
// the direct paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"

namespace zavc::p2p {

class SystemFirst;

enum class RelayState {
  Connecting,  // an attempt to reach and log in to the relay runs
  Online,      // logged in: packets go through the relay
  Lost,        // the last attempt failed or the link dropped; retrying later
};
std::string_view relay_state_text(RelayState s);

struct RelayStatus {
  std::string url;
  RelayState state = RelayState::Connecting;
  std::string error;  // why the relay is lost; empty otherwise
  // The view compares by relay and state; the error text is a detail.
  bool operator==(const RelayStatus& o) const { return url == o.url && state == o.state; }
};
// One entry per relay connection of the endpoint: empty without a relay.
using RelayView = std::vector<RelayStatus>;

struct RelayOptions {
  // Certificates (PEM) trusted beside the system store (SSL_CERT_FILE and
  // SSL_CERT_DIR are honoured), for a relay with a private certificate.
  std::string extra_ca_pem;
  core::Duration connect_timeout = std::chrono::seconds(10);
  core::Duration keepalive = std::chrono::seconds(10);
  // Nothing heard from the relay for this long: the link is lost.
  core::Duration timeout = std::chrono::seconds(30);
  // Tries again after 1 s, 2 s, then every 4 s: a relay back from a
  // restart carries the sessions through it again within seconds.
  core::Duration backoff_min = std::chrono::seconds(1);
  core::Duration backoff_max = std::chrono::seconds(4);
  // Packets waiting for the relay link; more are dropped like lost ones.
  std::size_t queue_bytes = 2u << 20;
  // Host-name lookups of the relay; null: the system resolver.
  std::shared_ptr<const SystemFirst> resolver;
};

// How Endpoint::connect uses the peer's addresses.
enum class ConnectPolicy {
  // Direct addresses first, the relay shortly after unless a direct
  // handshake has already won; the first handshake wins.
  AllPaths,
  // Through the relay alone; once up, the connection still moves to a
  // direct path that answers, as every connection does.
  RelayOnly,
  // Every path at once, the relay without waiting; the first handshake wins.
  Race,
};

}  // namespace zavc::p2p
