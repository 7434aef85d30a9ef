// The endpoint: binds its packet paths, routes received packets to
// connections by connection ID, accepts new ones within limits, dials peers.
#include "endpoint_impl.hpp"

#include <ngtcp2/ngtcp2_crypto.h>
#include <sodium.h>

#include <cstring>
#include <map>

#include <fmt/format.h>

#include "path_msg.hpp"
#include "run_on.hpp"
#include "udp.hpp"
#include "zavc/core/log.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p {
namespace detail {
namespace {

constexpr const char* k_log = "zavc_p2p";

std::string cid_key(std::span<const std::uint8_t> cid) {
  return std::string(reinterpret_cast<const char*>(cid.data()), cid.size());
}

// Unfinished handshakes one sender may start without a Retry; a Retry token
// is valid this long.
constexpr std::size_t k_handshakes_per_source = 8;
constexpr ngtcp2_duration k_retry_token_life = 10 * NGTCP2_SECONDS;

// The shortest stateless reset: the first byte, the random bytes, the token.
constexpr std::size_t k_min_reset = 1 + NGTCP2_MIN_STATELESS_RESET_RANDLEN + NGTCP2_STATELESS_RESET_TOKENLEN;

ngtcp2_tstamp now_ts(core::Clock& clock) {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count());
}

// The sender a handshake is counted against: an IPv4 address or an IPv6 /64
// (one host holds a whole /64); relayed peers have an address per key.
std::string source_key(const UdpAddr& a, bool relayed) {
  if (a.address().is_v4()) {
    auto b = a.address().to_v4().to_bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
  auto b = a.address().to_v6().to_bytes();
  if (relayed || a.address().to_v6().is_v4_mapped() || a.address().to_v6().is_loopback())
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  return std::string(reinterpret_cast<const char*>(b.data()), 8);
}

bool same_family(const UdpAddr& a, const UdpAddr& b) { return a.address().is_v4() == b.address().is_v4(); }

// Connections and their endpoint hold each other while packets are in
// flight; when the io_context shuts down with work still queued, this
// service breaks those links before the queued handlers are destroyed.
class Registry : public asio::execution_context::service {
 public:
  using key_type = Registry;
  static inline asio::execution_context::id id;
  explicit Registry(asio::execution_context& ctx) : service(ctx) {}
  void add(const std::shared_ptr<EndpointImpl>& e) {
    std::lock_guard lock(m_);
    std::erase_if(eps_, [](auto& w) { return w.expired(); });
    eps_.push_back(e);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<EndpointImpl>> eps;
    {
      std::lock_guard lock(m_);
      eps.swap(eps_);
    }
    for (auto& w : eps) {
      if (auto e = w.lock()) e->drop_all();
    }
  }
  std::mutex m_;
  std::vector<std::weak_ptr<EndpointImpl>> eps_;
};

}  // namespace

void EndpointImpl::drop_all() {
  closed_ = true;
  if (relay_) relay_->drop();
  std::set<std::shared_ptr<ConnImpl>> live;
  {
    std::lock_guard lock(mx_);
    live.swap(live_);
    std::unique_lock ids(cids_mx_);
    cids_.clear();
  }
  // No close(): waking waiters needs services that may be gone already, and
  // the waiters' frames are being destroyed with the context anyway.
  while (incoming_.try_pop()) {
  }
}

EndpointImpl::EndpointImpl(core::Executor ex, core::Executor conns, EndpointConfig cfg,
                           std::shared_ptr<TlsIdentity> tls)
    : ex_(ex),
      conns_(std::move(conns)),
      cfg_(std::move(cfg)),
      clock_(cfg_.clock ? cfg_.clock : &core::system_clock()),
      tls_(std::move(tls)),
      addrs_(core::make_watch<std::vector<UdpAddr>>({})) {
  // Stateless-reset tokens come from the device key, so a restarted endpoint
  // can still end the connections its previous run left behind.
  static const char k_label[] = "zavc/p2p/stateless-reset";
  crypto_generichash(reset_secret_.data(), reset_secret_.size(), reinterpret_cast<const unsigned char*>(k_label),
                     sizeof k_label - 1, cfg_.secret.seed.data(), cfg_.secret.seed.size());
  randombytes_buf(token_secret_.data(), token_secret_.size());
  curve_secret_ = pathmsg::curve_secret(cfg_.secret);
}

EndpointImpl::~EndpointImpl() {
  for (auto& p : paths_) p->stop();
  sodium_memzero(curve_secret_.data(), curve_secret_.size());
}

Result<void> EndpointImpl::add_paths(std::vector<std::shared_ptr<Transport>> paths) {
  std::lock_guard lock(mx_);
  for (auto& p : paths) paths_.push_back(std::move(p));
  return {};
}

void EndpointImpl::start() {
  asio::use_service<Registry>(asio::query(ex_, asio::execution::context)).add(shared_from_this());
  std::weak_ptr<EndpointImpl> w = shared_from_this();
  for (auto& p : paths()) {
    p->watch_events([w](Transport& t, const PathEvent& e) {
      if (auto self = w.lock()) self->on_path_event(t, e);
    });
    // The path is held weakly: its receive loop then finds it without the
    // endpoint's lock, which every socket's loop would take for each batch.
    p->start([w, wp = std::weak_ptr<Transport>(p)](Transport&, std::span<const RxDatagram> batch) {
      auto self = w.lock();
      auto via = wp.lock();
      if (self && via) self->on_datagrams(via, batch);
    });
  }
  refresh_addresses();
  start_reflex();
  if (cfg_.watch_addresses && clock_ == &core::system_clock()) {
    watch_ = AddrWatch::start(ex_, [w] {
      if (auto self = w.lock()) self->refresh_addresses();
    });
  }
}

core::Executor EndpointImpl::connection_strand(const Transport* via) const {
  for (auto& [t, loop] : loops_) {
    if (t == via) return asio::make_strand(loop);
  }
  return core::is_strand(conns_) ? conns_ : core::Executor(asio::make_strand(conns_));
}

std::vector<std::shared_ptr<Transport>> EndpointImpl::paths() const {
  std::lock_guard lock(mx_);
  return paths_;
}

std::shared_ptr<Transport> EndpointImpl::path_for(const UdpAddr& remote) const {
  std::lock_guard lock(mx_);
  for (auto& p : paths_) {
    if (p->kind() == PathKind::Direct && same_family(p->local_endpoint(), remote)) return p;
  }
  return nullptr;
}

std::shared_ptr<Transport> EndpointImpl::path_by_local(const sockaddr* local) const {
  if (!local) return nullptr;
  std::lock_guard lock(mx_);
  for (auto& p : paths_) {
    auto l = p->local_endpoint();
    if (l.data()->sa_family == local->sa_family && std::memcmp(l.data(), local, l.size()) == 0) return p;
  }
  return nullptr;
}

std::vector<UdpAddr> EndpointImpl::local_addresses() const { return addrs_->get(); }

void EndpointImpl::refresh_addresses() {
  std::vector<UdpAddr> out;
  std::vector<asio::ip::address> ifaces;
  bool listed = false;
  for (auto& p : paths()) {
    if (p->kind() != PathKind::Direct) continue;
    auto l = p->local_endpoint();
    if (!l.address().is_unspecified()) {
      if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
      continue;
    }
    if (!listed) {
      ifaces = interface_addresses();
      listed = true;
    }
    for (auto& a : ifaces) {
      UdpAddr at(a, l.port());
      if (a.is_v4() == l.address().is_v4() && std::find(out.begin(), out.end(), at) == out.end()) out.push_back(at);
    }
  }
  addrs_->modify([&](std::vector<UdpAddr>& cur) {
    if (cur == out) return false;
    cur = out;
    return true;
  });
}

void EndpointImpl::register_cid(std::span<const std::uint8_t> cid, const std::shared_ptr<ConnImpl>& c) {
  std::unique_lock lock(cids_mx_);
  cids_[cid_key(cid)] = c;
}

void EndpointImpl::unregister_cid(const std::string& cid) {
  std::unique_lock lock(cids_mx_);
  cids_.erase(cid);
}

std::shared_ptr<ConnImpl> EndpointImpl::find_cid(std::span<const std::uint8_t> cid) const {
  std::shared_lock lock(cids_mx_);
  auto it = cids_.find(std::string_view(reinterpret_cast<const char*>(cid.data()), cid.size()));
  return it != cids_.end() ? it->second.lock() : nullptr;
}

void EndpointImpl::stateless_reset_token(std::uint8_t* token, std::span<const std::uint8_t> cid) const {
  ngtcp2_cid c;
  ngtcp2_cid_init(&c, cid.data(), cid.size());
  ngtcp2_crypto_generate_stateless_reset_token(token, reset_secret_.data(), reset_secret_.size(), &c);
}

void EndpointImpl::conn_finished(const std::shared_ptr<ConnImpl>& c) {
  std::lock_guard lock(mx_);
  live_.erase(c);
}

void EndpointImpl::on_path_event(Transport& t, const PathEvent& e) {
  if (e.kind != PathEvent::Kind::PeerGone || t.kind() != PathKind::Relay) return;
  std::vector<std::shared_ptr<ConnImpl>> conns;
  {
    std::lock_guard lock(mx_);
    conns.assign(live_.begin(), live_.end());
  }
  for (auto& c : conns) c->on_peer_gone(e.peer);
}

core::Task<bool> EndpointImpl::wait_relay_online(core::Duration timeout) {
  if (!relay_) co_return false;
  auto wait = [](core::Watch<RelayView>::Receiver rx) -> core::Task<bool> {
    for (;;) {
      for (auto& s : rx.get_and_update()) {
        if (s.state == RelayState::Online) co_return true;
      }
      if (!co_await rx.changed()) co_return false;
    }
  };
  auto r = co_await core::with_timeout(*clock_, timeout, wait(relay_->view()->subscribe()));
  co_return r&&* r;
}

void EndpointImpl::on_datagrams(const std::shared_ptr<Transport>& via, std::span<const RxDatagram> batch) {
  // Only routes: each connection reads its packets on its own strand, once
  // per batch, so connections use as many threads as the runtime has. The
  // ID table is shared by every socket, so a packet the kernel hands to
  // another socket of the endpoint (a new address or port) still finds its
  // connection.
  if (cfg_.switches && cfg_.switches->blocks(via->kind())) return;
  std::vector<std::shared_ptr<ConnImpl>> touched;
  for (auto& d : batch) {
    // ngtcp2 asserts on an empty datagram; anyone can send one.
    if (d.data.empty()) continue;
    if (cfg_.switches && !cfg_.switches->lets_in(via->kind(), d)) continue;
    ngtcp2_version_cid vc;
    int rv = ngtcp2_pkt_decode_version_cid(&vc, d.data.data(), d.data.size(), k_cid_len);
    if (rv != 0) continue;  // includes unsupported versions: peers speak v1 only
    if (auto conn = find_cid({vc.dcid, vc.dcidlen})) {
      conn->deliver({std::vector<std::uint8_t>(d.data.begin(), d.data.end()), d.from, via});
      if (std::find(touched.begin(), touched.end(), conn) == touched.end()) touched.push_back(std::move(conn));
      continue;
    }
    if (!(d.data[0] & 0x80)) {
      // A path message for a connection that is gone, or from someone who
      // guessed: no answer at all, not even a reset.
      if (pathmsg::looks_like(d.data)) continue;
      on_unknown_short(via, d, {vc.dcid, vc.dcidlen}, touched);
      continue;
    }
    if (auto c = handle_unknown(*via, d, vc)) {
      if (std::find(touched.begin(), touched.end(), c) == touched.end()) touched.push_back(std::move(c));
    }
  }
  for (auto& c : touched) c->kick();
}

std::shared_ptr<ConnImpl> EndpointImpl::handle_unknown(Transport& t, const RxDatagram& d,
                                                       const ngtcp2_version_cid& vc) {
  if (closed_ || cfg_.alpns.empty()) return nullptr;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, d.data.data(), d.data.size()) != 0) return nullptr;
  auto source = source_key(d.from, t.kind() == PathKind::Relay);
  std::size_t filling = std::max<std::size_t>(cfg_.max_handshakes / 2, 1);
  std::size_t pending = 0, from_source = 0;
  {
    std::lock_guard lock(mx_);
    pending = pending_.size();
    for (auto& p : pending_) from_source += p.source == source;
  }
  // Once the table fills, or one sender holds several handshakes, a slot
  // costs the sender a round trip from its real address: spoofed floods get
  // a Retry and nothing more.
  if (from_source >= k_handshakes_per_source) pending = std::max(pending, filling);
  std::optional<ngtcp2_cid> odcid;
  if (hd.type == NGTCP2_PKT_INITIAL && hd.token.len > 0) {
    ngtcp2_cid orig;
    auto* sa = reinterpret_cast<const ngtcp2_sockaddr*>(d.from.data());
    if (hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY &&
        ngtcp2_crypto_verify_retry_token(&orig, hd.token.base, hd.token.len, token_secret_.data(), token_secret_.size(),
                                         hd.version, sa, static_cast<ngtcp2_socklen>(d.from.size()), &hd.dcid,
                                         k_retry_token_life, now_ts(*clock_)) == 0) {
      odcid = orig;
    } else if (pending >= filling) {
      return nullptr;
    }
  }
  if (!odcid) {
    hd.token = {nullptr, 0};
    if (pending >= filling) {
      send_retry(t, d, hd);
      return nullptr;
    }
  }
  if (!take_handshake_slot(source, odcid.has_value())) {
    ZLOG_DEBUG(k_log, "входящее соединение отброшено: слишком много рукопожатий",
               log::kv("from", d.from.address().to_string()));
    return nullptr;
  }
  std::shared_ptr<Transport> via;
  {
    std::lock_guard lock(mx_);
    for (auto& p : paths_) {
      if (p.get() == &t) via = p;
    }
  }
  auto c = std::make_shared<ConnImpl>(shared_from_this(), true, via, d.from);
  std::shared_ptr<ConnImpl> other;
  {
    std::lock_guard lock(mx_);
    std::unique_lock ids(cids_mx_);
    // Another socket of the endpoint may have taken the same client's
    // first packets meanwhile: they join that connection.
    auto [it, added] = cids_.try_emplace(cid_key({hd.dcid.data, hd.dcid.datalen}), c);
    if (!added && !(other = it->second.lock())) it->second = c;
    if (!other) {
      pending_.push_back({c, c.get(), std::move(source), odcid.has_value()});
      live_.insert(c);
    }
  }
  if (other) {
    other->deliver({std::vector<std::uint8_t>(d.data.begin(), d.data.end()), d.from, via});
    return other;
  }
  // ngtcp2 is set up on the connection's strand; the first packet waits in
  // its inbox until then.
  std::vector<std::uint8_t> first(d.data.begin(), d.data.end());
  std::size_t token_at = hd.token.len > 0 ? static_cast<std::size_t>(hd.token.base - d.data.data()) : 0;
  asio::post(c->strand(), [c, hd, odcid, token_at, pkt = first]() mutable {
    if (hd.token.len > 0) hd.token.base = pkt.data() + token_at;
    c->start_server(hd, odcid);
  });
  c->deliver({std::move(first), d.from, via});
  if (!incoming_.push(c)) c->close(0, {});
  return c;
}

