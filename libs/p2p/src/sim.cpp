#include "zavc/p2p/sim.hpp"

#include <algorithm>

#include "relay_path.hpp"
#include "relay_proto.hpp"

namespace zavc::p2p::sim {

struct Network::Packet {
  asio::ip::udp::endpoint from, to;
  std::vector<std::uint8_t> data;
};

class Network::Path final : public Transport {
 public:
  Path(std::shared_ptr<Network> net, asio::ip::udp::endpoint addr) : net_(std::move(net)), addr_(addr) {}
  PathKind kind() const override { return PathKind::Direct; }
  asio::ip::udp::endpoint local_endpoint() const override { return addr_; }
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) override {
    if (segment == 0) segment = data.size();
    for (std::size_t off = 0; off < data.size(); off += segment) {
      net_->send(addr_, to, data.subspan(off, std::min(segment, data.size() - off)));
    }
  }
  void start(Receiver r) override { receiver_ = std::move(r); }
  void stop() override { stopped_ = true; }
  void receive(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data) {
    if (stopped_ || !receiver_) return;
    RxDatagram d{data, from};
    receiver_(*this, std::span(&d, 1));
  }

 private:
  std::shared_ptr<Network> net_;
  asio::ip::udp::endpoint addr_;
  Receiver receiver_;
  bool stopped_ = false;
};

// A relay in the simulator: a path like the others at an address of the
// key's own, online until the network drops it.
class Network::RelayPath final : public detail::RelayPath {
 public:
  RelayPath(std::shared_ptr<Path> path, const PublicKey& key) : path_(std::move(path)) {
    // Nobody guesses it in the simulator: any fixed value per key will do.
    std::copy_n(key.begin(), cookie_.size(), cookie_.begin());
    probes_->send({cookie_, {relay_udp_addr()}});
  }
  asio::ip::udp::endpoint local_endpoint() const override { return path_->local_endpoint(); }
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) override {
    if (!down_) path_->send(to, data, segment);
  }
  void start(Receiver r) override {
    path_->start([this, r = std::move(r)](Transport&, std::span<const RxDatagram> batch) {
      if (!down_) r(*this, batch);
    });
  }
  void watch_events(EventReceiver fn) override { events_ = std::move(fn); }
  void go_down() {
    down_ = true;
    view_->send({RelayStatus{"sim", RelayState::Lost, "relay dropped the link"}});
    probes_->send({});
  }
  std::shared_ptr<core::Watch<detail::ProbeService>> probe_service() const override { return probes_; }
  void watch_seen(SeenReceiver fn) override { seen_ = std::move(fn); }
  void seen(const relay::Probe& p, const asio::ip::udp::endpoint& from) {
    if (!down_ && seen_ && p.cookie == cookie_) seen_(p.token, from);
  }
  void peer_gone(const asio::ip::udp::endpoint& peer) {
    if (!down_ && events_) events_(*this, PathEvent{PathEvent::Kind::PeerGone, peer});
  }
  void stop() override { path_->stop(); }
  asio::ip::udp::endpoint addr_for(const PublicKey& key) override { return relay_addr(key); }
  std::shared_ptr<core::Watch<RelayView>> view() const override { return view_; }
  void drop() override { path_->stop(); }
  core::Task<void> wait_ended() override { co_return; }

 private:
  std::shared_ptr<Path> path_;
  EventReceiver events_;
  SeenReceiver seen_;
  relay::ProbeCookie cookie_{};
  std::shared_ptr<core::Watch<detail::ProbeService>> probes_ = core::make_watch(detail::ProbeService{});
  bool down_ = false;
  std::shared_ptr<core::Watch<RelayView>> view_ =
      core::make_watch<RelayView>({RelayStatus{"sim", RelayState::Online, {}}});
};

Network::Network(asio::io_context& io, VirtualClock& clock, LinkParams link, std::uint64_t seed)
    : io_(io), clock_(clock), link_(link), rng_(seed) {}

std::shared_ptr<Network> Network::make(asio::io_context& io, VirtualClock& clock, LinkParams link, std::uint64_t seed) {
  return std::shared_ptr<Network>(new Network(io, clock, link, seed));
}

std::shared_ptr<Transport> Network::bind(const asio::ip::udp::endpoint& addr) {
  auto p = std::make_shared<Path>(shared_from_this(), addr);
  paths_[addr] = p;
  return p;
}

