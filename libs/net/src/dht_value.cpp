// The address item's value, kept apart from the DHT library so that it can
// be tested and fuzzed on its own.
#include <fmt/format.h>

#include "zavc/net/dht.hpp"

namespace zavc::net::dht {

namespace {

bool usable(const p2p::UdpAddr& a) { return a.port() != 0 && !a.address().is_unspecified(); }

}  // namespace

std::string encode_addrs(std::span<const p2p::UdpAddr> addrs) {
  std::string out = "l";
  std::size_t n = 0;
  for (auto a : addrs) {
    if (!usable(a) || n == k_max_addrs) continue;
    auto ip = a.address();
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    std::string bytes;
    if (ip.is_v4()) {
      auto b = ip.to_v4().to_bytes();
      bytes.assign(b.begin(), b.end());
    } else {
      auto b = ip.to_v6().to_bytes();
      bytes.assign(b.begin(), b.end());
    }
    bytes.push_back(static_cast<char>(a.port() >> 8));
    bytes.push_back(static_cast<char>(a.port() & 0xff));
    out += fmt::format("{}:", bytes.size());
    out += bytes;
    ++n;
  }
  out += "e";
  return out;
}

std::optional<std::vector<p2p::UdpAddr>> decode_addrs(std::string_view v) {
  if (v.size() < 2 || v.front() != 'l' || v.back() != 'e') return std::nullopt;
  v = v.substr(1, v.size() - 2);
  std::vector<p2p::UdpAddr> out;
  std::size_t entries = 0;
  while (!v.empty()) {
    std::size_t len = 0;
    if (v.starts_with("6:")) {
      len = 6;
    } else if (v.starts_with("18:")) {
      len = 18;
    } else {
      return std::nullopt;
    }
    v.remove_prefix(len == 6 ? 2 : 3);
    if (v.size() < len || ++entries > k_max_addrs) return std::nullopt;
    auto b = reinterpret_cast<const std::uint8_t*>(v.data());
    std::uint16_t port = static_cast<std::uint16_t>(b[len - 2] << 8 | b[len - 1]);
    asio::ip::address ip;
    if (len == 6) {
      asio::ip::address_v4::bytes_type a;
      std::copy(b, b + 4, a.begin());
      ip = asio::ip::address_v4(a);
    } else {
      asio::ip::address_v6::bytes_type a;
      std::copy(b, b + 16, a.begin());
      auto v6 = asio::ip::address_v6(a);
      if (v6.is_v4_mapped()) {
        ip = asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
      } else {
        ip = v6;
      }
    }
    p2p::UdpAddr addr(ip, port);
    if (usable(addr)) out.push_back(addr);
    v.remove_prefix(len);
  }
  return out;
}

}  // namespace zavc::net::dht
