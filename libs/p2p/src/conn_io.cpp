// The send half of the connection loop: packets from ngtcp2 in batches of
// equal-sized segments (one GSO send each), and the single expiry timer.
#include <cstring>

#include "conn.hpp"
#include "endpoint_impl.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p::detail {
namespace {

constexpr std::size_t k_max_batch = 64;
constexpr std::size_t k_max_vecs = 16;
// How far ahead of its pacing time ngtcp2 sends a packet.
constexpr ngtcp2_tstamp k_pacing_overhead = NGTCP2_MILLISECONDS;
constexpr core::Duration k_stuck_retry = std::chrono::milliseconds(25);

bool same_path(const ngtcp2_path& a, const ngtcp2_path& b) {
  return a.local.addrlen == b.local.addrlen && a.remote.addrlen == b.remote.addrlen &&
         std::memcmp(a.local.addr, b.local.addr, a.local.addrlen) == 0 &&
         std::memcmp(a.remote.addr, b.remote.addr, a.remote.addrlen) == 0;
}

}  // namespace

void ConnImpl::flush(const ngtcp2_path& path, const std::uint8_t* data, std::size_t len, std::size_t segment) {
  // The path the connection began on, while it still matches: sockets that
  // share a port all have its address, and it needs no look-up.
  const auto l0 = path0_->local_endpoint();
  const bool on_path0 = path.local.addr && l0.data()->sa_family == path.local.addr->sa_family &&
                        std::memcmp(l0.data(), path.local.addr, l0.size()) == 0;
  auto t = on_path0 ? path0_ : ep_->path_by_local(path.local.addr);
  if (!t) t = path0_;
  auto& sw = ep_->config().switches;
  if (!(sw && sw->blocks(t->kind()))) t->send(to_udp(path.remote), {data, len}, segment);
  std::lock_guard lock(mx_);
  stats_.bytes_sent += len;
}

ngtcp2_ssize ConnImpl::write_stream_packet(ngtcp2_path* path, std::uint8_t* dest, std::size_t destlen, std::int64_t sid,
                                           bool* progress) {
  *progress = false;
  ngtcp2_pkt_info pi{};
  ngtcp2_vec vecs[k_max_vecs];
  std::size_t nvec = 0;
  std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
  std::shared_ptr<StreamState> s;
  bool fin_given = false;
  std::uint64_t given = 0;
  if (sid >= 0) {
    s = stream_for(sid);
    std::lock_guard lock(s->m);
    while (s->tx_cur < s->tx.size() && s->tx_cur_base + s->tx[s->tx_cur].size() <= s->tx_sent) {
      s->tx_cur_base += s->tx[s->tx_cur].size();
      ++s->tx_cur;
    }
    std::uint64_t off = s->tx_cur_base;
    for (std::size_t i = s->tx_cur; i < s->tx.size() && nvec < k_max_vecs; ++i) {
      auto& chunk = s->tx[i];
      std::size_t skip = s->tx_sent > off ? static_cast<std::size_t>(s->tx_sent - off) : 0;
      vecs[nvec].base = chunk.data() + skip;
      vecs[nvec].len = chunk.size() - skip;
      given += vecs[nvec].len;
      ++nvec;
      off += chunk.size();
    }
    if (s->fin_wanted && !s->fin_sent && s->tx_sent + given == s->tx_end) {
      flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
      fin_given = true;
    }
  }
  ngtcp2_ssize ndatalen = -1;
  auto n = ngtcp2_conn_writev_stream(conn_, path, &pi, dest, destlen, &ndatalen, flags, sid, nvec ? vecs : nullptr,
                                     nvec, now_ts());
  if (s && ndatalen >= 0) {
    std::lock_guard lock(s->m);
    s->tx_sent += static_cast<std::uint64_t>(ndatalen);
    if (fin_given && static_cast<std::uint64_t>(ndatalen) == given) s->fin_sent = true;
    *progress = true;
  }
  return n;
}

