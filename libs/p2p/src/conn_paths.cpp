// Moving a connection between its paths. While it runs through the relay,
// both sides ping the other's direct addresses (each side's pings open its
// own NAT for the other's), and the dialling side moves to one that answered
// once QUIC has validated it; the other side follows, as QUIC servers do.
// A direct path that goes quiet gives way to the relay again, and QUIC
// resends whatever was lost on it.
#include <sodium.h>

#include <fmt/format.h>

#include "conn.hpp"
#include "endpoint_impl.hpp"
#include "zavc/core/log.hpp"

namespace zavc::p2p::detail {
namespace {

using namespace std::chrono_literals;

constexpr const char* k_log = "zavc_p2p";
constexpr std::size_t k_max_probes = 16;
// Pongs per second: a ping replayed from elsewhere gets no more.
constexpr int k_max_pongs = 32;
// Between probe rounds while relayed: often at first, while the other
// side's pings open its NAT, then now and then, for a path that appears
// later or comes back.
constexpr core::Duration k_rounds[] = {250ms, 500ms, 1s, 2s, 4s};
constexpr core::Duration k_steady_round = 5s;
constexpr int k_back_round = 2;  // where the rounds start again after a fall-back
// Probe timeouts in a row on a direct path that still brings packets: ours
// are lost on the way.
constexpr std::size_t k_fallback_ptos = 4;
// An answer older than this no longer starts a move.
constexpr core::Duration k_answer_fresh = 3s;
// A direct address that failed is tried again after 2 s, 4 s, ... 60 s.
constexpr core::Duration k_retry_base = 2s;
constexpr core::Duration k_retry_max = 60s;

const char* kind_name(PathKind k) { return k == PathKind::Relay ? "relay" : "напрямую"; }

std::uint64_t new_challenge() {
  std::uint64_t c = 0;
  while (c == 0) randombytes_buf(&c, sizeof c);
  return c;
}

void back_off(DirectProbe& p, core::SteadyTime now) {
  ++p.failures;
  auto wait = k_retry_base * (1 << std::min(p.failures - 1, 5));
  p.retry_after = now + std::min<core::Duration>(wait, k_retry_max);
}

}  // namespace

void ConnImpl::paths_start() {
  const auto now = clock_.now();
  paths_.heard = now;
  if (!server_) {
    // Only the dialling side moves the connection: it knows where the
    // relay path is, from the start or from the peer's address.
    if (path0_->kind() == PathKind::Relay) {
      paths_.relay.emplace(path0_->local_endpoint(), remote0_);
    } else if (paths_.hints.relay && ep_->relay()) {
      paths_.relay.emplace(ep_->relay()->local_endpoint(), ep_->relay()->addr_for(remote_key_));
    }
    bool fresh = false;
    for (auto& a : paths_.hints.direct) add_probe(a, &fresh);
  }
  // The first round goes out from the timer, outside ngtcp2's callback.
  if (paths_.kind == PathKind::Relay) paths_.next_round = now;
}

void ConnImpl::refresh_path() {
  if (!conn_) return;
  const ngtcp2_path* p = ngtcp2_conn_get_path(conn_);
  UdpAddr local = to_udp(p->local), remote = to_udp(p->remote);
  if (local == paths_.local && remote == paths_.remote) return;
  const PathKind was = paths_.kind;
  auto t = ep_->path_by_local(p->local.addr);
  paths_.kind = t ? t->kind() : was;
  paths_.local = local;
  paths_.remote = remote;
  ++paths_.generation;
  const auto now = clock_.now();
  paths_.heard = now;
  paths_.validating.reset();
  paths_.next_check.reset();
  if (paths_.kind == PathKind::Relay) {
    paths_.round = k_back_round;
    paths_.next_round = now + k_rounds[k_back_round];
  } else {
    paths_.next_round.reset();
  }
  if (paths_.kind == PathKind::Direct) {
    ZLOG_INFO(k_log, fmt::format("путь: {} → {}", kind_name(was), kind_name(paths_.kind)), log::kv("conn", id_),
              log::kv("to", fmt::format("{}:{}", remote.address().to_string(), remote.port())));
  } else {
    ZLOG_INFO(k_log, fmt::format("путь: {} → {}", kind_name(was), kind_name(paths_.kind)), log::kv("conn", id_));
  }
  {
    std::lock_guard lock(mx_);
    stats_.kind = paths_.kind;
    stats_.remote = remote;
    stats_.generation = paths_.generation;
    stats_.peer_gone = false;
  }
  path_watch_->send(paths_.kind);
}

core::Duration ConnImpl::direct_quiet_limit() const {
  // Both sides send a keep-alive each interval when idle: two and a half
  // of them missing is no lost packet. Never under three probe times.
  const auto pto = std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
  const core::Duration tick = cfg_.keep_alive.count() > 0 ? core::Duration(cfg_.keep_alive) : cfg_.idle_timeout / 3;
  return std::max<core::Duration>(tick * 5 / 2, 3 * pto);
}

std::optional<core::SteadyTime> ConnImpl::paths_deadline() const {
  if (!handshake_done_ || !conn_) return std::nullopt;
  if (paths_.kind == PathKind::Relay) return paths_.next_round;
  if (server_ || !paths_.relay) return std::nullopt;
  auto at = paths_.heard + direct_quiet_limit();
  if (paths_.next_check) at = std::max(at, *paths_.next_check);
  return at;
}

void ConnImpl::paths_tick() {
  if (!handshake_done_ || !conn_ || phase() != Phase::Established) return;
  refresh_path();
  const auto now = clock_.now();
  auto at = paths_deadline();
  if (paths_.kind == PathKind::Relay) {
    if (at && now >= *at) probe_round();
  } else if (at) {
    // Quiet, or heard but never answered: what goes out is lost on the way
    // (QUIC's probe timer ran out again and again).
    ngtcp2_conn_stat cs;
    ngtcp2_conn_get_conn_stat(conn_, &cs);
    const bool unanswered = cs.pto_count >= k_fallback_ptos && (!paths_.next_check || now >= *paths_.next_check);
    if (now >= *at || unanswered) fall_back();
  }
  maybe_move();
}

void ConnImpl::probe_round() {
  const auto now = clock_.now();
  const std::size_t i = static_cast<std::size_t>(paths_.round);
  paths_.next_round = now + (i < std::size(k_rounds) ? k_rounds[i] : k_steady_round);
  ++paths_.round;
  if (!box()) {
    paths_.next_round.reset();
    return;
  }
  // Our addresses go through the path in use, the relay: the peer pings
  // them, which opens its NAT for ours.
  auto mine = ep_->local_addresses();
  auto here = ep_->path_by_local(paths_.local.data());
  if (!mine.empty() && here) send_path_msg(*here, paths_.remote, {pathmsg::Type::Addrs, server_, 0, std::move(mine)});
  for (auto& p : paths_.probes) ping(p);
}

void ConnImpl::ping(DirectProbe& p) {
  p.challenge = new_challenge();
  p.pinged = clock_.now();
  send_path_msg(*p.via, p.addr, {pathmsg::Type::Ping, server_, p.challenge, {}});
}

DirectProbe* ConnImpl::add_probe(const UdpAddr& addr, bool* fresh) {
  *fresh = false;
  if (!pathmsg::usable(addr)) return nullptr;
  for (auto& p : paths_.probes) {
    if (p.addr == addr) return &p;
  }
  if (paths_.probes.size() >= k_max_probes) return nullptr;
  auto via = ep_->path_for(addr);
  if (!via) return nullptr;
  paths_.probes.push_back(DirectProbe{addr, std::move(via)});
  *fresh = true;
  return &paths_.probes.back();
}

const pathmsg::BoxKey* ConnImpl::box() {
  if (paths_.box) return &*paths_.box;
  if (paths_.box_failed || !handshake_done_) return nullptr;
  paths_.box = pathmsg::box_key(ep_->curve_secret(), ep_->key(), remote_key_);
  if (!paths_.box) {
    paths_.box_failed = true;
    return nullptr;
  }
  return &*paths_.box;
}

void ConnImpl::send_path_msg(Transport& t, const UdpAddr& to, const pathmsg::Msg& m) {
  const auto* key = box();
  const ngtcp2_cid* dcid = ngtcp2_conn_get_dcid(conn_);
  if (!key || dcid->datalen != pathmsg::k_cid) return;
  auto& sw = ep_->config().switches;
  if (sw && sw->blocks(t.kind())) return;
  auto bytes = pathmsg::seal(*key, std::span<const std::uint8_t, pathmsg::k_cid>(dcid->data, pathmsg::k_cid), m);
  t.send(to, bytes, bytes.size());
}

bool ConnImpl::on_path_packet(const RxPacket& p) {
  if (!pathmsg::looks_like(p.data)) return false;
  if (!handshake_done_ || phase() != Phase::Established) return true;
  const auto* key = box();
  if (!key) return true;
  auto m = pathmsg::open(*key, p.data);
  // Our own messages come back only if someone reflects them.
  if (m && m->from_server != server_) on_path_msg(*m, p);
  return true;
}

void ConnImpl::on_path_msg(const pathmsg::Msg& m, const RxPacket& p) {
  const auto now = clock_.now();
  const bool relayed = paths_.kind == PathKind::Relay;
  bool fresh = false;
  switch (m.type) {
    case pathmsg::Type::Addrs:
      for (auto& a : m.addrs) {
        if (auto* pr = add_probe(a, &fresh); pr && fresh && relayed) ping(*pr);
      }
      return;
    case pathmsg::Type::Ping: {
      if (p.via->kind() != PathKind::Direct) return;
      if (now - paths_.pong_window >= 1s) {
        paths_.pong_window = now;
        paths_.pongs = 0;
      }
      if (++paths_.pongs > k_max_pongs) return;
      send_path_msg(*p.via, p.from, {pathmsg::Type::Pong, server_, m.challenge, {p.from}});
      // Where the ping came from reaches us: a NAT's mapping of the peer.
      // A ping back from here opens ours for it.
      auto* pr = add_probe(p.from, &fresh);
      if (pr && relayed && (fresh || pr->challenge == 0 || now - pr->pinged >= 100ms)) ping(*pr);
      return;
    }
    case pathmsg::Type::Pong: {
      if (p.via->kind() != PathKind::Direct) return;
      for (auto& pr : paths_.probes) {
        if (pr.addr != p.from || pr.challenge == 0 || pr.challenge != m.challenge) continue;
        pr.challenge = 0;
        pr.answered = now;
        pr.rtt = now - pr.pinged;
        if (!m.addrs.empty() && paths_.observed != m.addrs.front()) {
          paths_.observed = m.addrs.front();
          ZLOG_DEBUG(
              k_log, "адрес этой стороны снаружи", log::kv("conn", id_),
              log::kv("addr", fmt::format("{}:{}", paths_.observed->address().to_string(), paths_.observed->port())));
        }
        if (!server_ && relayed && now >= pr.retry_after && !paths_.ready) paths_.ready = pr.addr;
        return;
      }
      return;
    }
  }
}

void ConnImpl::maybe_move() {
  if (server_ || !paths_.ready) return;
  refresh_path();
  if (paths_.validating || paths_.kind != PathKind::Relay) return;
  DirectProbe* pr = nullptr;
  for (auto& p : paths_.probes) {
    if (p.addr == *paths_.ready) pr = &p;
  }
  if (!pr || clock_.now() - pr->answered > k_answer_fresh) {
    paths_.ready.reset();
    return;
  }
  const UdpAddr local = pr->via->local_endpoint();
  ngtcp2_path path = make_path(local, pr->addr);
  const int rv = ngtcp2_conn_initiate_migration(conn_, &path, now_ts());
  // Before the handshake is confirmed, or before the peer's spare IDs have
  // come, the next packets or the next tick try again.
  if (rv == NGTCP2_ERR_INVALID_STATE || rv == NGTCP2_ERR_CONN_ID_BLOCKED) return;
  paths_.ready.reset();
  if (rv != 0) {
    ZLOG_DEBUG(k_log, "прямой путь: переход не начат", log::kv("conn", id_), log::kv("error", ngtcp2_strerror(rv)));
    return;
  }
  paths_.validating = pr->addr;
  ZLOG_DEBUG(k_log, "прямой путь отвечает: проверка", log::kv("conn", id_),
             log::kv("rtt_us", std::chrono::duration_cast<std::chrono::microseconds>(pr->rtt).count()));
}

void ConnImpl::fall_back() {
  const auto now = clock_.now();
  auto relay = ep_->relay();
  const auto view = relay ? relay->view()->get() : RelayView{};
  if (view.empty() || view.front().state != RelayState::Online) {
    // Nowhere to go: the direct path may still come back.
    paths_.next_check = now + cfg_.keep_alive;
    return;
  }
  const UdpAddr local = paths_.relay->first, remote = paths_.relay->second;
  ngtcp2_path path = make_path(local, remote);
  const int rv = ngtcp2_conn_initiate_immediate_migration(conn_, &path, now_ts());
  if (rv != 0) {
    ZLOG_DEBUG(k_log, "возврат на relay не начат", log::kv("conn", id_), log::kv("error", ngtcp2_strerror(rv)));
    paths_.next_check = now + cfg_.keep_alive / 4;
    return;
  }
  for (auto& p : paths_.probes) {
    if (p.addr == paths_.remote) back_off(p, now);
  }
  ZLOG_DEBUG(k_log, "прямой путь молчит: назад на relay", log::kv("conn", id_));
}

int ConnImpl::on_path_validation(const ngtcp2_path* path, ngtcp2_path_validation_result res) {
  if (server_ || !paths_.validating || to_udp(path->remote) != *paths_.validating) return 0;
  paths_.validating.reset();
  if (res == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS) return 0;
  for (auto& p : paths_.probes) {
    if (p.addr == to_udp(path->remote)) back_off(p, clock_.now());
  }
  ZLOG_DEBUG(k_log, "прямой путь не прошёл проверку", log::kv("conn", id_));
  return 0;
}

std::size_t ConnImpl::tx_payload_limit() const {
  std::size_t n = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  if (relay_sized_ && paths_.kind == PathKind::Direct) n = std::min<std::size_t>(n, NGTCP2_MAX_UDP_PAYLOAD_SIZE);
  return n;
}

}  // namespace zavc::p2p::detail
