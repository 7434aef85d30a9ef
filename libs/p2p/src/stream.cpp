// The application side of streams and connections: buffers under the
// stream's lock, strand work requested through the connection's kick.
#include <cstring>

#include "conn.hpp"
#include "endpoint_impl.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/p2p/stream.hpp"

namespace zavc::p2p {

using core::StreamError;
using detail::StreamState;

namespace {

// Consumed bytes are returned to flow control in steps, not per read.
constexpr std::uint64_t k_credit_step = 32 * 1024;
// Largest piece write_all copies per turn of the lock: 600 KiB with enough room goes in as 256,
// 256 and 88 KiB, and the lock is free between pieces.
constexpr std::size_t k_tx_chunk = 256 * 1024;

// The connection is held weakly, so once it is gone the kick is simply dropped. Callers here leave
// their locked block first.
void notify_conn(const std::shared_ptr<StreamState>& s) {
  if (auto c = s->conn.lock()) c->stream_changed(s);
}

}  // namespace

// ---- RecvStream

RecvStream::RecvStream(std::shared_ptr<detail::StreamState> s, std::shared_ptr<detail::ConnHandle> c)
    : state_(std::move(s)), conn_(std::move(c)) {}
// Moving empties the source's shared pointers, so its destructor finds no state_ and ends nothing.
RecvStream::RecvStream(RecvStream&& o) noexcept = default;
RecvStream& RecvStream::operator=(RecvStream&& o) noexcept {
  if (this != &o) {
    // The stream held so far is ended as if destroyed. Without the self-check, release() would
    // empty the object before the move.
    release();
    state_ = std::move(o.state_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}
RecvStream::~RecvStream() { release(); }

void RecvStream::release() {
  if (!state_) return;
  bool stop = false;
  {
    std::lock_guard lock(state_->m);
    // A stop is owed only if the reader has not yet been told of the end and no stop, reset or
    // loss is recorded. The answer leaves the block because stop() takes the same lock.
    stop = !state_->rx_done && !state_->rx_stopped && !state_->rx_reset && !state_->lost;
  }
  if (stop) this->stop(0);
  state_.reset();
  conn_.reset();
}

core::Task<Result<std::size_t>> RecvStream::read_some(std::span<std::uint8_t> buf) {
  // The coroutine's own reference keeps the state valid if the RecvStream is moved or destroyed
  // while the read sleeps. The memory behind buf belongs to the caller and must last until the
  // read finishes.
  auto s = state_;
  if (!s) co_return fail(core::stream_error(StreamError::ConnectionLost, "нет потока"));
  if (buf.empty()) co_return std::size_t{0};
  for (;;) {
    bool credit = false;
    std::size_t n = 0;
    {
      std::lock_guard lock(s->m);
      // One read can span chunks; rx_pos is the offset into the front one and returns to 0 when it
      // is popped. With chunks of 100 and 50 bytes and a 120-byte buffer, it takes 100, then 20,
      // and leaves rx_pos at 20.
      while (n < buf.size() && !s->rx.empty()) {
        auto& front = s->rx.front();
        std::size_t take = std::min(buf.size() - n, front.size() - s->rx_pos);
        std::memcpy(buf.data() + n, front.data() + s->rx_pos, take);
        n += take;
        s->rx_pos += take;
        if (s->rx_pos == front.size()) {
          s->rx.pop_front();
          s->rx_pos = 0;
        }
      }
      // Buffered bytes come before any end or error, so a reset, FIN or loss is reported only once
      // rx is empty.
      if (n > 0) {
        s->rx_credit += n;
        // A first read of 20 KiB leaves 20480 in rx_credit without a kick; a second makes it
        // 40960, past the 32768 step, and asks for one unless the stream is already queued.
        if (s->rx_credit >= k_credit_step && !s->queued) {
          s->queued = true;
          credit = true;
        }
      } else if (s->rx_reset) {
        // rx_done records that the reader has seen the end, which keeps release() from asking for
        // a stop.
        s->rx_done = true;
        co_return fail(core::stream_error(StreamError::Reset, "код " + std::to_string(*s->rx_reset)));
      } else if (s->rx_fin) {
        s->rx_done = true;
        co_return std::size_t{0};
      } else if (s->rx_stopped) {
        co_return fail(core::stream_error(StreamError::Stopped, "чтение остановлено"));
      } else if (s->lost) {
        co_return fail(*s->lost);
      } else if (s->closed) {
        co_return fail(core::stream_error(StreamError::ConnectionLost, "поток закрыт"));
      }
    }
    if (credit) notify_conn(s);
    if (n > 0) co_return n;
    // Nothing buffered and no end known. A wake-up carries no result, so the loop examines the
    // state again under the lock.
    co_await s->rx_ready.wait();
  }
}

void RecvStream::stop(std::uint64_t code) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->m);
    // The first code wins; later calls change nothing.
    if (state_->rx_stopped || state_->stop_wanted) return;
    state_->rx_stopped = true;
    state_->stop_wanted = code;
    // Unread bytes go back to the connection window.
    for (auto& c : state_->rx) state_->rx_credit += c.size();
    // read_some has already credited the consumed part of the front chunk. Chunks of 1000 and 500
    // bytes with rx_pos at 300 give back 1200.
    state_->rx_credit -= state_->rx_pos;
    state_->rx.clear();
    state_->rx_pos = 0;
  }
  notify_conn(state_);
  // A read asleep in read_some must wake to report the stop.
  state_->rx_ready.notify_one();
}

