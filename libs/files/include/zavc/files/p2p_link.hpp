// Item streams over the session's QUIC connection.
#pragma once

#include <memory>

#include "zavc/files/item_link.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::files {

// The link keeps a handle of the connection. On the viewer the first
// unidirectional stream of a session is the frame stream: accept it before
// the item acceptor starts.
std::shared_ptr<ItemLink> quic_item_link(p2p::Connection conn);

// One item stream already accepted from the connection.
std::unique_ptr<ItemRecvStream> quic_item_stream(p2p::RecvStream stream);

}  // namespace zavc::files
