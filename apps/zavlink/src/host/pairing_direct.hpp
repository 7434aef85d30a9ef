// The host's side of direct pairing on a zavc/pair/1 connection: the hello,
// then M1 to M4 on the viewer's first stream, checked by the pairing client.
#pragma once

#include <functional>
#include <memory>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::pairing {

struct ServeOptions {
  core::Duration stream_wait = std::chrono::seconds(15);
  core::Duration message_wait = std::chrono::seconds(15);
  core::Duration close_wait = std::chrono::seconds(3);
};

// One pairing on one connection; an error names what went wrong (the accept
// loop logs it at debug level and drops the connection).
core::Task<Result<void>> serve_direct(p2p::Connection conn, std::shared_ptr<net::pairing::PairingClient> client,
                                      ServeOptions options = {});

// The handler to register for the label "zavc/pair/1".
using PairHandler = std::function<core::Task<Result<void>>(p2p::Connection)>;
PairHandler pair_handler(std::shared_ptr<net::pairing::PairingClient> client);

}  // namespace zavc::pairing
