// Local-network discovery set-up and the peer table.
#include "zavc/net/lan.hpp"

#include <sodium/utils.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "zavc/core/text.hpp"

namespace zavc::net::lan {

// Starts the mDNS service first and returns its error if that fails, so no table or watcher exists
// without a service. The returned object and the watcher share one table; both also keep the bare
// clock, so a clock passed in options must outlive them.
core::Task<Result<std::shared_ptr<LanDiscovery>>> start(core::Executor ex, core::TaskGroup& tasks, p2p::PublicKey own,
                                                        bool advertise, p2p::mdns::Service::Source source,
                                                        LanOptions options) {
  core::Clock* clock = options.clock ? options.clock : &core::system_clock();
  // Lowers a larger request to k_max_peers. The table applies k_max_peers itself in watch_peers,
  // whatever smaller value was asked for here.
  options.max_peers = std::min(options.max_peers, k_max_peers);
  auto started = p2p::mdns::Service::start(ex, tasks, own, advertise, std::move(source), options);
  if (!started) co_return fail(std::move(started).error().context("mDNS недоступен"));
  auto service = std::move(*started);
  auto lan = std::make_shared<LanDiscovery>();
  lan->service = service;
  lan->table = std::make_shared<PeerTable>();
  lan->advertise = advertise;
  lan->clock = clock;
  tasks.spawn(ex, watch_peers(service->subscribe(), lan->table, own, *clock));
  co_return lan;
}

// Fills the table until the queue yields nothing. Events about our own key are skipped, so this
// computer is not listed as its own peer; each kind other than Expired counts as a sighting and
// renews the entry's time.
core::Task<void> watch_peers(std::shared_ptr<core::MpscQueue<p2p::mdns::Event>> events,
                             std::shared_ptr<PeerTable> table, p2p::PublicKey own, core::Clock& clock) {
  for (;;) {
    auto ev = co_await events->pop();
    if (!ev) co_return;
    if (ev->peer.key == own) continue;
    // Taken only after the co_await, so the mutex is not held while the coroutine is suspended.
    std::lock_guard lock(table->mutex);
    if (ev->kind == p2p::mdns::Event::Kind::Expired) {
      table->peers.erase(ev->peer.key);
      continue;
    }
    auto now = clock.now();
    // The limit applies to new keys only: a known peer is still refreshed when the table is full.
    if (!table->peers.contains(ev->peer.key) && table->peers.size() >= k_max_peers) {
      // Full: make room only by dropping entries that have expired.
      std::erase_if(table->peers, [&](const auto& kv) { return now - kv.second.seen >= k_peer_lifetime; });
      if (table->peers.size() >= k_max_peers) continue;
    }
    table->peers[ev->peer.key] = LanPeer{std::move(ev->peer), now};
  }
}

// Works on copies made under the lock. Age is tested here as well because watch_peers drops stale
// entries only on an Expired event or when the table is full.
std::vector<p2p::mdns::Peer> live_peers(const LanDiscovery& lan) {
  auto now = lan.clock->now();
  std::vector<p2p::mdns::Peer> out;
  std::lock_guard lock(lan.table->mutex);
  for (const auto& [k, p] : lan.table->peers) {
    if (now - p.seen < k_peer_lifetime) out.push_back(p.peer);
  }
  // Smallest announced ID first, peers without one last.
  auto rank = [](const p2p::mdns::Peer& p) {
    // Widening to 64 bits puts the "no ID" rank above every 32-bit ID.
    auto id = peer_id(p.user_data);
    return id ? std::uint64_t{id->value()} : std::numeric_limits<std::uint64_t>::max();
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return out;
}

// Searches the live list, so an entry past its lifetime is not found even while it is still in the
// table.
std::optional<p2p::mdns::Peer> find_peer(const LanDiscovery& lan, const p2p::PublicKey& key) {
  std::optional<p2p::mdns::Peer> found;
  for (auto& p : live_peers(lan)) {
    if (sodium_memcmp(p.key.data(), key.data(), key.size()) == 0) found = std::move(p);
  }
  return found;
}

// Accepts the prefix, an optional plus and digits to the end. "zl1 +123" gives 123, which must
// then pass the device ID check; "zl1 12x" fails because parsing stops at the x, and 4294967296
// fails because it overflows 32 bits.
std::optional<sign::DeviceId> peer_id(std::string_view user_data) {
  constexpr std::string_view k_prefix = "zl1 ";
  if (!user_data.starts_with(k_prefix)) return std::nullopt;
  auto rest = text::trim(user_data.substr(k_prefix.size()));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  auto id = sign::device_id::check(n);
  if (!id) return std::nullopt;
  return *id;
}

// Polls the table every 100 ms and looks before testing the deadline, so a zero limit still gets
// one look. With a limit of 250 ms it looks at about 0, 100, 200 and 300 ms, then gives up.
core::Task<std::optional<p2p::mdns::Peer>> wait_for_id(std::shared_ptr<LanDiscovery> lan, sign::DeviceId id,
                                                       core::Duration limit) {
  auto deadline = lan->clock->now() + limit;
  for (;;) {
    for (auto& p : live_peers(*lan)) {
      if (peer_id(p.user_data) == id) co_return std::move(p);
    }
    if (lan->clock->now() >= deadline) co_return std::nullopt;
    co_await lan->clock->sleep(std::chrono::milliseconds(100));
  }
}

}  // namespace zavc::net::lan
