// The fallback mode's Mainline DHT node: this device publishes its direct
// addresses as a mutable item signed with its device key, and peers that
// know the key (from a fallback code or a pin) look the addresses up.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::dht {

// The salt every address item is stored under.
inline constexpr std::string_view k_salt = "zavc/addr/1";
// At most this many addresses go into one item (a value stays far below the
// DHT's 1000-byte limit).
inline constexpr std::size_t k_max_addrs = 16;

struct DhtOptions {
  // Entry nodes, "host:port" each.
  std::vector<std::string> bootstrap{"router.bittorrent.com:6881", "dht.transmissionbt.com:6881",
                                     "router.utorrent.com:6881"};
  // Where the DHT listens (libtorrent's listen_interfaces form).
  std::string listen = "0.0.0.0:0,[::]:0";
  // A private DHT whose nodes all live on one address (tests on loopback):
  // turns off the per-address limits that protect a node on the real DHT.
  bool private_network = false;
  core::Duration republish = std::chrono::minutes(20);
  core::Duration retry = std::chrono::seconds(10);
  core::Clock* clock = nullptr;  // nullptr: the system clock
};

// The item's value: a bencoded list of compact addresses (4 or 16 address
// bytes, then the port, big-endian). Decoding refuses anything else.
std::string encode_addrs(std::span<const p2p::UdpAddr> addrs);
std::optional<std::vector<p2p::UdpAddr>> decode_addrs(std::string_view value);

class Dht {
 public:
  struct Impl;
  // Binds and starts the DHT node; waits (at most 5 s) until its socket is
  // bound, so `udp_port()` is known. Its publisher joins the owner's `tasks`.
  static core::Task<Result<std::shared_ptr<Dht>>> start(core::Executor ex, core::TaskGroup& tasks,
                                                        std::shared_ptr<const sign::DeviceKey> key, DhtOptions options);
  explicit Dht(std::shared_ptr<Impl> impl);
  ~Dht();
  Dht(const Dht&) = delete;
  Dht& operator=(const Dht&) = delete;

  std::uint16_t udp_port() const;
  // The addresses to publish: stored now and again after every republish
  // period, retried while no DHT node took them.
  void publish(std::vector<p2p::UdpAddr> addrs);
  // True once a DHT node has stored the current addresses.
  bool published() const;
  // The newest addresses published under `key`, or none within the limit.
  core::Task<std::vector<p2p::UdpAddr>> lookup(sign::Key32 key, core::Duration limit);

 private:
  std::shared_ptr<Impl> impl_;
};

// Publishes the endpoint's direct addresses and follows their changes, for
// as long as the DHT lives.
core::Task<void> publish_addresses(std::weak_ptr<Dht> dht, core::Watch<std::vector<p2p::UdpAddr>>::Receiver addrs);

}  // namespace zavc::net::dht