bool EndpointImpl::take_handshake_slot(const std::string& source, bool validated) {
  std::shared_ptr<ConnImpl> evicted;
  {
    std::lock_guard lock(mx_);
    if (pending_.size() < cfg_.max_handshakes) return true;
    // Full: a sender that proved its address pushes out the oldest one that
    // did not, else the oldest of the sender holding the most, if that is
    // more than its own.
    if (!validated) return false;
    auto it = std::find_if(pending_.begin(), pending_.end(), [](auto& p) { return !p.validated; });
    if (it == pending_.end()) {
      std::map<std::string, std::size_t> held;
      for (auto& p : pending_) ++held[p.source];
      auto most = std::max_element(held.begin(), held.end(), [](auto& a, auto& b) { return a.second < b.second; });
      if (most->second <= held[source]) return false;
      it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.source == most->first; });
    }
    evicted = it->conn.lock();
    pending_.erase(it);
  }
  if (evicted) evicted->close(0, {});
  return true;
}

void EndpointImpl::handshake_done(const ConnImpl* c) {
  std::lock_guard lock(mx_);
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.key == c; });
  if (it != pending_.end()) pending_.erase(it);
}

void EndpointImpl::send_retry(Transport& t, const RxDatagram& d, const ngtcp2_pkt_hd& hd) {
  if (hd.type != NGTCP2_PKT_INITIAL) return;
  ngtcp2_cid scid;
  scid.datalen = k_cid_len;
  randombytes_buf(scid.data, scid.datalen);
  std::uint8_t token[NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN];
  auto tn =
      ngtcp2_crypto_generate_retry_token(token, token_secret_.data(), token_secret_.size(), hd.version,
                                         reinterpret_cast<const ngtcp2_sockaddr*>(d.from.data()),
                                         static_cast<ngtcp2_socklen>(d.from.size()), &scid, &hd.dcid, now_ts(*clock_));
  if (tn < 0) return;
  std::uint8_t out[256];
  auto n = ngtcp2_crypto_write_retry(out, sizeof out, hd.version, &hd.scid, &scid, &hd.dcid, token,
                                     static_cast<std::size_t>(tn));
  // Never more bytes back than came in.
  if (n > 0 && static_cast<std::size_t>(n) < d.data.size()) {
    t.send(d.from, {out, static_cast<std::size_t>(n)}, static_cast<std::size_t>(n));
  }
}

