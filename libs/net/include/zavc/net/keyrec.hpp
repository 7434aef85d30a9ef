// The direct-IP key record: a host answers every TCP client on its key port
// (7844 by default) with 38 bytes, "ZLK1", its 32-byte endpoint key and its
// QUIC port, so a viewer that knows only an address can dial it over QUIC.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::net::direct {

inline constexpr std::uint16_t k_default_port = 7844;
inline constexpr std::size_t k_record_size = 38;
using IpKeyRecord = std::array<std::uint8_t, k_record_size>;

IpKeyRecord make_record(const std::array<std::uint8_t, 32>& key, std::uint16_t quic_port);

struct ListenerOptions {
  core::Duration write_timeout = std::chrono::seconds(5);
  // Clients served at once; more are closed at once without the record.
  std::size_t max_connections = 64;
  core::Clock* clock = nullptr;  // nullptr: the system clock
};

// The listener task and its per-connection tasks; stop() ends them.
class KeyListener : public std::enable_shared_from_this<KeyListener> {
 public:
  // Binds (backlog 128, address reuse) and starts serving.
  static Result<std::shared_ptr<KeyListener>> start(core::Executor ex, asio::ip::tcp::endpoint at,
                                                     IpKeyRecord record, ListenerOptions options = {});
  asio::ip::tcp::endpoint local_endpoint() const { return local_; }
  std::size_t active() const { return active_.load(); }
  void stop();

  KeyListener(asio::ip::tcp::acceptor acceptor, IpKeyRecord record, ListenerOptions options);

 private:
  static core::Task<void> accept_loop(std::shared_ptr<KeyListener> self);
  static core::Task<void> serve(std::shared_ptr<KeyListener> self, asio::ip::tcp::socket socket);

  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::endpoint local_;
  IpKeyRecord record_;
  ListenerOptions options_;
  std::atomic<std::size_t> active_{0};
};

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
