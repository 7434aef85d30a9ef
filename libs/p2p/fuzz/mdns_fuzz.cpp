// Multicast-DNS packets from the local network are untrusted input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "zavc/p2p/mdns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = zavc::p2p::mdns::parse(std::span(data, size), "zavlink");
  if (r) {
    for (auto& [peer, ttl] : r->peers) {
      (void)ttl;
      if (peer.addrs.size() > 16) __builtin_trap();
    }
  }
  return 0;
}
