// Error kinds of the endpoint; each comes with a Russian text.
#pragma once

#include "zavc/core/error.hpp"

namespace zavc::p2p {

enum class P2pError {
  Bind,              // a UDP socket could not be bound
  EndpointClosed,    // the endpoint is closed
  NoPath,            // no usable address to reach the peer
  TimedOut,          // no answer in time
  WrongKey,          // the peer proved a different key than expected
  AlpnRefused,       // the peer does not speak the protocol label
  HandshakeFailed,   // any other handshake failure
  ConnectionClosed,  // the connection is closed (the reason is in the text)
  TooManyStreams,    // the stream limit of the connection is reached
  DatagramsOff,      // the peer takes no datagrams
  DatagramTooLarge,  // larger than the connection's maximum datagram size
};

Error p2p_error(P2pError kind, std::string detail = {});
// The same with the system's reason behind it (zavc::system_reason).
Error p2p_error(P2pError kind, std::string detail, Error cause);

}  // namespace zavc::p2p
