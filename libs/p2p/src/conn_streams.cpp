// Streams and datagrams of a connection: the strand side of the callbacks
// and the application's open, accept and datagram calls.
#include "conn.hpp"
#include "endpoint_impl.hpp"
#include "run_on.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p::detail {
namespace {
// Bit 1 of a QUIC stream ID marks a one-way stream and bit 0 one opened by the server, so IDs 0,
// 1, 4 and 5 are bidirectional and 2, 3, 6 and 7 are not.
bool is_bidi(std::int64_t id) { return (id & 2) == 0; }
}  // namespace

// Null is a normal answer: a closed stream leaves the table while callbacks may still name it, so
// the callers here test for it.
std::shared_ptr<StreamState> ConnImpl::stream_for(std::int64_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

// The stream gets only a weak link back, so it does not keep the connection alive. ngtcp2_open is
// left to the caller, as ngtcp2 may not have the stream yet.
std::shared_ptr<StreamState> ConnImpl::make_stream(std::int64_t id) {
  auto s = std::make_shared<StreamState>(id);
  s->conn = weak_from_this();
  streams_[id] = s;
  return s;
}

void ConnImpl::stream_changed(const std::shared_ptr<StreamState>& s) {
  {
    std::lock_guard lock(mx_);
    dirty_.push_back(s);
  }
  kick();
}

// Collects what the application asked for under the stream's lock and makes the ngtcp2 calls after
// releasing it. Stop and reset are marked sent as they are taken, so running this again does not
// repeat them.
void ConnImpl::process_stream(const std::shared_ptr<StreamState>& s) {
  std::uint64_t credit;
  std::optional<std::uint64_t> stop, reset;
  bool wants_send;
  {
    std::lock_guard lock(s->m);
    s->queued = false;
    // Leaving before the credit is taken keeps every request in place for the call from
    // on_stream_open.
    if (!s->ngtcp2_open) return;  // replayed once ngtcp2 opens it
    credit = std::exchange(s->rx_credit, 0);
    if (s->stop_wanted && !s->stop_sent) {
      stop = s->stop_wanted;
      s->stop_sent = true;
    }
    if (s->reset_wanted && !s->reset_sent) {
      reset = s->reset_wanted;
      s->reset_sent = true;
    }
    // A FIN needs sending even with no bytes left: with tx_sent and tx_end both 100 and fin_wanted
    // set, the stream still counts. After a reset nothing more is sent.
    wants_send = !s->reset_sent && (s->tx_sent < s->tx_end || (s->fin_wanted && !s->fin_sent));
    // in_sendable stands for the ID being in sendable_, which keeps it from being queued twice.
    if (wants_send && !s->in_sendable) {
      s->in_sendable = true;
    } else {
      wants_send = false;
    }
  }
  if (credit > 0) {
    // A closed stream has no window left to extend, but the connection's window is shared by all
    // streams and must get its bytes back regardless.
    if (!s->closed) ngtcp2_conn_extend_max_stream_offset(conn_, s->id, credit);
    ngtcp2_conn_extend_max_offset(conn_, credit);
  }
  if (stop && !s->closed) ngtcp2_conn_shutdown_stream_read(conn_, s->id, *stop);
  if (reset && !s->closed) ngtcp2_conn_shutdown_stream_write(conn_, s->id, *reset);
  if (wants_send) sendable_.push_back(s->id);
}

core::Task<Result<std::shared_ptr<StreamState>>> ConnImpl::open_stream(bool bidi) {
  using R = Result<std::shared_ptr<StreamState>>;
  for (;;) {
    // A named function object: g++ 12 may destroy a lambda temporary of a
    // co_await expression twice.
    auto open = [self = shared_from_this(), bidi]() -> R {
      if (self->phase() == Phase::Closed || !self->conn_) return fail(self->closed_error());
      std::int64_t id = -1;
      int rv = bidi ? ngtcp2_conn_open_bidi_stream(self->conn_, &id, nullptr)
                    : ngtcp2_conn_open_uni_stream(self->conn_, &id, nullptr);
      // A null stream inside a successful result means "blocked for now", which the loop below
      // tells apart from an error.
      if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::shared_ptr<StreamState>();
      if (rv != 0) return fail(p2p_error(P2pError::TooManyStreams, ngtcp2_strerror(rv)));
      auto s = self->make_stream(id);
      // ngtcp2 has just created this stream, so requests on it need no waiting, unlike those on a
      // stream made in on_stream_open.
      s->ngtcp2_open = true;
      return s;
    };
    R r = co_await run_on(strand_, std::move(open));
    if (!r || *r) co_return r;
    // The peer's stream limit: wait for MAX_STREAMS.
    co_await (bidi ? streams_avail_bidi_ : streams_avail_uni_).wait();
  }
}

core::Task<Result<std::shared_ptr<StreamState>>> ConnImpl::accept_stream(bool bidi) {
  auto& q = bidi ? accept_bi_ : accept_uni_;
  auto& ready = bidi ? accept_bi_ready_ : accept_uni_ready_;
  for (;;) {
    {
      std::lock_guard lock(mx_);
      // The queue is looked at before the close reason, so streams that arrived before the close
      // are still handed out. The lock ends with this block and is not held across the wait.
      if (!q.empty()) {
        auto s = std::move(q.front());
        q.pop_front();
        co_return s;
      }
      if (close_reason_) co_return fail(closed_error());
    }
    co_await ready.wait();
  }
}

int ConnImpl::on_stream_open(std::int64_t id) {
  bool bidi = is_bidi(id);
  auto& next = bidi ? next_remote_bidi_ : next_remote_uni_;
  bool created = false;
  if (next >= 0) {
    // Opening a stream opens every lower one of its kind: hand them out in order.
    std::lock_guard lock(mx_);
    // With next at 0 and id 8, streams 0, 4 and 8 are made and next becomes 12. Only 8 is marked
    // open below; a later call for 4 creates nothing and just marks it. The step is 4 because the
    // low two bits hold the kind.
    while (next <= id) {
      auto s = make_stream(next);
      (bidi ? accept_bi_ : accept_uni_).push_back(s);
      next += 4;
      created = true;
    }
  }
  auto s = stream_for(id);
  if (!s) return 0;
  {
    std::lock_guard lock(s->m);
    s->ngtcp2_open = true;
  }
  // Carries out what the application asked of the stream before ngtcp2 opened it. It takes s->m
  // itself, so the lock above must be released first.
  process_stream(s);
  if (created) (bidi ? accept_bi_ready_ : accept_uni_ready_).notify_one();
  return 0;
}

int ConnImpl::on_recv_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data, std::size_t len) {
  auto s = stream_for(id);
  if (!s) {
    // The bytes still counted against the connection's window, and no reader will give them back.
    ngtcp2_conn_extend_max_offset(conn_, len);
    return 0;
  }
  {
    std::lock_guard lock(s->m);
    if (s->rx_stopped || s->rx_reset) {
      // Nobody reads it: give the window back at once.
      ngtcp2_conn_extend_max_offset(conn_, len);
      ngtcp2_conn_extend_max_stream_offset(conn_, id, len);
    } else if (len > 0) {
      constexpr std::size_t k_chunk = 64 * 1024;
      // Appends only within the reserved capacity, so a chunk is never reallocated: 1200 bytes do
      // not fit behind 65000 in a chunk of 65536 and start a new one.
      if (!s->rx.empty() && s->rx.back().size() + len <= s->rx.back().capacity()) {
        s->rx.back().insert(s->rx.back().end(), data, data + len);
      } else {
        std::vector<std::uint8_t> v;
        v.reserve(std::max(len, k_chunk));
        v.assign(data, data + len);
        s->rx.push_back(std::move(v));
      }
    }
    // Outside the length test, since a FIN may come with no data.
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->rx_fin = true;
  }
  // ngtcp2 0.12 never closes a peer's unidirectional stream (it waits for a
  // send side that does not exist), so its stream credit is returned here.
  if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) && !is_bidi(id)) {
    credit_stream(*s);
    streams_.erase(id);  // nothing more comes for it; the reader holds its own reference
  }
  s->rx_ready.notify_one();
  return 0;
}

