// The messenger engine's NetPort over the device's network node: the live
// server session of the node's client, its key pins, its own ID and the
// signal raised on every new session and every new-mail push.
#pragma once

#include <memory>

#include "zavc/messenger/engine.hpp"
#include "zavc/net/client.hpp"

namespace zavc::messenger {

// Waiting for room in the session's outgoing queue and for the reply are
// bounded together; past that the request fails as ServerUnavailable
// "сервер не ответил".
inline constexpr auto k_request_limit = std::chrono::seconds(30);

std::shared_ptr<NetPort> net_port(std::shared_ptr<net::NetClient> client, std::shared_ptr<net::KeyPins> pins);
inline std::shared_ptr<NetPort> net_port(const net::NetNode& node) { return net_port(node.client, node.pins); }

}  // namespace zavc::messenger
