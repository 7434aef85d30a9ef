// What the endpoint needs of its relay path besides packets: the address a
// peer's key has on it, its state, where the relay takes UDP probes and
// what it saw of them, and how it stops. The relay client is one; the link
// simulator has another.
#pragma once

#include <asio/ip/udp.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "relay_proto.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/relay.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p::detail {

// Where the relay takes UDP probes while its link is up, and the link's
// cookie they carry; `at` is empty while the link is down or when the relay
// takes none (an older one).
struct ProbeService {
  relay::ProbeCookie cookie{};
  std::vector<asio::ip::udp::endpoint> at;
  bool operator==(const ProbeService&) const = default;
};

class RelayPath : public Transport {
 public:
  PathKind kind() const override { return PathKind::Relay; }
  // The address of a peer on this path (made on first use).
  virtual asio::ip::udp::endpoint addr_for(const PublicKey& key) = 0;
  virtual std::shared_ptr<core::Watch<RelayView>> view() const = 0;
  virtual std::shared_ptr<core::Watch<ProbeService>> probe_service() const = 0;
  // The relay's answers to probes: the token and where the probe came from.
  // `fn` runs on the path's strand.
  using SeenReceiver = std::function<void(const relay::ProbeToken&, const asio::ip::udp::endpoint&)>;
  virtual void watch_seen(SeenReceiver fn) = 0;
  // Run-time shutdown: stops without waking anyone.
  virtual void drop() = 0;
  // Resumes once the path has ended (after stop()).
  virtual core::Task<void> wait_ended() = 0;
};

}  // namespace zavc::p2p::detail