int ConnImpl::on_acked_stream_data(std::int64_t id, std::uint64_t offset, std::uint64_t len) {
  auto s = stream_for(id);
  if (!s) return 0;
  {
    std::lock_guard lock(s->m);
    s->tx_acked = std::max(s->tx_acked, offset + len);
    // Chunks are freed only once wholly acknowledged, as ngtcp2 may need their bytes for
    // retransmission. With chunks of 100 and 50 bytes from offset 0 and tx_acked at 120, the first
    // goes and tx_base becomes 100; the second ends at 150 and stays.
    while (!s->tx.empty() && s->tx_base + s->tx.front().size() <= s->tx_acked) {
      s->tx_base += s->tx.front().size();
      s->tx.pop_front();
      // tx_cur is an index into tx, so it shifts down with each chunk removed from the front. At 0
      // the current chunk itself went, and its base moves to the new front.
      if (s->tx_cur > 0) {
        --s->tx_cur;
      } else {
        s->tx_cur_base = s->tx_base;
      }
    }
  }
  s->tx_ready.notify_one();
  return 0;
}

int ConnImpl::on_stream_close(std::uint32_t flags, std::int64_t id, std::uint64_t code) {
  auto s = stream_for(id);
  if (s) {
    {
      std::lock_guard lock(s->m);
      s->closed = true;
      // ngtcp2 answers the peer's STOP_SENDING itself; a send side closed
      // unfinished and not reset by us was stopped by the peer.
      bool local = (id & 1) == (server_ ? 1 : 0);
      bool sends = local || is_bidi(id);
      bool complete = s->fin_sent && s->tx_acked >= s->tx_end;
      if (sends && !complete && !s->reset_wanted && !s->peer_stop) {
        s->peer_stop = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) ? code : 0;
      }
      s->in_sendable = false;
      if (s->fin_sent && s->tx_acked == s->tx_end) s->fin_acked = true;
    }
    s->rx_ready.notify_one();
    s->tx_ready.notify_one();
    streams_.erase(id);
  }
  // Also done for a stream no longer in the table, so that no closed ID stays queued for sending.
  std::erase(sendable_, id);
  if (s) credit_stream(*s);
  return 0;
}