std::shared_ptr<Transport> Network::bind_relay(const PublicKey& key) {
  auto path = std::make_shared<Path>(shared_from_this(), relay_addr(key));
  paths_[path->local_endpoint()] = path;
  auto relay = std::make_shared<RelayPath>(std::move(path), key);
  relays_[key] = relay;
  return relay;
}

asio::ip::udp::endpoint Network::relay_addr(const PublicKey& key) {
  // 100::/64 holds no direct path.
  asio::ip::address_v6::bytes_type b{};
  b[0] = 0x01;
  std::copy(key.begin(), key.begin() + 8, b.begin() + 8);
  return {asio::ip::address_v6(b), 1};
}

asio::ip::udp::endpoint Network::relay_udp_addr() { return {asio::ip::make_address("192.0.2.53"), 3478}; }

void Network::on_probe(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data) {
  auto p = relay::parse_probe(data);
  if (!p) return;
  auto it = relays_.find(p->key);
  if (it == relays_.end()) return;
  const auto delay = relay_link_.value_or(link_).delay;
  asio::co_spawn(
      io_,
      [](VirtualClock& clock, core::Duration delay, std::weak_ptr<RelayPath> to, relay::Probe p,
         asio::ip::udp::endpoint from) -> core::Task<void> {
        co_await clock.sleep(delay);
        if (auto r = to.lock()) r->seen(p, from);
      }(clock_, delay, it->second, *p, from),
      asio::detached);
}

namespace {
bool is_relay(const asio::ip::udp::endpoint& a) {
  if (!a.address().is_v6()) return false;
  auto b = a.address().to_v6().to_bytes();
  return b[0] == 0x01 && std::all_of(b.begin() + 1, b.begin() + 8, [](auto x) { return x == 0; });
}
}  // namespace

void Network::drop_relay(const PublicKey& key) {
  auto it = relays_.find(key);
  if (it == relays_.end()) return;
  if (auto r = it->second.lock()) r->go_down();
  const auto gone = relay_addr(key);
  // The others hear it a moment later, as from a relay.
  asio::post(io_, [w = weak_from_this(), gone] {
    auto self = w.lock();
    if (!self) return;
    for (auto& [k, rw] : self->relays_) {
      if (auto r = rw.lock()) r->peer_gone(gone);
    }
  });
}

void Network::add_nat(const asio::ip::udp::endpoint& inside, const asio::ip::udp::endpoint& outside, NatKind kind) {
  auto nat = std::make_shared<Nat>(Nat{inside, outside, kind, {}});
  nat_inside_[inside] = nat;
  nat_outside_[outside] = nat;
}

std::optional<asio::ip::udp::endpoint> Network::inbound(const asio::ip::udp::endpoint& from,
                                                        const asio::ip::udp::endpoint& to) {
  if (nat_inside_.count(to)) return std::nullopt;
  auto it = nat_outside_.find(to);
  if (it == nat_outside_.end()) return to;
  const Nat& nat = *it->second;
  switch (nat.kind) {
    case NatKind::Closed:
      return std::nullopt;
    case NatKind::AddressRestricted:
      if (!nat.sent_to.count(from.address())) return std::nullopt;
      return nat.inside;
    case NatKind::PortPerPeer: {
      auto peer = nat.peer_at.find(to);
      if (peer == nat.peer_at.end() || peer->second != from) return std::nullopt;
      return nat.inside;
    }
  }
  return std::nullopt;
}

asio::ip::udp::endpoint Network::outbound(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to) {
  auto it = nat_inside_.find(from);
  if (it == nat_inside_.end()) return from;
  auto& nat = it->second;
  switch (nat->kind) {
    case NatKind::Closed:
      break;
    case NatKind::AddressRestricted:
      nat->sent_to.insert(to.address());
      break;
    case NatKind::PortPerPeer: {
      auto [at, fresh] = nat->port_for.try_emplace(to);
      if (fresh) {
        at->second = asio::ip::udp::endpoint(
            nat->outside.address(), static_cast<std::uint16_t>(nat->outside.port() + nat->port_for.size() - 1));
        nat->peer_at[at->second] = to;
        nat_outside_[at->second] = nat;
      }
      return at->second;
    }
  }
  return nat->outside;
}

