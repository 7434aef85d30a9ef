// A socket address in 19 bytes, as path messages and relay frames carry it:
// the family (4 or 6), 16 address bytes (IPv4 in the first four, the rest
// zero), the port big-endian.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zavc::p2p::detail {

inline constexpr std::size_t k_addr_entry = 1 + 16 + 2;

void put_addr_entry(std::uint8_t* out, const asio::ip::udp::endpoint& a);
// nullopt for an unknown family or an IPv4 entry with bytes past its four.
std::optional<asio::ip::udp::endpoint> get_addr_entry(const std::uint8_t* in);

}  // namespace zavc::p2p::detail
