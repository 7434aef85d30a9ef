// Moving a connection between its paths. While it runs through the relay,
// both sides ping the other's direct addresses (each side's pings open its
// own NAT for the other's), and the dialling side moves to one that answered
// once QUIC has validated it; the other side follows, as QUIC servers do.
// A direct path that goes quiet gives way to the relay again, and QUIC
// resends whatever was lost on it. Where the move stands is paths_.phase.
// Only a fresh message of the peer's is heard (its number taken once), so
// an address becomes a probe only from the peer's word or from where one of
// its fresh pings came from; seeing one ping is not enough to carry the
// connection. Whoever forwards fresh packets both ways can still carry it,
// as it can any UDP: what it carries stays QUIC's.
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
// Learned from pings: a NAT's mappings of the peer, a few at most; they
// never take the place of an address the peer gave.
constexpr std::size_t k_max_learned = 4;
// Pongs per second, whatever the peer's pings ask.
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
    for (auto& a : paths_.hints.direct) add_probe(a, false, &fresh);
  }
  // The first round goes out from the timer, outside ngtcp2's callback.
  if (paths_.kind() == PathKind::Relay) paths_.next_round = now;
}

void ConnImpl::refresh_path() {
  if (!conn_) return;
  const ngtcp2_path* p = ngtcp2_conn_get_path(conn_);
  UdpAddr local = to_udp(p->local), remote = to_udp(p->remote);
  if (local == paths_.local && remote == paths_.remote) return;
  const PathKind was = paths_.kind();
  auto t = ep_->path_by_local(p->local.addr);
  const PathKind kind = t ? t->kind() : was;
  // Whatever the move was doing, it starts again from the path now in use.
  paths_.phase = kind == PathKind::Relay ? MovePhase::Relayed : MovePhase::Direct;
  paths_.local = local;
  paths_.remote = remote;
  ++paths_.generation;
  const auto now = clock_.now();
  paths_.heard = now;
  if (kind == PathKind::Relay) {
    paths_.round = k_back_round;
    paths_.next_round = now + k_rounds[k_back_round];
  } else {
    paths_.next_round.reset();
  }
  if (kind == PathKind::Direct) {
    ZLOG_INFO(k_log, fmt::format("путь: {} → {}", kind_name(was), kind_name(kind)), log::kv("conn", id_),
              log::kv("to", fmt::format("{}:{}", remote.address().to_string(), remote.port())));
  } else {
    ZLOG_INFO(k_log, fmt::format("путь: {} → {}", kind_name(was), kind_name(kind)), log::kv("conn", id_));
  }
  {
    std::lock_guard lock(mx_);
    stats_.kind = kind;
    stats_.remote = remote;
    stats_.generation = paths_.generation;
    stats_.peer_gone = false;
  }
  path_watch_->send(kind);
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
  if (paths_.kind() == PathKind::Relay) return paths_.next_round;
  if (server_ || !paths_.relay) return std::nullopt;
  auto at = paths_.heard + direct_quiet_limit();
  if (paths_.phase == MovePhase::FallingBack) at = std::max(at, paths_.retry_at);
  return at;
}

void ConnImpl::paths_tick() {
  if (!handshake_done_ || !conn_ || phase() != Phase::Established) return;
  refresh_path();
  const auto now = clock_.now();
  auto at = paths_deadline();
  if (paths_.kind() == PathKind::Relay) {
    if (at && now >= *at) probe_round();
  } else if (at) {
    // Quiet, or heard but never answered: what goes out is lost on the way
    // (QUIC's probe timer ran out again and again).
    ngtcp2_conn_stat cs;
    ngtcp2_conn_get_conn_stat(conn_, &cs);
    const bool unanswered =
        cs.pto_count >= k_fallback_ptos && (paths_.phase != MovePhase::FallingBack || now >= paths_.retry_at);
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
  // Our addresses, where the relay saw us too, go through the path in use,
  // the relay: the peer pings them, which opens its NAT for ours.
  auto mine = ep_->advertised_addresses();
  auto here = ep_->path_by_local(paths_.local.data());
  if (!mine.empty() && here) send_path_msg(*here, paths_.remote, {pathmsg::Type::Addrs, server_, 0, std::move(mine)});
  for (auto& p : paths_.probes) ping(p);
}

void ConnImpl::ping(DirectProbe& p) {
  p.challenge = new_challenge();
  p.pinged = clock_.now();
  send_path_msg(*p.via, p.addr, {pathmsg::Type::Ping, server_, p.challenge, {}});
}

DirectProbe* ConnImpl::add_probe(const UdpAddr& addr, bool learned, bool* fresh) {
  *fresh = false;
  if (!pathmsg::usable(addr)) return nullptr;
  auto& probes = paths_.probes;
  const auto first_learned = std::find_if(probes.begin(), probes.end(), [](auto& p) { return p.learned; });
  for (auto it = probes.begin(); it != probes.end(); ++it) {
    if (it->addr != addr) continue;
    if (learned || !it->learned) return &*it;
    // The peer gives an address its pings showed: it goes with the peer's.
    it->learned = false;
    std::rotate(first_learned, it, it + 1);
    return &*first_learned;
  }
  const auto given = static_cast<std::size_t>(first_learned - probes.begin());
  if ((learned ? probes.size() - given >= k_max_learned : given >= k_max_probes)) return nullptr;
  auto via = ep_->path_for(addr);
  if (!via) return nullptr;
  DirectProbe p{addr, std::move(via), learned};
  *fresh = true;
  return &*probes.insert(learned ? probes.end() : first_learned, std::move(p));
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
  pathmsg::Msg numbered = m;
  numbered.seq = ++paths_.sent;
  auto bytes = pathmsg::seal(*key, std::span<const std::uint8_t, pathmsg::k_cid>(dcid->data, pathmsg::k_cid), numbered);
  t.send(to, bytes, bytes.size());
}

bool ConnImpl::on_path_packet(const RxPacket& p) {
  if (!pathmsg::looks_like(p.data)) return false;
  if (!handshake_done_ || phase() != Phase::Established) return true;
  const auto* key = box();
  if (!key) return true;
  // A replay costs no more than reading its number.
  const auto now = clock_.now();
  if (!paths_.taken.fresh(pathmsg::sequence(p.data), now)) return true;
  auto m = pathmsg::open(*key, p.data);
  // Our own messages come back only if someone reflects them; they take no
  // number of the peer's.
  if (!m || m->from_server == server_ || !paths_.taken.take(m->seq, now)) return true;
  on_path_msg(*m, p);
  return true;
}

void ConnImpl::on_path_msg(const pathmsg::Msg& m, const RxPacket& p) {
  const auto now = clock_.now();
  const bool relayed = paths_.kind() == PathKind::Relay;
  bool fresh = false;
  switch (m.type) {
    case pathmsg::Type::Addrs:
      for (auto& a : m.addrs) {
        if (auto* pr = add_probe(a, false, &fresh); pr && fresh && relayed) ping(*pr);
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
      auto* pr = add_probe(p.from, true, &fresh);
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
        if (!server_ && paths_.phase == MovePhase::Relayed && move_target()) paths_.phase = MovePhase::Probing;
        return;
      }
      return;
    }
  }
}

