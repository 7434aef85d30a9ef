// Small reads of the endpoint that the route and server-session code use:
// the relay-only form of an address, the text naming a connection's path, the
// online check and the relay-view change check.
#pragma once

#include <optional>
#include <string>

#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::p2p {

// The address with its relay alone; nullopt when it has no relay.
std::optional<EndpointAddr> relay_only_addr(const EndpointAddr& addr);

// "напрямую, {} мс", "relay, {} мс" (round-trip time in whole milliseconds,
// rounded down), or "путь ещё не выбран".
std::string path_text(const PathStats& stats);
std::string path_text(const Connection& conn);

// The connection's link was lost: nothing heard from the peer, the peer no
// longer knows it, or the relay said the peer left. Neither side ended it.
bool link_lost(const CloseReason& reason);

// True when at least one relay connection of the view, or of the endpoint,
// is online.
bool is_online(const RelayView& view);
bool is_online(const Endpoint& ep);
// True when the relay is known to be down: none is online and the last
// attempt of one failed or its link dropped (an endpoint without a relay
// counts as down). A relay still connecting is not.
bool is_down(const RelayView& view);

// Tells whether the endpoint's relay view differs from the one seen at the
// previous call (the first call compares with the view at construction).
class RelayViewTracker {
 public:
  explicit RelayViewTracker(Endpoint ep);
  bool changed();

 private:
  Endpoint ep_;
  RelayView seen_;
};

}  // namespace zavc::p2p
