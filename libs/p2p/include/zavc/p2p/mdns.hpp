// Local-network discovery over multicast DNS under a service name: each
// node answers queries with one TXT record naming its key, its addresses
// and its user data; peers are remembered until their record expires.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/address_v4.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::p2p::mdns {

struct Options {
  std::string service = "zavlink";
  asio::ip::address_v4 group = asio::ip::make_address_v4("224.0.0.251");
  std::uint16_t port = 5353;
  // Interface to send on; any: the system's choice.
  asio::ip::address_v4 interface = asio::ip::address_v4::any();
  std::chrono::seconds ttl{120};
  std::chrono::milliseconds announce_interval{20'000};
  std::chrono::milliseconds query_interval{20'000};
  // A flood of forged announcements must not grow the table without bound.
  std::size_t max_peers = 256;
  core::Clock* clock = nullptr;
};

struct Peer {
  PublicKey key{};
  std::vector<UdpAddr> addrs;
  std::string user_data;
};

struct Event {
  enum class Kind { Seen, Expired };
  Kind kind = Kind::Seen;
  Peer peer;
};

// What this node announces; read anew for every announcement.
struct Announcement {
  PublicKey key{};
  std::vector<UdpAddr> addrs;
  std::string user_data;
};

// The record codec (one DNS message), exposed for tests and fuzzing.
std::vector<std::uint8_t> encode_query(const std::string& service);
std::vector<std::uint8_t> encode_announcement(const std::string& service, const Announcement& a,
                                              std::chrono::seconds ttl);
struct Parsed {
  bool is_query = false;
  bool asks_service = false;
  std::vector<std::pair<Peer, std::uint32_t>> peers;  // with their TTL in seconds
};
std::optional<Parsed> parse(std::span<const std::uint8_t> packet, const std::string& service);

// Whether `from` lies on a network of a local interface that is up (of the
// interface with address `iface` only, unless it is unspecified).
bool on_local_network(const asio::ip::address_v4& from, const asio::ip::address_v4& iface);

class Service : public std::enable_shared_from_this<Service> {
 public:
  using Source = std::function<Announcement()>;
  // Opens the multicast socket and starts answering (when advertise) and
  // listening. The key is the node's own, skipped in what it hears. The
  // loops join the owner's `tasks`.
  static Result<std::shared_ptr<Service>> start(core::Executor ex, core::TaskGroup& tasks, PublicKey own,
                                                bool advertise, Source source, Options options = {});
  ~Service();
  // Events from now on; the queue closes when the service stops.
  std::shared_ptr<core::MpscQueue<Event>> subscribe();
  // Sends an announcement now (after the user data changed).
  void announce_now();
  void stop();

  struct Impl;

 private:
  explicit Service(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace zavc::p2p::mdns