void ConnImpl::write_packets() {
  if (!conn_ || phase() == Phase::Closed) return;
  // The path may have moved while packets were read: its size applies.
  refresh_path();
  const std::size_t pkt_max = tx_payload_limit();
  std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  std::size_t max_pkts = std::clamp<std::size_t>(quantum / pkt_max, 1, k_max_batch);
  if (txbuf_.size() < k_max_batch * pkt_max) txbuf_.resize(k_max_batch * pkt_max);

  ngtcp2_path_storage ps, batch_ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_path_storage_zero(&batch_ps);
  std::uint8_t* buf = txbuf_.data();
  std::size_t used = 0, npkts = 0, seg = 0, total = 0;

  auto flush_batch = [&] {
    if (used > 0) flush(batch_ps.path, buf, used, seg);
    used = 0;
    npkts = 0;
  };

  bool streams_stalled = false;
  while (total < max_pkts) {
    std::uint8_t* dest = buf + used;
    ngtcp2_ssize n = 0;
    // Datagrams first: call audio wants low delay.
    bool have_dg = cur_dg_.has_value();
    if (!have_dg) {
      std::lock_guard lock(mx_);
      if (!dg_tx_.empty()) {
        cur_dg_ = std::move(dg_tx_.front());
        dg_tx_.pop_front();
        have_dg = true;
      }
    }
    if (have_dg) {
      ngtcp2_pkt_info pi{};
      ngtcp2_vec v{cur_dg_->data(), cur_dg_->size()};
      int accepted = 0;
      n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, dest, pkt_max, &accepted, NGTCP2_WRITE_DATAGRAM_FLAG_MORE,
                                      next_dg_id_, &v, 1, now_ts());
      if (accepted) {
        ++next_dg_id_;
        cur_dg_.reset();
        std::lock_guard lock(mx_);
        ++dstats_.sent;
      }
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      if (n == NGTCP2_ERR_INVALID_ARGUMENT) {
        // Larger than the path takes now: drop it like a lost one.
        cur_dg_.reset();
        std::lock_guard lock(mx_);
        ++dstats_.dropped_tx;
        continue;
      }
    } else {
      std::int64_t sid = -1;
      if (!streams_stalled && ngtcp2_conn_get_max_data_left(conn_) > 0) {
        while (!sendable_.empty()) {
          auto s = stream_for(sendable_.front());
          bool wants = false;
          if (s) {
            std::lock_guard lock(s->m);
            wants = !s->closed && !s->reset_sent && s->ngtcp2_open &&
                    (s->tx_sent < s->tx_end || (s->fin_wanted && !s->fin_sent));
            if (!wants) s->in_sendable = false;
          }
          if (wants) {
            sid = sendable_.front();
            break;
          }
          sendable_.pop_front();
        }
      }
      bool progress = false;
      n = write_stream_packet(&ps.path, dest, pkt_max, sid, &progress);
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        // Waits for the peer's window (extend_max_stream_data puts it back).
        if (auto s = stream_for(sid)) {
          {
            std::lock_guard lock(s->m);
            s->in_sendable = false;
            // The peer stopped the stream (ngtcp2 reset it for us).
            if (n == NGTCP2_ERR_STREAM_SHUT_WR && !s->reset_wanted) s->send_shut = true;
          }
          s->tx_ready.notify_one();
        }
        sendable_.pop_front();
        continue;
      }
      if (n == NGTCP2_ERR_WRITE_MORE) {
        if (!progress) {
          streams_stalled = true;
          continue;
        }
        // The packet has room: the next stream may fill it.
        if (!sendable_.empty() && sendable_.front() == sid) {
          sendable_.pop_front();
          sendable_.push_back(sid);
          auto s = stream_for(sid);
          bool more = false;
          if (s) {
            std::lock_guard lock(s->m);
            more = s->tx_sent < s->tx_end || (s->fin_wanted && !s->fin_sent);
            if (!more) s->in_sendable = false;
          }
          if (!more) sendable_.pop_back();
        }
        continue;
      }
      if (n > 0 && sid >= 0 && !sendable_.empty() && sendable_.front() == sid) {
        // Round robin between streams, one packet each.
        sendable_.pop_front();
        sendable_.push_back(sid);
      }
    }
    if (n < 0) {
      fail_conn(static_cast<int>(n), "отправка");
      return;
    }
    if (n == 0) break;
    auto len = static_cast<std::size_t>(n);
    if (npkts > 0 && (len > seg || !same_path(ps.path, batch_ps.path))) {
      // Segments of one send must be equal and share the path.
      std::vector<std::uint8_t> keep(dest, dest + len);
      flush_batch();
      std::memcpy(buf, keep.data(), len);
      dest = buf;
    }
    if (npkts == 0) {
      seg = len;
      ngtcp2_path_copy(&batch_ps.path, &ps.path);
    }
    used += len;
    ++npkts;
    ++total;
    if (len < seg || npkts == k_max_batch) flush_batch();
  }
  flush_batch();
  tx_more_ = total >= max_pkts;
  ngtcp2_conn_update_pkt_tx_time(conn_, now_ts());
}

