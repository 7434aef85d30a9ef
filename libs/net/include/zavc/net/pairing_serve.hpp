// The host's side of direct pairing on a zavc/pair/1 connection: the hello,
// then M1 to M4 on the viewer's first stream, checked by the pairing client.
#pragma once

#include <memory>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::net::pairing {

struct ServeOptions {
  core::Duration stream_wait = std::chrono::seconds(15);
  core::Duration message_wait = std::chrono::seconds(15);
  core::Duration close_wait = std::chrono::seconds(3);
};

// One pairing on one connection; an error names what went wrong (the accept
// loop logs it at debug level and drops the connection).
core::Task<Result<void>> serve_direct(p2p::Connection conn, std::shared_ptr<PairingClient> client,
                                      ServeOptions options = {});

}  // namespace zavc::net::pairing
