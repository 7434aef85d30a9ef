// A deterministic in-process link simulator in virtual time: endpoints bind
// simulated packet paths on a Network whose links have delay, jitter, rate,
// queue limit and loss drawn from a seeded generator. Everything runs on one
// single-threaded io_context; run_until moves virtual time forward whenever
// nothing is ready, so transport tests need no real sleeps.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "zavc/core/clock.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p::sim {

// Virtual time: a clock that moves only when told and knows its next sleeper.
using VirtualClock = core::ManualClock;

struct LinkParams {
  core::Duration delay = std::chrono::milliseconds(20);  // one way
  core::Duration jitter{0};                              // extra random delay, reorders packets
  std::uint64_t rate_bps = 0;                            // 0: unlimited
  std::size_t queue_bytes = 1 << 20;
  double loss = 0;  // probability per packet
};

struct NetworkStats {
  std::uint64_t delivered = 0, lost = 0, queue_drops = 0;
  std::uint64_t filtered = 0;      // dropped by a NAT
  std::size_t largest_direct = 0;  // largest packet sent between direct paths
};

// A NAT in front of one path: what the path sends leaves from the NAT's
// outside address. AddressRestricted lets in what comes from an address
// (any port) the path has sent to; Closed never lets anything in.
// PortPerPeer gives each address and port the path sends to a port of its
// own, counting up from the outside address's, and lets in only what that
// address and port send to it: the peer sees a port nobody advertised.
enum class NatKind { AddressRestricted, Closed, PortPerPeer };

// Sees every packet as it reaches its receiver (`from` as the receiver sees
// it, `to` as sent); false keeps the packet from the receiver, as a party on
// the path may.
using Tap = std::function<bool(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to,
                               std::span<const std::uint8_t> data)>;

class Network : public std::enable_shared_from_this<Network> {
 public:
  static std::shared_ptr<Network> make(asio::io_context& io, VirtualClock& clock, LinkParams link, std::uint64_t seed);
  // A packet path bound at addr.
  std::shared_ptr<Transport> bind(const asio::ip::udp::endpoint& addr);
  // The relay path of the endpoint with `key`: an endpoint given it takes
  // it as its relay (set a relay URL in its config for its own address to
  // name one). It reaches the relay paths of other keys at relay_addr of
  // their key, over links set like any other.
  std::shared_ptr<Transport> bind_relay(const PublicKey& key);
  static asio::ip::udp::endpoint relay_addr(const PublicKey& key);
  // Where the relay takes UDP probes, as the relay server's probe port: a
  // probe that arrives there (past the sender's NAT, over links like any
  // other) is answered through the sender's relay path, a relay link's
  // delay later, with the address it arrived from.
  static asio::ip::udp::endpoint relay_udp_addr();
  // The relay drops the key's link: its relay path carries nothing more
  // and shows the relay lost, and every other relay path hears that the
  // key is gone.
  void drop_relay(const PublicKey& key);
  // Puts the path bound at `inside` behind a NAT; nothing reaches `inside`
  // from the network directly.
  void add_nat(const asio::ip::udp::endpoint& inside, const asio::ip::udp::endpoint& outside, NatKind kind);
  // Every link, then the links between relay paths, which otherwise follow
  // the general one.
  void set_link(LinkParams link);
  void set_relay_link(LinkParams link);
  // Overrides the link for packets from `from` to `to` (one direction).
  void set_link(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to, LinkParams link);
  void set_tap(Tap tap) { tap_ = std::move(tap); }
  NetworkStats stats() const { return stats_; }

  // Internal: a packet from `from` to `to`.
  void send(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data);

 private:
  Network(asio::io_context& io, VirtualClock& clock, LinkParams link, std::uint64_t seed);
  struct Packet;
  class Path;
  class RelayPath;
  struct Nat {
    asio::ip::udp::endpoint inside, outside;
    NatKind kind;
    std::set<asio::ip::address> sent_to;
    // PortPerPeer: the outside address given to each peer, and back.
    std::map<asio::ip::udp::endpoint, asio::ip::udp::endpoint> port_for, peer_at;
  };
  // Through the NAT to `to`'s path: the address to deliver to, or nullopt.
  std::optional<asio::ip::udp::endpoint> inbound(const asio::ip::udp::endpoint& from,
                                                 const asio::ip::udp::endpoint& to);
  // The address a packet from the path at `from` to `to` leaves with.
  asio::ip::udp::endpoint outbound(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to);
  asio::awaitable<void> pump();
  void on_probe(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data);
  void schedule(core::SteadyTime at);

  asio::io_context& io_;
  VirtualClock& clock_;
  LinkParams link_;
  std::optional<LinkParams> relay_link_;
  std::map<asio::ip::udp::endpoint, std::shared_ptr<Nat>> nat_inside_, nat_outside_;
  std::map<PublicKey, std::weak_ptr<RelayPath>> relays_;
  std::map<std::pair<asio::ip::udp::endpoint, asio::ip::udp::endpoint>, LinkParams> links_;
  std::mt19937_64 rng_;
  std::map<asio::ip::udp::endpoint, std::weak_ptr<Path>> paths_;
  std::map<std::pair<core::SteadyTime, std::uint64_t>, std::shared_ptr<Packet>> queue_;
  std::map<std::pair<asio::ip::udp::endpoint, asio::ip::udp::endpoint>, core::SteadyTime> busy_until_;
  std::uint64_t seq_ = 0;
  std::optional<core::SteadyTime> pump_at_;
  std::shared_ptr<int> pump_cancel_;  // identifies the current pump
  NetworkStats stats_;
  Tap tap_;
};

// Runs io until pred() holds, advancing virtual time when idle; false when
// `limit` of virtual time passed first or nothing is left to wait for.
bool run_until(asio::io_context& io, VirtualClock& clock, const std::function<bool()>& pred, core::Duration limit);

}  // namespace zavc::p2p::sim
