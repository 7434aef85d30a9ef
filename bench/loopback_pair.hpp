// Two endpoints on loopback QUIC joined by one connection, for the
// benchmarks that measure what goes over it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::bench {

// An endpoint on 127.0.0.1 that offers these protocols.
inline p2p::EndpointConfig loopback_config(std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

inline core::Task<Result<p2p::Connection>> accept_one(p2p::Endpoint ep) {
  auto in = co_await ep.accept();
  if (!in) co_return fail("endpoint closed");
  co_return co_await in->handshake();
}

// The client's side sends, the server's receives.
struct LoopbackPair {
  p2p::Connection sender, receiver;
};

// The client connects to the server with "zavc/session/1"; the program ends
// when it cannot.
inline core::Task<LoopbackPair> connect_pair(p2p::Endpoint server, p2p::Endpoint client) {
  using namespace asio::experimental::awaitable_operators;
  p2p::EndpointAddr to{server.key(), std::nullopt, {server.local_addresses().at(0)}};
  auto [s, c] = co_await (accept_one(server) && client.connect(to, "zavc/session/1", std::chrono::seconds(5)));
  if (!s || !c) {
    std::fprintf(stderr, "no connection\n");
    std::exit(1);
  }
  co_return LoopbackPair{*c, *s};
}

}  // namespace zavc::bench
