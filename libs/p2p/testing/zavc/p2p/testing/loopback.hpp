// Endpoints on 127.0.0.1 only, for tests and benchmarks on one machine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::p2p::testing {

inline EndpointConfig loopback_config(std::vector<std::string> alpns, SecretKey secret = generate_secret()) {
  EndpointConfig c;
  c.secret = secret;
  c.alpns = std::move(alpns);
  c.bind_v4 = UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

// The endpoint's direct loopback address.
inline EndpointAddr addr_of(const Endpoint& ep) {
  return EndpointAddr{ep.key(), std::nullopt, {UdpAddr(asio::ip::make_address("127.0.0.1"), *ep.port_v4())}};
}

// Accepts one connection and returns it (or the handshake error).
inline core::Task<Result<Connection>> accept_one(Endpoint ep) {
  auto in = co_await ep.accept();
  if (!in) co_return fail("endpoint closed");
  co_return co_await in->handshake();
}

}  // namespace zavc::p2p::testing