std::int64_t RecvStream::id() const { return state_ ? state_->id : -1; }

std::optional<std::uint64_t> RecvStream::reset_code() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->m);
  return state_->rx_reset;
}

// ---- SendStream

SendStream::SendStream(std::shared_ptr<detail::StreamState> s, std::shared_ptr<detail::ConnHandle> c)
    : state_(std::move(s)), conn_(std::move(c)) {}
SendStream::SendStream(SendStream&& o) noexcept = default;
SendStream& SendStream::operator=(SendStream&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}
SendStream::~SendStream() { release(); }

void SendStream::release() {
  // Dropping the sender ends the stream with a FIN, not a reset, and leaves written bytes queued.
  // A failure is ignored: a stream already reset, stopped or lost has nothing to finish.
  if (!state_) return;
  (void)finish();
  state_.reset();
  conn_.reset();
}

namespace {
// Why the stream takes no more bytes, or nullopt.
std::optional<Error> send_blocked(StreamState& s) {
  // Callers hold the stream's lock. The order picks the error when several apply: the peer's own
  // code is preferred to the bare send_shut, which has none to show.
  if (s.peer_stop) return core::stream_error(StreamError::Stopped, "код " + std::to_string(*s.peer_stop));
  if (s.reset_wanted) return core::stream_error(StreamError::Reset, "поток сброшен этой стороной");
  if (s.send_shut) return core::stream_error(StreamError::Stopped, "остановлен той стороной");
  if (s.lost) return *s.lost;
  if (s.closed) return core::stream_error(StreamError::ConnectionLost, "поток закрыт");
  return std::nullopt;
}
// A uni stream the peer stopped closes one round trip later, when our reset
// is acknowledged; its close tells the peer's code, so writers wait for it.
bool stop_code_pending(const StreamState& s) {
  // Bit 1 of a QUIC stream id marks a one-way stream: ids 2, 3 and 6 have it, 0, 1 and 4 do not.
  bool uni = (s.id & 2) != 0;
  return uni && s.send_shut && !s.peer_stop && !s.closed && !s.lost;
}

}  // namespace

// Success means the bytes are buffered, not delivered; flushed() waits for acknowledgement. After
// a failure, earlier pieces may already be queued. Empty data succeeds without looking at the
// stream's condition, provided there is a state.
core::Task<Result<void>> SendStream::write_all(std::span<const std::uint8_t> data) {
  auto s = state_;
  if (!s) co_return fail(core::stream_error(StreamError::ConnectionLost, "нет потока"));
  auto c = s->conn.lock();
  std::size_t cap = c ? c->endpoint().config().transport.send_buffer : (8u << 20);
  while (!data.empty()) {
    bool wrote = false;
    {
      std::lock_guard lock(s->m);
      if (!stop_code_pending(*s)) {
        if (auto e = send_blocked(*s)) co_return fail(*e);
        if (s->fin_wanted) co_return fail(core::stream_error(StreamError::WriteZero, "поток уже завершён"));
        // Sent but unacknowledged bytes count as buffered too. With a cap of 1 MiB and 900 KiB
        // buffered, a 300 KiB write takes 124 KiB, then sleeps until there is room.
        std::uint64_t buffered = s->tx_end - s->tx_acked;
        if (buffered < cap) {
          std::size_t room = static_cast<std::size_t>(cap - buffered);
          std::size_t take = std::min({room, data.size(), k_tx_chunk});
          s->tx.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
          s->tx_end += take;
          data = data.subspan(take);
          wrote = true;
        }
      }
    }
    if (wrote) {
      notify_conn(s);
      continue;
    }
    co_await s->tx_ready.wait();
  }
  co_return Result<void>{};
}

