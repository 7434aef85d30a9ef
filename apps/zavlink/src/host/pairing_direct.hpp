// The handler the host registers for direct pairing ("zavc/pair/1"); the
// pairing itself is net::pairing::serve_direct.
#pragma once

#include <functional>
#include <memory>

#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_serve.hpp"

namespace zavc::pairing {

using net::pairing::serve_direct;
using ServeOptions = net::pairing::ServeOptions;

using PairHandler = std::function<core::Task<Result<void>>(p2p::Connection)>;
PairHandler pair_handler(std::shared_ptr<net::pairing::PairingClient> client);

}  // namespace zavc::pairing