void EndpointImpl::on_unknown_short(const std::shared_ptr<Transport>& via, const RxDatagram& d,
                                    std::span<const std::uint8_t> dcid,
                                    std::vector<std::shared_ptr<ConnImpl>>& touched) {
  // At a bounded rate, as each costs a look at every connection.
  std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
  std::vector<std::shared_ptr<ConnImpl>> conns;
  {
    std::lock_guard lock(mx_);
    if (now_ms - last_reset_ms_ >= 1000) {
      last_reset_ms_ = now_ms;
      resets_in_window_ = 0;
    }
    if (++resets_in_window_ > 100) return;
    if (d.data.size() >= k_min_reset) conns.assign(live_.begin(), live_.end());
  }
  // A stateless reset carries no ID of ours: the peer lost the connection
  // (it was restarted). The connections to its sender check the token; one
  // that matches ends at once rather than by the idle limit. Anything else
  // they drop, and it is not answered, so two endpoints never trade resets.
  bool offered = false;
  for (auto& c : conns) {
    if (!c->reached_at(via->kind(), d.from)) continue;
    c->deliver({std::vector<std::uint8_t>(d.data.begin(), d.data.end()), d.from, via, false});
    if (std::find(touched.begin(), touched.end(), c) == touched.end()) touched.push_back(c);
    offered = true;
  }
  if (!offered) send_stateless_reset(*via, d, dcid);
}