DirectProbe* ConnImpl::move_target() {
  // The probes are in the order they are tried: the peer's addresses first.
  // An answer counts while it is recent and came after the probe's last
  // failure had been waited out.
  const auto now = clock_.now();
  for (auto& p : paths_.probes) {
    if (p.answered != core::SteadyTime{} && p.answered >= p.retry_after && now - p.answered <= k_answer_fresh) {
      return &p;
    }
  }
  return nullptr;
}

void ConnImpl::maybe_move() {
  if (paths_.phase != MovePhase::Probing) return;
  refresh_path();
  if (paths_.phase != MovePhase::Probing) return;
  DirectProbe* pr = move_target();
  if (!pr) {
    paths_.phase = MovePhase::Relayed;
    return;
  }
  const UdpAddr local = pr->via->local_endpoint();
  ngtcp2_path path = make_path(local, pr->addr);
  const int rv = ngtcp2_conn_initiate_migration(conn_, &path, now_ts());
  // Before the handshake is confirmed, or before the peer's spare IDs have
  // come, the next packets or the next tick try again.
  if (rv == NGTCP2_ERR_INVALID_STATE || rv == NGTCP2_ERR_CONN_ID_BLOCKED) return;
  if (rv != 0) {
    // Its answer is spent: the next one tries again.
    pr->answered = {};
    paths_.phase = move_target() ? MovePhase::Probing : MovePhase::Relayed;
    ZLOG_DEBUG(k_log, "прямой путь: переход не начат", log::kv("conn", id_), log::kv("error", ngtcp2_strerror(rv)));
    return;
  }
  paths_.phase = MovePhase::Validating;
  paths_.target = pr->addr;
  ZLOG_DEBUG(k_log, "прямой путь отвечает: проверка", log::kv("conn", id_),
             log::kv("rtt_us", std::chrono::duration_cast<std::chrono::microseconds>(pr->rtt).count()));
}

void ConnImpl::fall_back() {
  const auto now = clock_.now();
  auto relay = ep_->relay();
  const auto view = relay ? relay->view()->get() : RelayView{};
  if (view.empty() || view.front().state != RelayState::Online) {
    // Nowhere to go: the direct path may still come back.
    paths_.phase = MovePhase::FallingBack;
    paths_.retry_at = now + cfg_.keep_alive;
    return;
  }
  const UdpAddr local = paths_.relay->first, remote = paths_.relay->second;
  ngtcp2_path path = make_path(local, remote);
  const int rv = ngtcp2_conn_initiate_immediate_migration(conn_, &path, now_ts());
  if (rv != 0) {
    ZLOG_DEBUG(k_log, "возврат на relay не начат", log::kv("conn", id_), log::kv("error", ngtcp2_strerror(rv)));
    paths_.phase = MovePhase::FallingBack;
    paths_.retry_at = now + cfg_.keep_alive / 4;
    return;
  }
  for (auto& p : paths_.probes) {
    if (p.addr == paths_.remote) back_off(p, now);
  }
  ZLOG_DEBUG(k_log, "прямой путь молчит: назад на relay", log::kv("conn", id_));
}

int ConnImpl::on_path_validation(const ngtcp2_path* path, ngtcp2_path_validation_result res) {
  if (server_ || paths_.phase != MovePhase::Validating || to_udp(path->remote) != paths_.target) return 0;
  // Taken: QUIC uses the path now, which refresh_path sees.
  if (res == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS) {
    refresh_path();
    if (paths_.phase == MovePhase::Validating) paths_.phase = MovePhase::Relayed;
    return 0;
  }
  for (auto& p : paths_.probes) {
    if (p.addr == paths_.target) back_off(p, clock_.now());
  }
  paths_.phase = move_target() ? MovePhase::Probing : MovePhase::Relayed;
  ZLOG_DEBUG(k_log, "прямой путь не прошёл проверку", log::kv("conn", id_));
  return 0;
}

std::size_t ConnImpl::tx_payload_limit() const {
  std::size_t n = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  if (relay_sized_ && paths_.kind() == PathKind::Direct) n = std::min<std::size_t>(n, NGTCP2_MAX_UDP_PAYLOAD_SIZE);
  return n;
}

}  // namespace zavc::p2p::detail
