// The host's direct pairing handler.
#include "host/pairing_direct.hpp"

namespace zavc::pairing {

PairHandler pair_handler(std::shared_ptr<net::pairing::PairingClient> client) {
  return [client](p2p::Connection conn) { return serve_direct(std::move(conn), client); };
}

}  // namespace zavc::pairing
