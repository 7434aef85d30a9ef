// What the endpoint needs of its relay path besides packets: the address a
// peer's key has on it, its state, and how it stops. The relay client is
// one; the link simulator has another.
#pragma once

#include <asio/ip/udp.hpp>

#include <memory>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/relay.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p::detail {

class RelayPath : public Transport {
 public:
  PathKind kind() const override { return PathKind::Relay; }
  // The address of a peer on this path (made on first use).
  virtual asio::ip::udp::endpoint addr_for(const PublicKey& key) = 0;
  virtual std::shared_ptr<core::Watch<RelayView>> view() const = 0;
  // Run-time shutdown: stops without waking anyone.
  virtual void drop() = 0;
  // Resumes once the path has ended (after stop()).
  virtual core::Task<void> wait_ended() = 0;
};

}  // namespace zavc::p2p::detail