void EndpointImpl::send_stateless_reset(Transport& t, const RxDatagram& d, std::span<const std::uint8_t> dcid) {
  // Always shorter than the packet answered, so resets cannot be used to
  // amplify or loop. A keep-alive is shorter than the usual 43 bytes: the
  // reset to it is one byte shorter still, so a restarted endpoint ends
  // what its previous run left at the first one.
  if (d.data.size() <= k_min_reset || dcid.size() != k_cid_len) return;
  std::uint8_t token[NGTCP2_STATELESS_RESET_TOKENLEN];
  stateless_reset_token(token, dcid);
  std::size_t len = std::min<std::size_t>(d.data.size() - 1, 64);
  std::uint8_t rnd[64];
  randombytes_buf(rnd, sizeof rnd);
  std::uint8_t out[64];
  auto n = ngtcp2_pkt_write_stateless_reset(out, len, token, rnd, len - NGTCP2_STATELESS_RESET_TOKENLEN - 1);
  if (n > 0) t.send(d.from, {out, static_cast<std::size_t>(n)}, static_cast<std::size_t>(n));
}

core::Task<std::optional<Incoming>> EndpointImpl::accept() {
  for (;;) {
    auto c = co_await incoming_.pop();
    if (!c) co_return std::nullopt;
    if ((*c)->phase() == Phase::Closed) continue;
    co_return Incoming(std::move(*c));
  }
}

