// The packet path under a connection: something that carries whole QUIC
// packets to a socket address and hands received ones to the endpoint. UDP
// sockets are direct paths; the relay client and the link simulator are other
// implementations.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <span>

namespace zavc::p2p {

enum class PathKind { Direct, Relay };

struct RxDatagram {
  std::span<const std::uint8_t> data;  // valid during the receive call only
  asio::ip::udp::endpoint from;
};

class Transport {
 public:
  using Receiver = std::function<void(Transport&, std::span<const RxDatagram>)>;
  virtual ~Transport() = default;

  virtual PathKind kind() const = 0;
  // The address the path is bound to; for a relay a synthetic address.
  virtual asio::ip::udp::endpoint local_endpoint() const = 0;
  // Sends data as packets of `segment` bytes (the last may be shorter).
  // Thread-safe and non-blocking apart from a short wait for socket room;
  // a packet that cannot be sent is dropped like one lost on the way.
  virtual void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) = 0;
  // Starts delivering received packets; the receiver runs on the endpoint's
  // strand (or the single thread of a simulation), one call at a time.
  virtual void start(Receiver receiver) = 0;
  // Stops receiving. Sending goes on, so closing connections can still say
  // goodbye; the path is released with its last holder.
  virtual void stop() = 0;
};

}  // namespace zavc::p2p