void ConnImpl::credit_stream(StreamState& s) {
  // The peer may open one more stream once one of its own is done.
  bool remote = ((s.id & 1) != 0) != server_;
  // A one-way stream can get here at its FIN or reset and again at its close; the flag keeps the
  // peer's limit from growing twice for one stream.
  if (!remote || s.credited) return;
  s.credited = true;
  if (is_bidi(s.id)) {
    ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
  } else {
    ngtcp2_conn_extend_max_streams_uni(conn_, 1);
  }
}

int ConnImpl::on_stream_reset(std::int64_t id, std::uint64_t code) {
  auto s = stream_for(id);
  if (!s) return 0;
  std::uint64_t unread = 0;
  {
    std::lock_guard lock(s->m);
    s->rx_reset = code;
    for (auto& c : s->rx) unread += c.size();
    // rx_pos counts bytes already read: chunks of 1000 and 500 with rx_pos at 200 leave 1300 to
    // return.
    unread -= s->rx_pos;
    s->rx.clear();
    s->rx_pos = 0;
  }
  // What the reader will never consume goes back to the connection window.
  if (unread > 0) ngtcp2_conn_extend_max_offset(conn_, unread);
  // A reset ends a one-way stream completely; a bidirectional one may still be sending and is
  // credited in on_stream_close.
  if (!is_bidi(id)) credit_stream(*s);
  s->rx_ready.notify_one();
  return 0;
}

int ConnImpl::on_stream_stop_sending(std::int64_t, std::uint64_t) {
  // Our own stop took effect; nothing else to do.
  return 0;
}

int ConnImpl::on_extend_max_stream_data(std::int64_t id) {
  auto s = stream_for(id);
  if (!s) return 0;
  bool add = false;
  {
    std::lock_guard lock(s->m);
    // Queues the stream again if bytes or a FIN are still unsent, by the same test as in
    // process_stream.
    if (!s->in_sendable && (s->tx_sent < s->tx_end || (s->fin_wanted && !s->fin_sent))) {
      s->in_sendable = true;
      add = true;
    }
  }
  if (add) sendable_.push_back(id);
  return 0;
}

int ConnImpl::on_extend_max_streams(bool bidi) {
  auto& n = bidi ? streams_avail_bidi_ : streams_avail_uni_;
  // Woken callers of open_stream only try again; one that finds the new allowance used up waits
  // once more.
  n.notify_waiters();
  n.notify_one();
  return 0;
}

// Success means queued, not delivered. A full queue loses its oldest entry: with room for two, A
// and B become B and C when C is sent. The size is checked first, so an oversized datagram pushes
// nothing out.
Result<void> ConnImpl::send_datagram(std::span<const std::uint8_t> data) {
  {
    std::lock_guard lock(mx_);
    if (close_reason_ || close_wanted_) return fail(closed_error());
    if (max_dgram_ == 0) return fail(p2p_error(P2pError::DatagramsOff));
    if (data.size() > max_dgram_) {
      return fail(
          p2p_error(P2pError::DatagramTooLarge, std::to_string(data.size()) + " > " + std::to_string(max_dgram_)));
    }
    if (dg_tx_.size() >= cfg_.datagram_send_queue) {
      dg_tx_.pop_front();
      ++dstats_.dropped_tx;
    }
    dg_tx_.emplace_back(data.begin(), data.end());
  }
  kick();
  return {};
}

core::Task<Result<std::vector<std::uint8_t>>> ConnImpl::read_datagram() {
  for (;;) {
    {
      std::lock_guard lock(mx_);
      // Datagrams already received are handed out before the close is reported.
      if (!dg_rx_.empty()) {
        auto d = std::move(dg_rx_.front());
        dg_rx_.pop_front();
        co_return d;
      }
      if (close_reason_) co_return fail(closed_error());
    }
    co_await dg_ready_.wait();
  }
}

int ConnImpl::on_recv_datagram(const std::uint8_t* data, std::size_t len) {
  {
    std::lock_guard lock(mx_);
    if (dg_rx_.size() >= cfg_.datagram_recv_queue) {
      dg_rx_.pop_front();
      ++dstats_.dropped_rx;
    }
    dg_rx_.emplace_back(data, data + len);
    // Counts every arrival, including those a later one pushes out, which dropped_rx counts as
    // well.
    ++dstats_.received;
  }
  dg_ready_.notify_one();
  return 0;
}

// Only the statistics change: a lost datagram is not queued again here.
int ConnImpl::on_datagram_acked(bool lost) {
  std::lock_guard lock(mx_);
  ++(lost ? dstats_.lost : dstats_.acked);
  return 0;
}

}  // namespace zavc::p2p::detail