void EndpointImpl::close(std::uint64_t code, std::string_view reason) {
  if (closed_.exchange(true)) return;
  incoming_.close();
  std::vector<std::shared_ptr<ConnImpl>> conns;
  {
    std::lock_guard lock(mx_);
    conns.assign(live_.begin(), live_.end());
  }
  for (auto& c : conns) c->close(code, reason);
  while (auto c = incoming_.try_pop()) (*c)->close(code, reason);
  for (auto& p : paths()) p->stop();
  watch_.reset();
  reflex_.cancel();
  addrs_->close();
  ZLOG_DEBUG(k_log, "узел закрыт", log::kv("connections", conns.size()));
}

core::Task<void> EndpointImpl::close_and_wait(std::uint64_t code, std::string reason) {
  std::vector<std::shared_ptr<ConnImpl>> conns;
  {
    std::lock_guard lock(mx_);
    conns.assign(live_.begin(), live_.end());
  }
  close(code, reason);
  for (auto& c : conns) co_await c->wait_drained();
  if (relay_) co_await relay_->wait_ended();
}

}  // namespace detail

using detail::EndpointImpl;

namespace {
// The endpoint and its sockets share one strand; connections run on
// strands of `conns`.
Result<Endpoint> make_on_strand(core::Executor strand, core::Executor conns, EndpointConfig config,
                                std::vector<std::shared_ptr<Transport>> paths,
                                std::shared_ptr<detail::EndpointHandle>* out) {
  ZAVC_ASSIGN_OR_RETURN(auto tls, detail::TlsIdentity::make(config.secret));
  // A relay path among the given ones (the link simulator's) is the relay;
  // otherwise the relay URL gets a client of its own.
  std::shared_ptr<detail::RelayPath> relay;
  for (auto& p : paths) {
    if (p->kind() == PathKind::Relay) relay = std::dynamic_pointer_cast<detail::RelayPath>(p);
  }
  if (!relay && config.relay_url && !config.no_relay) {
    core::Clock& clock = config.clock ? *config.clock : core::system_clock();
    std::shared_ptr<detail::RelayClient> client;
    ZAVC_ASSIGN_OR_RETURN(client, detail::RelayClient::make(strand, config.secret, *config.relay_url, config.relay,
                                                            clock, config.switches));
    relay = client;
    paths.push_back(std::move(client));
  }
  auto impl = std::make_shared<EndpointImpl>(strand, std::move(conns), std::move(config), std::move(tls));
  impl->set_relay(relay);
  // The direct paths take the loops in turn: bind() makes a socket per loop
  // and address in that order.
  std::vector<std::pair<const Transport*, core::Executor>> loops;
  if (const auto& given = impl->config().receive_loops; !given.empty()) {
    for (auto& p : paths) {
      if (p->kind() == PathKind::Direct) loops.emplace_back(p.get(), given[loops.size() % given.size()]);
    }
  }
  impl->set_loops(std::move(loops));
  ZAVC_TRY(impl->add_paths(std::move(paths)));
  impl->start();
  ZLOG_DEBUG("zavc_p2p", "узел запущен", log::kv("key", key_prefix(impl->key())));
  *out = std::make_shared<detail::EndpointHandle>(std::move(impl));
  return Endpoint();
}
}  // namespace