void Network::set_link(LinkParams link) {
  link_ = link;
  links_.clear();
  relay_link_.reset();
}

void Network::set_relay_link(LinkParams link) { relay_link_ = link; }

void Network::set_link(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to, LinkParams link) {
  links_[{from, to}] = link;
}

void Network::send(const asio::ip::udp::endpoint& from, const asio::ip::udp::endpoint& to,
                   std::span<const std::uint8_t> data) {
  auto over = links_.find({from, to});
  const bool relayed = is_relay(from) && is_relay(to);
  const LinkParams& link_ = over != links_.end()                 ? over->second
                            : relayed && relay_link_.has_value() ? *relay_link_
                                                                 : this->link_;
  if (!relayed) stats_.largest_direct = std::max(stats_.largest_direct, data.size());
  // Leaves through the sender's NAT, which then lets in what comes back.
  const auto src = outbound(from, to);
  std::uniform_real_distribution<double> u(0, 1);
  if (link_.loss > 0 && u(rng_) < link_.loss) {
    ++stats_.lost;
    return;
  }
  auto now = clock_.now();
  auto depart = now;
  if (link_.rate_bps > 0) {
    auto& busy = busy_until_[{from, to}];
    if (busy < now) busy = now;
    auto backlog = std::chrono::duration<double>(busy - now).count() * static_cast<double>(link_.rate_bps) / 8;
    if (backlog + static_cast<double>(data.size()) > static_cast<double>(link_.queue_bytes)) {
      ++stats_.queue_drops;
      return;
    }
    busy += std::chrono::duration_cast<core::Duration>(
        std::chrono::duration<double>(static_cast<double>(data.size()) * 8 / static_cast<double>(link_.rate_bps)));
    depart = busy;
  }
  auto arrive = depart + link_.delay;
  if (link_.jitter.count() > 0) {
    std::uniform_int_distribution<core::Duration::rep> j(0, link_.jitter.count());
    arrive += core::Duration(j(rng_));
  }
  auto p = std::make_shared<Packet>(Packet{src, to, std::vector<std::uint8_t>(data.begin(), data.end())});
  queue_.emplace(std::make_pair(arrive, seq_++), std::move(p));
  schedule(queue_.begin()->first.first);
}

void Network::schedule(core::SteadyTime at) {
  if (pump_at_ && *pump_at_ <= at) return;
  // An earlier pump replaces the pending one, which wakes later and finds
  // itself stale.
  pump_at_ = at;
  auto sig = std::make_shared<int>(0);
  pump_cancel_ = sig;
  asio::co_spawn(io_, clock_.sleep_until(at), [w = weak_from_this(), sig](std::exception_ptr e) {
    auto self = w.lock();
    if (e || !self || self->pump_cancel_ != sig) return;
    self->pump_at_.reset();
    self->pump_cancel_.reset();
    auto now = self->clock_.now();
    while (!self->queue_.empty() && self->queue_.begin()->first.first <= now) {
      auto p = self->queue_.begin()->second;
      self->queue_.erase(self->queue_.begin());
      auto dest = self->inbound(p->from, p->to);
      if (!dest) {
        ++self->stats_.filtered;
        continue;
      }
      if (*dest == relay_udp_addr()) {
        if (!self->tap_ || self->tap_(p->from, p->to, p->data)) self->on_probe(p->from, p->data);
        continue;
      }
      auto it = self->paths_.find(*dest);
      if (it == self->paths_.end()) continue;
      if (self->tap_ && !self->tap_(p->from, p->to, p->data)) continue;
      if (auto path = it->second.lock()) {
        ++self->stats_.delivered;
        path->receive(p->from, p->data);
      }
    }
    if (!self->queue_.empty()) self->schedule(self->queue_.begin()->first.first);
  });
}

bool run_until(asio::io_context& io, VirtualClock& clock, const std::function<bool()>& pred, core::Duration limit) {
  auto end = clock.now() + limit;
  for (;;) {
    io.restart();
    while (io.poll() > 0) {
      if (pred()) return true;
      io.restart();
    }
    if (pred()) return true;
    auto next = clock.next_deadline();
    if (!next || *next > end) return false;
    clock.advance(*next - clock.now());
  }
}

}  // namespace zavc::p2p::sim
