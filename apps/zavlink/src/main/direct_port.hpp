// The port the program listens on by address.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zavc::main {

inline constexpr std::uint16_t k_direct_ip_port = 7844;

// `value` is ZAVC_TEST_DIRECT_PORT: tests give each host a port of its own,
// 0 for any free one (the host says which), instead of taking turns at the
// fixed one. Unset or not a port number: the fixed port.
inline std::uint16_t direct_ip_port(const char* value) {
  if (value == nullptr) return k_direct_ip_port;
  const std::string_view text(value);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port > 65535) return k_direct_ip_port;
  return static_cast<std::uint16_t>(port);
}

inline std::uint16_t direct_ip_port() { return direct_ip_port(std::getenv("ZAVC_TEST_DIRECT_PORT")); }

}  // namespace zavc::main