Result<Endpoint> Endpoint::assemble(core::Executor strand, core::Executor conns, EndpointConfig config,
                                    std::vector<std::shared_ptr<Transport>> paths) {
  std::shared_ptr<detail::EndpointHandle> h;
  ZAVC_TRY(make_on_strand(std::move(strand), std::move(conns), std::move(config), std::move(paths), &h));
  Endpoint e;
  e.handle_ = std::move(h);
  return e;
}

Result<Endpoint> Endpoint::over(core::Executor ex, EndpointConfig config,
                                std::vector<std::shared_ptr<Transport>> paths) {
  return assemble(asio::make_strand(ex), ex, std::move(config), std::move(paths));
}

Result<Endpoint> Endpoint::on_strand(core::Executor strand, EndpointConfig config,
                                     std::vector<std::shared_ptr<Transport>> paths) {
  return assemble(strand, strand, std::move(config), std::move(paths));
}

Result<Endpoint> Endpoint::bind(core::Executor ex, EndpointConfig config) {
  const core::Executor base = ex;
  core::Executor strand = asio::make_strand(ex);
  std::vector<std::shared_ptr<Transport>> paths;
  const std::size_t sockets =
      config.receive_loops.empty() ? std::max<std::size_t>(1, config.receive_sockets) : config.receive_loops.size();
  // The first socket of an address receives on the endpoint's strand; the
  // others share its port, each receiving on a strand of its own. Given
  // loops, each socket receives on one of them instead.
  auto socket_strand = [&](std::size_t i) -> core::Executor {
    if (!config.receive_loops.empty()) return asio::make_strand(config.receive_loops[i]);
    return i == 0 ? strand : core::Executor(asio::make_strand(base));
  };
  auto bind_one = [&](std::size_t i, const UdpAddr& addr) -> Result<UdpAddr> {
    ZAVC_ASSIGN_OR_RETURN(auto t, detail::UdpTransport::bind(socket_strand(i), addr, sockets > 1));
    const UdpAddr at = t->local_endpoint();
    paths.push_back(std::move(t));
    return at;
  };
  // A port another program of this user holds with SO_REUSEPORT would take
  // our sockets into its group, and our group's program would then steer its
  // packets: the port is first bound alone. Asked for any port, the kernel
  // may hand a socket with SO_REUSEPORT one such a group holds; bound alone,
  // it hands a free one, which the group then takes.
  auto alone = [&](const UdpAddr& addr) -> Result<UdpAddr> {
    asio::ip::udp::socket probe(base);
    asio::error_code ec;
    probe.open(addr.protocol(), ec);
    if (!ec && addr.address().is_v6()) probe.set_option(asio::ip::v6_only(true), ec);
    if (!ec) probe.bind(addr, ec);
    UdpAddr at = ec ? addr : probe.local_endpoint(ec);
    if (ec) {
      return fail(
          p2p_error(P2pError::Bind, fmt::format("{}:{}", addr.address().to_string(), addr.port()), system_reason(ec)));
    }
    return at;
  };
  auto bind_first = [&](const UdpAddr& addr) -> Result<UdpAddr> {
    if (sockets == 1) return bind_one(0, addr);
    if (addr.port() != 0) {
      ZAVC_TRY(alone(addr));
      return bind_one(0, addr);
    }
    // A socket of another kind taking the port between the probe and the
    // bind fails it: tried again. (Another group taking it then is not seen.)
    ZAVC_ASSIGN_OR_RETURN(UdpAddr free, alone(addr));
    auto bound = bind_one(0, free);
    for (int attempt = 1; attempt < 8 && !bound; ++attempt) {
      ZAVC_ASSIGN_OR_RETURN(free, alone(addr));
      bound = bind_one(0, free);
    }
    return bound;
  };
  auto bind_family = [&](const UdpAddr& addr) -> Result<void> {
    ZAVC_ASSIGN_OR_RETURN(const UdpAddr at, bind_first(addr));
    auto* first = static_cast<detail::UdpTransport*>(paths.back().get());
    for (std::size_t i = 1; i < sockets; ++i) ZAVC_TRY(bind_one(i, at));
    // Another program of this user may join the port group later: the
    // group's packets go to these sockets only.
    if (sockets > 1) ZAVC_TRY(first->keep_group(sockets));
    return {};
  };
  const bool v6_default = config.bind_v6 && config.bind_v6->address().is_unspecified() && config.bind_v6->port() == 0;
  if (config.bind_v4) ZAVC_TRY(bind_family(*config.bind_v4));
  if (config.bind_v6) {
    const std::size_t v4_paths = paths.size();
    auto r = bind_family(*config.bind_v6);
    if (!r) {
      // An IPv6 default that fails is no error when IPv4 is bound.
      paths.resize(v4_paths);
      if (!v6_default || paths.empty()) return fail(std::move(r).error());
      ZLOG_DEBUG("zavc_p2p", "IPv6 недоступен", log::kv("error", r.error().full()));
    }
  }
  if (paths.empty()) return fail(p2p_error(P2pError::Bind, "не задан ни один адрес"));
  return assemble(strand, base, std::move(config), std::move(paths));
}

