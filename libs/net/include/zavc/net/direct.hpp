// The direct-IP key service: every TCP client gets the 38-byte key record
// ("ZLK1", the 32-byte endpoint key, the big-endian UDP port), then the end.
#pragma once

#include <array>
#include <cstdint>

#include <asio/ip/tcp.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::net::direct {

using IpKeyRecord = std::array<std::uint8_t, 38>;
IpKeyRecord make_record(const std::array<std::uint8_t, 32>& key, std::uint16_t quic_port);

struct Limits {
  std::size_t max_connections = 64;  // served at once; more wait in the backlog
  core::Duration write_deadline = std::chrono::seconds(5);
  core::Duration accept_backoff = std::chrono::milliseconds(100);
};

// Listens on listen_ip with the QUIC port (or a free port when `port` is 0)
// and serves the record from tasks in the owner's `tasks`, until they are
// cancelled.
core::Task<Result<asio::ip::tcp::endpoint>> start(core::TaskGroup& tasks, asio::ip::address listen_ip,
                                                  std::uint16_t port, std::array<std::uint8_t, 32> key,
                                                  std::uint16_t quic_port, core::Clock& clock, Limits limits = {});

// Whether a TCP listener could take `port` on `listen_ip` now: the service
// wants the number of the QUIC port, which another program may hold on TCP.
bool tcp_port_free(asio::ip::address listen_ip, std::uint16_t port);

// The reader of the connect flow's "По IP" mode: the host's key and UDP port.
struct KeyRecord {
  std::array<std::uint8_t, 32> key{};
  std::uint16_t port = 0;
};
core::Task<Result<KeyRecord>> fetch_key_record(asio::ip::tcp::endpoint host, core::Clock& clock,
                                               core::Duration limit = std::chrono::seconds(5));

}  // namespace zavc::net::direct
