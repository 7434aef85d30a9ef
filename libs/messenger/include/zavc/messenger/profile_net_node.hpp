// The messenger's network port over a running network node: the own ID,
// the current server session, the key pins and the new-session signal.
#pragma once

#include <memory>

#include "zavc/messenger/engine.hpp"
#include "zavc/net/client.hpp"

namespace zavc::messenger {

std::shared_ptr<NetPort> node_port(const net::NetNode& node);

}  // namespace zavc::messenger