EndpointImpl& Endpoint::impl() const { return *handle_->impl; }
const PublicKey& Endpoint::key() const { return impl().key(); }

std::vector<UdpAddr> Endpoint::bound_sockets() const {
  std::vector<UdpAddr> v4, v6;
  for (auto& p : impl().paths()) {
    if (p->kind() != PathKind::Direct) continue;
    auto l = p->local_endpoint();
    auto& family = l.address().is_v4() ? v4 : v6;
    // Sockets sharing a port are one address.
    if (std::find(family.begin(), family.end(), l) == family.end()) family.push_back(l);
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::optional<std::uint16_t> Endpoint::port_v4() const {
  for (auto& a : bound_sockets()) {
    if (a.address().is_v4()) return a.port();
  }
  return std::nullopt;
}

std::optional<std::uint16_t> Endpoint::port_v6() const {
  for (auto& a : bound_sockets()) {
    if (a.address().is_v6()) return a.port();
  }
  return std::nullopt;
}

std::vector<UdpAddr> Endpoint::local_addresses() const { return impl().local_addresses(); }

core::Watch<std::vector<UdpAddr>>::Receiver Endpoint::watch_local_addresses() const {
  return impl().addr_watch()->subscribe();
}

std::vector<UdpAddr> Endpoint::outside_addresses() const { return impl().outside_addresses(); }

EndpointAddr Endpoint::addr() const {
  std::optional<std::string> relay;
  if (impl().relay()) relay = impl().config().relay_url;
  return EndpointAddr{key(), relay, impl().advertised_addresses()};
}

RelayView Endpoint::relay_view() const { return impl().relay_view(); }
core::Watch<RelayView>::Receiver Endpoint::watch_relay() const { return impl().watch_relay(); }

core::Task<bool> Endpoint::wait_relay_online(core::Duration timeout) {
  auto impl = handle_->impl;
  co_return co_await impl->wait_relay_online(timeout);
}

core::Task<Result<Connection>> Endpoint::connect(EndpointAddr peer, std::string alpn, core::Duration timeout,
                                                 ConnectPolicy policy) {
  auto impl = handle_->impl;
  co_return co_await impl->connect(std::move(peer), std::move(alpn), timeout, policy);
}

core::Task<std::optional<Incoming>> Endpoint::accept() {
  auto impl = handle_->impl;
  co_return co_await impl->accept();
}

void Endpoint::close(std::uint64_t code, std::string_view reason) { impl().close(code, reason); }

core::Task<void> Endpoint::close_and_wait(std::uint64_t code, std::string_view reason) {
  auto impl = handle_->impl;
  co_await impl->close_and_wait(code, std::string(reason));
}

bool Endpoint::is_closed() const { return impl().closed(); }

Incoming::Incoming(std::shared_ptr<detail::ConnImpl> c) : conn_(std::move(c)) {}

Incoming::~Incoming() {
  if (conn_) conn_->close(0, {});
}

UdpAddr Incoming::remote_addr() const { return conn_ ? conn_->initial_remote() : UdpAddr(); }

core::Executor Incoming::executor() const { return conn_->strand(); }

core::Task<Result<Connection>> Incoming::handshake() {
  auto c = conn_;
  if (!c) co_return fail(p2p_error(P2pError::ConnectionClosed));
  auto r = co_await c->wait_established();
  if (!r) co_return fail(std::move(r).error());
  conn_.reset();
  co_return Connection(std::make_shared<detail::ConnHandle>(std::move(c)));
}

}  // namespace zavc::p2p
