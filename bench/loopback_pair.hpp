// Two loopback endpoints joined by one connection, for the benchmarks that
// measure what goes over it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"

namespace zavc::bench {

// The client's side sends, the server's receives.
struct LoopbackPair {
  p2p::Connection sender, receiver;
};

// The client connects to the server with "zavc/session/1"; the program ends
// when it cannot.
inline core::Task<LoopbackPair> connect_pair(p2p::Endpoint server, p2p::Endpoint client) {
  using namespace asio::experimental::awaitable_operators;
  p2p::EndpointAddr to{server.key(), std::nullopt, {server.local_addresses().at(0)}};
  auto [s, c] =
      co_await (p2p::testing::accept_one(server) && client.connect(to, "zavc/session/1", std::chrono::seconds(5)));
  if (!s || !c) {
    std::fprintf(stderr, "no connection\n");
    std::exit(1);
  }
  co_return LoopbackPair{*c, *s};
}

}  // namespace zavc::bench