Result<void> SendStream::finish() {
  if (!state_) return fail(core::stream_error(StreamError::ConnectionLost, "нет потока"));
  {
    std::lock_guard lock(state_->m);
    // Tested before send_blocked, so repeating a successful finish succeeds even if the stream was
    // lost in between.
    if (state_->fin_wanted) return {};
    if (auto e = send_blocked(*state_)) return fail(*e);
    state_->fin_wanted = true;
  }
  notify_conn(state_);
  return {};
}

void SendStream::reset(std::uint64_t code) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->m);
    // Once the FIN is out, or a reset is already requested, the call has no effect and the earlier
    // code stands.
    if (state_->reset_wanted || state_->fin_sent) return;
    state_->reset_wanted = code;
  }
  notify_conn(state_);
  // A writer waiting for buffer room has to wake to see reset_wanted and fail.
  state_->tx_ready.notify_one();
}

core::Task<Result<void>> SendStream::flushed() {
  auto s = state_;
  if (!s) co_return fail(core::stream_error(StreamError::ConnectionLost, "нет потока"));
  for (;;) {
    {
      std::lock_guard lock(s->m);
      // Success is tested first, so a loss after everything was acknowledged does not turn into an
      // error. A requested FIN must have been sent, though its own acknowledgement is not checked
      // here.
      if (s->tx_acked >= s->tx_end && (!s->fin_wanted || s->fin_sent)) co_return Result<void>{};
      if (stop_code_pending(*s)) {
        // wait for the close below
      } else if (s->peer_stop || s->send_shut || s->lost || (s->reset_wanted && !s->fin_sent)) {
        // Each condition above is also a case of send_blocked, so the optional dereferenced here
        // holds an error.
        co_return fail(*send_blocked(*s));
      }
    }
    co_await s->tx_ready.wait();
  }
}

std::int64_t SendStream::id() const { return state_ ? state_->id : -1; }

std::optional<std::uint64_t> SendStream::stop_code() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->m);
  return state_->peer_stop;
}

// ---- Connection

Connection::Connection(std::shared_ptr<detail::ConnHandle> h) : handle_(std::move(h)) {}

// The handle is dereferenced unchecked, so the accessors below need a Connection that still holds
// one.
detail::ConnImpl& Connection::impl() const { return *handle_->impl; }
const PublicKey& Connection::remote_key() const { return impl().remote_key(); }
const std::string& Connection::alpn() const { return impl().alpn(); }
std::uint64_t Connection::id() const { return impl().id(); }

core::Task<Result<BiStream>> Connection::open_bi() {
  // The local copy keeps the handle alive across the wait even if this Connection goes away, and
  // is then shared with the new streams.
  auto h = handle_;
  auto s = co_await h->impl->open_stream(true);
  if (!s) co_return fail(std::move(s).error());
  // Both halves share one state, yet each ends only its own direction when dropped: the sender
  // finishes, the receiver stops.
  co_return BiStream{SendStream(*s, h), RecvStream(*s, h)};
}

core::Task<Result<SendStream>> Connection::open_uni() {
  auto h = handle_;
  auto s = co_await h->impl->open_stream(false);
  if (!s) co_return fail(std::move(s).error());
  co_return SendStream(*s, h);
}

core::Task<Result<BiStream>> Connection::accept_bi() {
  auto h = handle_;
  auto s = co_await h->impl->accept_stream(true);
  if (!s) co_return fail(std::move(s).error());
  co_return BiStream{SendStream(*s, h), RecvStream(*s, h)};
}

core::Task<Result<RecvStream>> Connection::accept_uni() {
  auto h = handle_;
  auto s = co_await h->impl->accept_stream(false);
  if (!s) co_return fail(std::move(s).error());
  co_return RecvStream(*s, h);
}

Result<void> Connection::send_datagram(std::span<const std::uint8_t> data) { return impl().send_datagram(data); }
core::Task<Result<std::vector<std::uint8_t>>> Connection::read_datagram() {
  auto h = handle_;
  co_return co_await h->impl->read_datagram();
}
std::optional<std::size_t> Connection::max_datagram_size() const { return impl().max_datagram_size(); }
DatagramStats Connection::datagram_stats() const { return impl().datagram_stats(); }

void Connection::close(std::uint64_t code, std::string_view reason) { impl().close(code, reason); }

core::Task<CloseReason> Connection::closed() const {
  // Takes impl rather than the handle, so a pending wait does not itself hold the ConnHandle.
  auto c = handle_->impl;
  co_await c->wait_closed();
  co_return c->close_reason().value_or(CloseReason{});
}

std::optional<CloseReason> Connection::close_reason() const { return impl().close_reason(); }
PathStats Connection::path_stats() const { return impl().path_stats(); }
core::Watch<PathKind>::Receiver Connection::watch_path() const { return impl().watch_path(); }

}  // namespace zavc::p2p
