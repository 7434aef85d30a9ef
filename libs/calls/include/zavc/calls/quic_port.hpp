// A session's QUIC connection as the datagram port of its call audio.
#pragma once

#include <memory>

#include "zavc/calls/link.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::calls {

// Sends and reads the connection's datagrams; only the pump and the
// session's reader use it, never an audio thread.
std::shared_ptr<DatagramPort> quic_datagram_port(p2p::Connection connection);

}  // namespace zavc::calls
