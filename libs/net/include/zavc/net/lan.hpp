// Local-network discovery of the node: the multicast-DNS service, the table
// of peers seen, and the lookups of the connect flow.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/mdns.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net::lan {

inline constexpr auto k_peer_lifetime = std::chrono::seconds(120);
inline constexpr std::size_t k_max_peers = 256;

using LanOptions = p2p::mdns::Options;

struct LanPeer {
  p2p::mdns::Peer peer;
  core::SteadyTime seen{};
};

struct PeerTable {
  std::mutex mutex;
  std::map<p2p::PublicKey, LanPeer> peers;
};

struct LanDiscovery {
  std::shared_ptr<p2p::mdns::Service> service;
  std::shared_ptr<PeerTable> table;
  bool advertise = false;
  core::Clock* clock = nullptr;
};

// The service's loops and the table's watcher join the owner's `tasks`.
core::Task<Result<std::shared_ptr<LanDiscovery>>> start(core::Executor ex, core::TaskGroup& tasks, p2p::PublicKey own,
                                                        bool advertise, p2p::mdns::Service::Source source,
                                                        LanOptions options);
// Keeps the table from the service's events; ends when they end.
core::Task<void> watch_peers(std::shared_ptr<core::MpscQueue<p2p::mdns::Event>> events,
                             std::shared_ptr<PeerTable> table, p2p::PublicKey own, core::Clock& clock);
// Peers heard within the last 120 s, smallest announced ID first, peers
// without an ID last.
std::vector<p2p::mdns::Peer> live_peers(const LanDiscovery& lan);
std::optional<p2p::mdns::Peer> find_peer(const LanDiscovery& lan, const p2p::PublicKey& key);

// The ID a peer announces: "zl1 " then a valid ID (white space around it,
// a leading "+" and leading zeros allowed); anything else names none.
std::optional<sign::DeviceId> peer_id(std::string_view user_data);
// The first live peer announcing the ID, looked for every 100 ms until the
// limit; a zero limit looks once.
core::Task<std::optional<p2p::mdns::Peer>> wait_for_id(std::shared_ptr<LanDiscovery> lan, sign::DeviceId id,
                                                       core::Duration limit);

}  // namespace zavc::net::lan
