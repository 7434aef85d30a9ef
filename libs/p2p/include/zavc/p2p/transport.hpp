// The packet path under a connection: something that carries whole QUIC
// packets to a socket address and hands received ones to the endpoint. UDP
// sockets are direct paths; the relay client and the link simulator are other
// implementations.
#pragma once

#include <asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

namespace zavc::p2p {

enum class PathKind { Direct, Relay };

struct RxDatagram {
  std::span<const std::uint8_t> data;  // valid during the receive call only
  asio::ip::udp::endpoint from;
};

// What a path tells besides packets: a relay says a peer left it.
struct PathEvent {
  enum class Kind { PeerGone };
  Kind kind = Kind::PeerGone;
  asio::ip::udp::endpoint peer;  // the peer's address on this path
};

// Test switches: drop every packet of a path kind, both ways.
struct PathSwitches {
  std::atomic<bool> block_direct{false};
  std::atomic<bool> block_relay{false};
  // Sees each packet that arrives on a direct path before the endpoint
  // does; false drops it. Set before the endpoint binds.
  std::function<bool(const RxDatagram&)> direct_in;
  bool blocks(PathKind k) const { return k == PathKind::Direct ? block_direct.load() : block_relay.load(); }
  bool lets_in(PathKind k, const RxDatagram& d) const { return k != PathKind::Direct || !direct_in || direct_in(d); }
};

class Transport {
 public:
  using Receiver = std::function<void(Transport&, std::span<const RxDatagram>)>;
  using EventReceiver = std::function<void(Transport&, const PathEvent&)>;
  virtual ~Transport() = default;

  virtual PathKind kind() const = 0;
  // The address the path is bound to; for a relay a synthetic address.
  virtual asio::ip::udp::endpoint local_endpoint() const = 0;
  // Sends data as packets of `segment` bytes (the last may be shorter).
  // Thread-safe and non-blocking apart from a short wait for socket room;
  // a packet that cannot be sent is dropped like one lost on the way.
  virtual void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) = 0;
  // Starts delivering received packets; the receiver runs on the path's
  // strand (the endpoint's, or one of its own for the further sockets of an
  // endpoint that receives on several), one call at a time.
  virtual void start(Receiver receiver) = 0;
  // Stops receiving. Sending goes on, so closing connections can still say
  // goodbye; the path is released with its last holder.
  virtual void stop() = 0;
  // Path events go to fn on the endpoint's strand; paths without any ignore it.
  virtual void watch_events(EventReceiver fn) { (void)fn; }
};

}  // namespace zavc::p2p
