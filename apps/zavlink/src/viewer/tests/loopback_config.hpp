// An endpoint on 127.0.0.1 only, for the viewer's tests and benchmark.
#pragma once

#include <string>
#include <vector>

#include "zavc/p2p/endpoint.hpp"

namespace zavc::viewer::testing {

inline p2p::EndpointConfig loopback_config(std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

}  // namespace zavc::viewer::testing