void ConnImpl::arm_timer() {
  if (phase() == Phase::Closed) {
    if (drained_->get()) return;
    if (drain_end_) timer_.arm(*drain_end_);
    return;
  }
  if (!conn_) return;
  ngtcp2_tstamp exp = ngtcp2_conn_get_expiry(conn_);
  const ngtcp2_tstamp now = now_ts();
  if (!tx_more_ && exp > now && exp <= now + k_pacing_overhead) {
    // ngtcp2 lets a packet out up to 1 ms before its pacing time, so with
    // nothing left to send a pacing time this close holds nothing back; its
    // wake-up would only cancel it. Nothing else is due yet, so handling the
    // expiry now does just that. After nearly every answer the pacing time
    // is the nearest deadline, and each such wake-up re-armed the loop's
    // timer. A failure is left to the timer, whose handler reports it.
    if (ngtcp2_conn_handle_expiry(conn_, now) == 0) exp = ngtcp2_conn_get_expiry(conn_);
  }
  auto at =
      exp == UINT64_MAX
          ? core::SteadyTime::max()
          : core::SteadyTime(std::chrono::duration_cast<core::SteadyTime::duration>(std::chrono::nanoseconds(exp)));
  // An expiry the timer has just handled that stays due waits for what
  // cannot go out yet (a path check held back by the limit on what may be
  // sent to an unchecked address): it is looked at again a little later
  // instead of at once, over and over.
  if (stuck_expiry_ && *stuck_expiry_ == exp) at = std::max(at, clock_.now() + k_stuck_retry);
  if (handshake_done_) at = std::min(at, silence_deadline());
  if (auto p = paths_deadline()) at = std::min(at, *p);
  if (at == core::SteadyTime::max()) {
    timer_.cancel();
    return;
  }
  timer_.arm(at);
}

void ConnImpl::on_timer() {
  if (phase() == Phase::Closed) {
    if (drain_end_ && clock_.now() >= *drain_end_) {
      finalize();
    } else {
      arm_timer();
    }
    return;
  }
  if (!conn_) return;
  timer_.cancel();
  if (handshake_done_ && clock_.now() >= silence_deadline()) {
    // Closed silently, as QUIC's idle limit closes: the peer is gone.
    enter_closed({CloseKind::TimedOut, 0, {}, {}}, false, nullptr);
    finalize();
    return;
  }
  int rv = ngtcp2_conn_handle_expiry(conn_, now_ts());
  if (rv == NGTCP2_ERR_IDLE_CLOSE && handshake_done_) {
    enter_closed({CloseKind::TimedOut, 0, {}, {}}, false, nullptr);
    finalize();
    return;
  }
  if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT || rv == NGTCP2_ERR_IDLE_CLOSE) {
    {
      std::lock_guard lock(mx_);
      handshake_error_ = p2p_error(P2pError::TimedOut);
    }
    enter_closed({CloseKind::TimedOut, 0, {}, {}}, false, nullptr);
    finalize();
    return;
  }
  if (rv != 0) {
    fail_conn(rv, "таймер");
    arm_timer();
    return;
  }
  paths_tick();
  write_packets();
  update_stats();
  const ngtcp2_tstamp left = ngtcp2_conn_get_expiry(conn_);
  if (left <= now_ts()) {
    stuck_expiry_ = left;
  } else {
    stuck_expiry_.reset();
  }
  arm_timer();
}

}  // namespace zavc::p2p::detail
