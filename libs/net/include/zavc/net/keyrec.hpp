// Connecting by address: the typed text to the host's key and QUIC address,
// read from the 38-byte key record the host serves on its key port (7844 by
// default; the listener is direct.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/direct.hpp"

namespace zavc::net::direct {

inline constexpr std::uint16_t k_default_port = 7844;

// "host", "host:port", "[v6]", "[v6]:port", a bare IPv6 address; the port
// defaults to 7844. "неверный порт «{}»" for a bad port part.
Result<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view text);

struct FetchOptions {
  core::Duration connect_timeout = std::chrono::seconds(5);
  core::Duration read_timeout = std::chrono::seconds(5);
  core::Clock* clock = nullptr;
};

struct HostKey {
  std::array<std::uint8_t, 32> key{};
  asio::ip::udp::endpoint quic;
};

// Resolves the typed address and reads the key record from the first
// address that gives one; the last address's error otherwise.
core::Task<Result<HostKey>> fetch_host_key(std::string text, FetchOptions options = {});

}  // namespace zavc::net::direct

namespace zavc::net::pairing {
// "адрес «{}» не найден: {}"
Error bad_address_error(std::string_view host, std::string_view resolver_error);
// "{}: {} — на том компьютере не включён приём по IP или порт закрыт"
Error connect_error(std::string_view socket_addr, std::string_view connection_error);
}  // namespace zavc::net::pairing
