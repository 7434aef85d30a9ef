/*
 * Converts a UDP endpoint to a fixed-size byte entry and back, refusing entries with a family or
 * IPv4 padding that the writer never produces.
 */
#include "addr_entry.hpp"

#include <cstring>

namespace zavc::p2p::detail {

void put_addr_entry(std::uint8_t* out, const asio::ip::udp::endpoint& a) {
  // The IPv4 branch fills only bytes 1 to 4; get_addr_entry refuses an IPv4 entry if bytes 5 to 16
  // are not zero.
  std::memset(out, 0, k_addr_entry);
  if (a.address().is_v4()) {
    out[0] = 4;
    auto b = a.address().to_v4().to_bytes();
    std::memcpy(out + 1, b.data(), b.size());
  } else {
    out[0] = 6;
    auto b = a.address().to_v6().to_bytes();
    std::memcpy(out + 1, b.data(), b.size());
  }
  // High byte first: port 4433 (0x1151) becomes 0x11, 0x51.
  out[17] = static_cast<std::uint8_t>(a.port() >> 8);
  out[18] = static_cast<std::uint8_t>(a.port());
}

std::optional<asio::ip::udp::endpoint> get_addr_entry(const std::uint8_t* in) {
  const auto port = static_cast<std::uint16_t>((in[17] << 8) | in[18]);
  asio::ip::address addr;
  if (in[0] == 4) {
    for (int i = 5; i < 17; ++i) {
      if (in[i] != 0) return std::nullopt;
    }
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), in + 1, b.size());
    addr = asio::ip::address_v4(b);
  } else if (in[0] == 6) {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), in + 1, b.size());
    addr = asio::ip::address_v6(b);
  } else {
    return std::nullopt;
  }
  return asio::ip::udp::endpoint(addr, port);
}

}  // namespace zavc::p2p::detail
