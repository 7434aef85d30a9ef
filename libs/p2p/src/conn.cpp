// Connection set-up, the receive path, the close states and the C
// trampolines from ngtcp2 into ConnImpl.
#include "conn.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

#include <cstdarg>
#include <cstring>

#include <fmt/format.h>

#include "endpoint_impl.hpp"
#include "relay_proto.hpp"
#include "tls.hpp"
#include "zavc/core/log.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p::detail {
namespace {

// Runs one QUIC connection from set-up to teardown. Other threads queue packets, close requests
// and changed streams under mx_, and kick() posts a drain() to the strand; drain() hands the
// packets to ngtcp2, processes the streams, writes and re-arms the timer. While it reads, ngtcp2
// calls back through the cb_ functions into the on_ methods of the same object. start_client() or
// start_server() has to create conn_ first, as drain() leaves the inbox alone until then. Endings
// meet in enter_closed(), which stores the reason, wakes the waiters and sets how long the
// connection IDs stay; finalize() then frees everything.
constexpr const char* k_log = "zavc_p2p";
// QUIC reports a TLS alert as 0x100 plus the alert number, so this is 0x178. enter_closed()
// compares against it to report AlpnRefused instead of a general handshake failure.
constexpr std::uint64_t k_alpn_alert_code = 0x100 + 120;  // TLS no_application_protocol
// Received packets waiting for the connection's strand: a few full receive
// rounds of the socket.
constexpr std::size_t k_max_inbox = 2048;

// Atomic, so connections built on different threads still get distinct numbers. The number labels
// log lines and has nothing to do with QUIC connection IDs.
std::atomic<std::uint64_t> g_next_id{1};

// The pointer is the `this` handed to ngtcp2_conn_client_new or ngtcp2_conn_server_new. The cast
// from void* is only valid while exactly a ConnImpl* is passed there.
ConnImpl* self_of(void* user_data) { return static_cast<ConnImpl*>(user_data); }

// ngtcp2 -> ConnImpl trampolines.
int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                        std::size_t len, void* ud, void*) {
  // The handler's result goes straight back to ngtcp2. A nonzero value makes the ngtcp2 call in
  // progress fail, so the error comes out in the code that was reading or writing, not here.
  return self_of(ud)->on_recv_stream_data(flags, id, data, len);
}
int cb_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t off, std::uint64_t len, void* ud, void*) {
  return self_of(ud)->on_acked_stream_data(id, off, len);
}
int cb_stream_open(ngtcp2_conn*, std::int64_t id, void* ud) { return self_of(ud)->on_stream_open(id); }
int cb_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* ud, void*) {
  return self_of(ud)->on_stream_close(flags, id, code);
}
int cb_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* ud, void*) {
  return self_of(ud)->on_stream_reset(id, code);
}
int cb_stop_sending(ngtcp2_conn*, std::int64_t id, std::uint64_t code, void* ud, void*) {
  return self_of(ud)->on_stream_stop_sending(id, code);
}
int cb_extend_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* ud, void*) {
  return self_of(ud)->on_extend_max_stream_data(id);
}
int cb_extend_bidi(ngtcp2_conn*, std::uint64_t, void* ud) { return self_of(ud)->on_extend_max_streams(true); }
int cb_extend_uni(ngtcp2_conn*, std::uint64_t, void* ud) { return self_of(ud)->on_extend_max_streams(false); }
int cb_handshake_completed(ngtcp2_conn*, void* ud) { return self_of(ud)->on_handshake_completed(); }
int cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* ud) {
  return self_of(ud)->on_recv_datagram(data, len);
}
// Acknowledged and lost datagrams share one handler, told apart by the flag: false for
// acknowledged, true for lost.
int cb_ack_datagram(ngtcp2_conn*, std::uint64_t, void* ud) { return self_of(ud)->on_datagram_acked(false); }
int cb_lost_datagram(ngtcp2_conn*, std::uint64_t, void* ud) { return self_of(ud)->on_datagram_acked(true); }
int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* ud) {
  return self_of(ud)->on_new_cid(cid, token, len);
}
int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) { return self_of(ud)->on_remove_cid(cid); }
int cb_path_validation(ngtcp2_conn*, std::uint32_t, const ngtcp2_path* path, ngtcp2_path_validation_result res,
                       void* ud) {
  return self_of(ud)->on_path_validation(path, res);
}
int cb_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* ud) {
  // Only sets a flag. The ngtcp2_conn_read_pkt call that triggered this then returns
  // NGTCP2_ERR_DRAINING, and read_packet() uses the flag to tell a reset from the peer's own
  // close.
  self_of(ud)->on_stateless_reset();
  return 0;
}
void cb_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { randombytes_buf(dest, len); }

// Lets the ngtcp2 crypto helper get from the TLS session to the connection. conn_ is looked up at
// each call, so the reference can be filled in by the constructor, before conn_ exists.
ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<ConnImpl*>(ref->user_data)->raw(); }

// Lines longer than 511 characters are cut to fit the buffer. The function is installed only when
// trace logging is on, so otherwise no formatting is paid for.
void log_printf(void*, const char* fmt_str, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt_str);
  std::vsnprintf(buf, sizeof buf, fmt_str, ap);
  va_end(ap);
  ZLOG_TRACE("ngtcp2", buf);
}

// The two roles differ only in how the first Initial is handled and in Retry, which only a client
// receives. The ngtcp2_crypto_ entries are the library's ready-made TLS and cipher helpers; the
// cb_ entries lead into ConnImpl, except cb_rand, which draws on libsodium.
ngtcp2_callbacks make_callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = cb_rand;
  cb.get_new_connection_id = cb_new_cid;
  cb.remove_connection_id = cb_remove_cid;
  cb.path_validation = cb_path_validation;
  cb.handshake_completed = cb_handshake_completed;
  cb.recv_stream_data = cb_recv_stream_data;
  cb.acked_stream_data_offset = cb_acked;
  cb.stream_open = cb_stream_open;
  cb.stream_close = cb_stream_close;
  cb.stream_reset = cb_stream_reset;
  cb.stream_stop_sending = cb_stop_sending;
  cb.extend_max_local_streams_bidi = cb_extend_bidi;
  cb.extend_max_local_streams_uni = cb_extend_uni;
  cb.extend_max_stream_data = cb_extend_stream_data;
  cb.recv_datagram = cb_recv_datagram;
  cb.ack_datagram = cb_ack_datagram;
  cb.lost_datagram = cb_lost_datagram;
  cb.recv_stateless_reset = cb_stateless_reset;
  return cb;
}

}  // namespace

std::string transport_description(std::uint64_t code) {
  // The TLS range is tested first because its codes are computed, not listed: 0x178 gives alert
  // 120. A code outside the range and without a case, such as 0x5, is printed in hex by the
  // default branch.
  if (code >= 0x100 && code < 0x200) return fmt::format("ошибка TLS (alert {})", code - 0x100);
  switch (code) {
    case 0x0:
      return "без ошибки";
    case 0x1:
      return "внутренняя ошибка";
    case 0x2:
      return "соединение отклонено";
    case 0x3:
      return "нарушение управления потоком";
    case 0x4:
      return "превышен предел потоков";
    case 0x7:
      return "ошибка кодирования кадра";
    case 0xa:
      return "нарушение протокола";
    default:
      return fmt::format("ошибка транспорта 0x{:x}", code);
  }
}

// Only queues the close; the strand writes the packet later. If a close is already recorded or
// pending, close() returns at once, so an earlier explicit close keeps its own code and reason.
ConnHandle::~ConnHandle() { impl->close(0, {}); }

// Members are initialised in the order of their declaration in the class, and this list depends on
// it: strand_ reads `path` before path0_ moves it away, path_watch_ reads path0_ after that, and
// timer_ needs strand_ and clock_. The timer's callback is set in start_client() and
// start_server(), since weak_from_this() yields nothing inside a constructor.
ConnImpl::ConnImpl(std::shared_ptr<EndpointImpl> ep, bool server, std::shared_ptr<Transport> path, UdpAddr remote)
    : ep_(std::move(ep)),
      server_(server),
      id_(g_next_id++),
      strand_(ep_->connection_strand(path.get())),
      path0_(std::move(path)),
      remote0_(remote),
      clock_(ep_->clock()),
      cfg_(ep_->config().transport),
      timer_(strand_, clock_),
      phase_(core::make_watch<int>(0)),
      drained_(core::make_watch<bool>(false)),
      path_watch_(core::make_watch<PathKind>(path0_->kind())) {
  conn_ref_.get_conn = get_conn;
  // The TLS session is given the address of conn_ref_, so the object must stay where it is; the
  // deleted copy operations ensure that.
  conn_ref_.user_data = this;
  stats_.kind = path0_->kind();
  stats_.remote = remote0_;
  paths_.phase = path0_->kind() == PathKind::Relay ? MovePhase::Relayed : MovePhase::Direct;
  paths_.local = path0_->local_endpoint();
  paths_.remote = remote0_;
}

ConnImpl::~ConnImpl() {
  // After finalize() both pointers are null and the two frees are skipped. They matter for a
  // connection destroyed without having been finalized.
  timer_.shutdown();
  if (conn_) ngtcp2_conn_del(conn_);
  if (tls_) gnutls_deinit(tls_);
}

// ngtcp2 compares the timestamps it is given with each other, so initial_ts and the later calls
// have to come from this one clock, in nanoseconds.
ngtcp2_tstamp ConnImpl::now_ts() const {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now().time_since_epoch()).count());
}

void ConnImpl::fill_settings(ngtcp2_settings& s, core::Duration handshake_timeout) {
  ngtcp2_settings_default(&s);
  s.initial_ts = now_ts();
  s.handshake_timeout =
      static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(handshake_timeout).count());
  // BBR keeps its rate through random loss, which long sessions over Wi-Fi
  // see, and measured fastest on loopback.
  s.cc_algo = NGTCP2_CC_ALGO_BBR;
  // fill_params() announces the same two values as the initial windows. Receive windows therefore
  // start at their limit and ngtcp2's tuning has no room to enlarge them.
  s.max_window = cfg_.connection_window;
  s.max_stream_window = cfg_.stream_window;
  // Fewer ACKs: every ACK costs both sides a packet and a wake-up.
  s.ack_thresh = 16;
  // The relay takes packets of any size up to its frame limit, in TCP: no
  // path MTU to find, and a larger packet costs every hop the same as a
  // small one. The peer's own limit still applies (ngtcp2 takes the lower).
  const std::size_t relay_max = std::min(cfg_.relay_packet_size, relay::k_max_payload - 32);
  // Decided once, from the path the connection starts on, as ngtcp2 takes its settings at
  // creation. Without the shaping switch, ngtcp2 would hold packets to its default size until path
  // MTU discovery raised it, and that discovery is turned off here. relay_sized_ remembers the
  // choice for when a direct path is used later.
  if (path0_->kind() == PathKind::Relay && relay_max > NGTCP2_MAX_UDP_PAYLOAD_SIZE) {
    s.max_tx_udp_payload_size = relay_max;
    s.no_tx_udp_payload_size_shaping = 1;
    s.no_pmtud = 1;
    relay_sized_ = true;
  }
  if (log::enabled(log::Level::Trace, "ngtcp2")) s.log_printf = log_printf;
}

void ConnImpl::fill_params(ngtcp2_transport_params& p, core::Duration handshake_timeout) {
  ngtcp2_transport_params_default(&p);
  p.initial_max_stream_data_bidi_local = cfg_.stream_window;
  p.initial_max_stream_data_bidi_remote = cfg_.stream_window;
  p.initial_max_stream_data_uni = cfg_.stream_window;
  p.initial_max_data = cfg_.connection_window;
  p.initial_max_streams_bidi = cfg_.max_streams_bidi;
  p.initial_max_streams_uni = cfg_.max_streams_uni;
  // QUIC's idle limit bounds the handshake too, which has a longer one of
  // its own; the idle limit proper is checked here once the connection is
  // up (silence_deadline). A peer that asks for less still gets it.
  const auto quic_idle = std::max<core::Duration>(cfg_.idle_timeout, handshake_timeout);
  // With an idle limit of 20 s and a handshake limit of 30 s, 30 s is announced, so a slow
  // handshake is not cut off at 20 s.
  p.max_idle_timeout =
      static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(quic_idle).count());
  // A nonzero value is what tells the peer that DATAGRAM frames are accepted. update_stats() reads
  // the peer's value the same way and takes 0 as no support.
  p.max_datagram_frame_size = 65535;
  // Each move to another path takes a fresh connection ID of the peer's,
  // and a failed validation uses one up too: spares for a few in a row.
  p.active_connection_id_limit = 8;
}

// conn_ must already exist, because the session is attached to it. On failure tls_ stays null and
// the caller goes to fail_start(), which deletes the connection.
Result<void> ConnImpl::init_tls(bool server, const std::vector<std::string>& alpns) {
  ZAVC_ASSIGN_OR_RETURN(tls_, make_tls_session(ep_->tls(), server, alpns, &conn_ref_));
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);
  return {};
}

void ConnImpl::start_client(PublicKey expected, std::string alpn, core::Duration handshake_timeout,
                            std::vector<std::uint8_t> dcid_bytes, DialHints hints) {
  // Stored before the TLS session is made: verify_peer() compares the peer's key with it during
  // the handshake.
  expected_key_ = expected;
  paths_.hints = std::move(hints);
  wanted_alpn_ = alpn;
  // The callback holds a weak pointer, because timer_ is a member: a shared one would make the
  // connection keep itself alive.
  timer_.on_fire([w = weak_from_this()] {
    if (auto s = w.lock()) s->on_timer();
  });
  ngtcp2_cid dcid, scid;
  ngtcp2_cid_init(&dcid, dcid_bytes.data(), dcid_bytes.size());
  std::uint8_t sbytes[k_cid_len];
  randombytes_buf(sbytes, sizeof sbytes);
  ngtcp2_cid_init(&scid, sbytes, sizeof sbytes);
  auto local = path0_->local_endpoint();
  ngtcp2_path path = make_path(local, remote0_);
  ngtcp2_settings settings;
  fill_settings(settings, handshake_timeout);
  ngtcp2_transport_params params;
  fill_params(params, handshake_timeout);
  auto cb = make_callbacks(false);
  // `path` and the addresses it points to are locals that must live through this call; that is why
  // `local` is a named variable and not a temporary.
  int rv =
      ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params, nullptr, this);
  Result<void> ok = rv == 0 ? Result<void>{} : fail(fmt::format("QUIC: {}", ngtcp2_strerror(rv)));
  if (ok) {
    // The ID is registered before write_packets() sends anything, so the server's first reply,
    // addressed to it, can already be routed here. It also goes into cids_, the list finalize()
    // uses to unregister.
    ep_->register_cid({sbytes, sizeof sbytes}, shared_from_this());
    cids_.emplace_back(reinterpret_cast<char*>(sbytes), sizeof sbytes);
    ok = init_tls(false, {alpn});
  }
  if (!ok) {
    fail_start(ok.error());
    return;
  }
  ngtcp2_conn_set_keep_alive_timeout(
      conn_,
      static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(cfg_.keep_alive).count()));
  // The client speaks first: this sends its Initial. The timer is armed afterwards, when ngtcp2
  // knows what was sent and when it would have to be repeated.
  write_packets();
  update_stats();
  arm_timer();
}

// Builds the server side but sends nothing. The client's packets wait in the inbox, and the first
// drain() after this reads and answers them.
void ConnImpl::start_server(ngtcp2_pkt_hd hd, std::optional<ngtcp2_cid> odcid) {
  // Marks that this connection occupies a place in the endpoint's handshake count. Success or
  // closing clears the flag and calls handshake_done(), so the place is given back once.
  handshake_counted_ = true;
  timer_.on_fire([w = weak_from_this()] {
    if (auto s = w.lock()) s->on_timer();
  });
  // The ID the client picked is only recorded here, not registered, so that finalize() drops it
  // along with the others. The client goes on addressing packets to it until it learns the ID
  // chosen below.
  cids_.emplace_back(reinterpret_cast<const char*>(hd.dcid.data), hd.dcid.datalen);
  std::uint8_t sbytes[k_cid_len];
  randombytes_buf(sbytes, sizeof sbytes);
  ngtcp2_cid scid;
  ngtcp2_cid_init(&scid, sbytes, sizeof sbytes);
  auto local = path0_->local_endpoint();
  ngtcp2_path path = make_path(local, remote0_);
  ngtcp2_settings settings;
  fill_settings(settings, cfg_.handshake_timeout);
  ngtcp2_transport_params params;
  fill_params(params, cfg_.handshake_timeout);
  params.original_dcid = hd.dcid;
  // If the client first wrote to A and our Retry told it to use R, hd.dcid is R and odcid is A: A
  // is announced as the original ID and R as the Retry's. The client checks both against what it
  // saw and gives up the handshake on a mismatch. Without a Retry, hd.dcid itself is the original.
  if (odcid) {
    settings.token = hd.token;
    params.original_dcid = *odcid;
    params.retry_scid = hd.dcid;
    params.retry_scid_present = 1;
  }
  params.stateless_reset_token_present = 1;
  // Comes from the same endpoint function that on_new_cid() uses, so the first ID and the later
  // ones get their tokens in one way.
  ep_->stateless_reset_token(params.stateless_reset_token, {sbytes, sizeof sbytes});
  auto cb = make_callbacks(true);
  int rv = ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params, nullptr, this);
  Result<void> ok = rv == 0 ? Result<void>{} : fail(fmt::format("QUIC: {}", ngtcp2_strerror(rv)));
  if (ok) {
    ep_->register_cid({sbytes, sizeof sbytes}, shared_from_this());
    cids_.emplace_back(reinterpret_cast<char*>(sbytes), sizeof sbytes);
    ok = init_tls(true, ep_->config().alpns);
  }
  if (!ok) {
    fail_start(ok.error());
    return;
  }
  ngtcp2_conn_set_keep_alive_timeout(
      conn_,
      static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(cfg_.keep_alive).count()));
}

void ConnImpl::fail_start(const Error& e) {
  // With conn_ gone, enter_closed() writes no close packet and puts the end of the drain period at
  // the present moment.
  if (conn_) {
    ngtcp2_conn_del(conn_);
    conn_ = nullptr;
  }
  {
    std::lock_guard lock(mx_);
    // Set before enter_closed(), which fills handshake_error_ only when it is empty;
    // wait_established() therefore returns the set-up failure itself.
    handshake_error_ = p2p_error(P2pError::HandshakeFailed, e.full());
  }
  enter_closed({CloseKind::Transport, 1, {}, e.full()}, false, nullptr);
}

void ConnImpl::deliver(RxPacket p) {
  std::lock_guard lock(mx_);
  // A connection whose strand falls behind its packets loses the excess
  // like the network would, instead of queueing without bound.
  if (inbox_.size() >= k_max_inbox) return;
  inbox_.push_back(std::move(p));
}

void ConnImpl::kick() {
  // Only the caller that turns the flag from false to true posts, so many kicks before a drain
  // cost one task. The shared pointer in the task keeps the connection alive until it runs.
  if (!scheduled_.exchange(true)) {
    asio::post(strand_, [self = shared_from_this()] { self->drain(); });
  }
}

void ConnImpl::close(std::uint64_t code, std::string_view reason, CloseKind kind) {
  {
    std::lock_guard lock(mx_);
    // The first close wins. A later call changes nothing, whether the earlier one is still waiting
    // for the strand or the connection has ended for another reason.
    if (close_reason_ || close_wanted_) return;
    close_wanted_.emplace(code, std::string(reason));
    close_wanted_kind_ = kind;
  }
  kick();
}

void ConnImpl::drain() {
  // Cleared before the queues are taken. Work queued after the swap then causes a new drain;
  // clearing the flag at the end would leave such work lying until some other event.
  scheduled_.store(false);
  if (!conn_ && phase() == Phase::Handshake) return;  // not started yet: keep the inbox
  std::vector<RxPacket> inbox;
  std::vector<std::shared_ptr<StreamState>> dirty;
  std::optional<std::pair<std::uint64_t, std::string>> close_wanted;
  CloseKind close_kind;
  {
    std::lock_guard lock(mx_);
    inbox.swap(inbox_);
    dirty.swap(dirty_);
    // Copied, not cleared: close() goes on seeing a pending request and refuses a second one.
    close_wanted = close_wanted_;
    close_kind = close_wanted_kind_;
  }
  if (phase() == Phase::Closed) {
    // The closing period: answer the peer's packets with our close again.
    if (!inbox.empty() && !closing_pkt_.empty() && conn_ && !draining_) {
      ngtcp2_path_storage ps;
      const ngtcp2_path* p = ngtcp2_conn_get_path(conn_);
      ngtcp2_path_storage_init(&ps, p->local.addr, p->local.addrlen, p->remote.addr, p->remote.addrlen, nullptr);
      flush(ps.path, closing_pkt_.data(), closing_pkt_.size(), closing_pkt_.size());
    }
    return;
  }
  if (!conn_) return;
  // A requested close goes ahead of everything else taken in this run: the packets and the changed
  // streams swapped out above are dropped unprocessed.
  if (close_wanted) {
    ngtcp2_connection_close_error cc;
    ngtcp2_connection_close_error_default(&cc);
    ngtcp2_connection_close_error_set_application_error(
        &cc, close_wanted->first, reinterpret_cast<const std::uint8_t*>(close_wanted->second.data()),
        close_wanted->second.size());
    enter_closed({close_kind, close_wanted->first, close_wanted->second, {}}, true, &cc);
    arm_timer();
    return;
  }
  // Reading comes before writing, so acknowledgements and window updates from these packets
  // already count for the single write pass below. A packet that ends the connection stops the
  // loop, and the rest are discarded.
  for (auto& p : inbox) {
    read_packet(p);
    if (phase() == Phase::Closed) break;
  }
  if (phase() != Phase::Closed) {
    if (handshake_done_) maybe_move();
    for (auto& s : dirty) process_stream(s);
    write_packets();
  }
  update_stats();
  arm_timer();
}

void ConnImpl::read_packet(const RxPacket& p) {
  // Path messages travel on the same transports as QUIC packets and are sorted out first; ngtcp2
  // does not see them.
  if (on_path_packet(p)) return;
  auto local = p.via->local_endpoint();
  ngtcp2_path path = make_path(local, p.from);
  ngtcp2_pkt_info pi{};
  int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, p.data.data(), p.data.size(), now_ts());
  // Only a packet that ngtcp2 accepted and that was routed by one of our IDs postpones
  // silence_deadline(). Stray or forged traffic cannot keep a dead connection open.
  if (rv == 0 && p.by_cid) {
    heard_ = clock_.now();
    // A client drops what comes on a path it does not use; a server may
    // just have moved to this one.
    if (p.from == paths_.remote && local == paths_.local) paths_.heard = heard_;
  }
  {
    std::lock_guard lock(mx_);
    // Counts the packet's bytes whatever ngtcp2 made of it.
    stats_.bytes_received += p.data.size();
    // Clearing this also calls off the close that peer_gone_grace() would make at the end of its
    // wait.
    if (rv == 0 && p.via->kind() == PathKind::Relay) stats_.peer_gone = false;  // heard again
  }
  if (rv == 0) return;
  // The peer closed the connection or sent a stateless reset. An application close keeps the
  // peer's code and text in `reason`; a transport close gets a readable description, with the
  // peer's text appended after a colon.
  if (rv == NGTCP2_ERR_DRAINING) {
    CloseReason r;
    if (got_reset_) {
      r.kind = CloseKind::Reset;
    } else {
      ngtcp2_connection_close_error cc;
      ngtcp2_conn_get_connection_close_error(conn_, &cc);
      r.code = cc.error_code;
      if (cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
        r.kind = CloseKind::Application;
        r.reason.assign(reinterpret_cast<const char*>(cc.reason), cc.reasonlen);
      } else {
        r.kind = CloseKind::Transport;
        r.description = transport_description(cc.error_code);
        if (cc.reasonlen > 0) {
          r.description += ": " + std::string(reinterpret_cast<const char*>(cc.reason), cc.reasonlen);
        }
      }
    }
    // Set before enter_closed(), which then keeps the connection IDs for three probe times
    // although there is no close packet to repeat.
    draining_ = true;
    enter_closed(std::move(r), false, nullptr);
    return;
  }
  if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
    draining_ = true;
    enter_closed({CloseKind::Transport, 0, {}, "соединение отброшено"}, false, nullptr);
    return;
  }
  // The other errors are our side's finding, so the peer is told with a close packet, unlike in
  // the cases above.
  fail_conn(rv, "приём");
}

void ConnImpl::fail_conn(int liberr, std::string where) {
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  std::string desc;
  // ngtcp2 reports a TLS failure as one general code, and the detail is in the alert: alert 120
  // becomes close code 0x178. verify_error_ is preferred for the text because it names the actual
  // cause, such as the wrong key.
  if (liberr == NGTCP2_ERR_CRYPTO) {
    std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, alert, nullptr, 0);
    desc = verify_error_ ? verify_error_->full() : fmt::format("ошибка TLS (alert {})", alert);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&cc, liberr, nullptr, 0);
    desc = fmt::format("{}: {}", where, ngtcp2_strerror(liberr));
  }
  ZLOG_DEBUG(k_log, "соединение: ошибка QUIC", log::kv("error", desc), log::kv("conn", id_));
  enter_closed({CloseKind::Transport, cc.error_code, {}, desc}, true, &cc);
}

void ConnImpl::enter_closed(CloseReason r, bool send_close, const ngtcp2_connection_close_error* ccerr) {
  // The first ending stands: later errors neither replace the reason nor send a second close.
  if (phase() == Phase::Closed) return;
  if (send_close && conn_ && ccerr && !ngtcp2_conn_is_in_closing_period(conn_) &&
      !ngtcp2_conn_is_in_draining_period(conn_)) {
    std::vector<std::uint8_t> buf(1500);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(), ccerr, now_ts());
    // On zero or an error closing_pkt_ stays empty, so drain() has nothing to repeat and no
    // closing period is kept for it.
    if (n > 0) {
      buf.resize(static_cast<std::size_t>(n));
      closing_pkt_ = std::move(buf);
      flush(ps.path, closing_pkt_.data(), closing_pkt_.size(), closing_pkt_.size());
    }
  }
  // The waiter in wait_established() needs an error about the handshake, not just a close reason.
  // What our own checks found comes first, then the peer's ALPN alert; the close text serves when
  // nothing more exact fits.
  if (!handshake_done_) {
    Error e = verify_error_ ? *verify_error_
              : r.kind == CloseKind::Transport && r.code == k_alpn_alert_code
                  ? p2p_error(P2pError::AlpnRefused, wanted_alpn_)
              : r.kind == CloseKind::Transport && r.description.find("timeout") != std::string::npos
                  ? p2p_error(P2pError::TimedOut)
                  : p2p_error(P2pError::HandshakeFailed, r.text());
    std::lock_guard lock(mx_);
    if (!handshake_error_) handshake_error_ = std::move(e);
  }
  ZLOG_DEBUG(k_log, "соединение закрыто", log::kv("conn", id_), log::kv("reason", r.text()));
  std::vector<std::shared_ptr<StreamState>> streams;
  {
    std::lock_guard lock(mx_);
    close_reason_ = std::move(r);
  }
  for (auto& [id, s] : streams_) streams.push_back(s);
  Error lost = core::stream_error(core::StreamError::ConnectionLost, close_reason_->text());
  for (auto& s : streams) {
    {
      // `lost` is set under the stream's lock and the waiters are woken after it is released, so a
      // woken reader or writer finds the error in place and the lock free.
      std::lock_guard lock(s->m);
      s->lost = lost;
    }
    s->rx_ready.notify_one();
    s->tx_ready.notify_one();
  }
  {
    // Streams still waiting to be accepted learn it when they are read.
    std::lock_guard lock(mx_);
    for (auto* q : {&accept_bi_, &accept_uni_}) {
      for (auto& s : *q) {
        std::lock_guard sl(s->m);
        s->lost = lost;
      }
    }
  }
  for (auto* n : {&accept_bi_ready_, &accept_uni_ready_, &streams_avail_bidi_, &streams_avail_uni_, &dg_ready_}) {
    n->notify_waiters();
    n->notify_one();
  }
  // For a handshake that ended without completing. on_handshake_completed() does the same on
  // success, and the flag keeps the two from both reporting.
  if (handshake_counted_ && !handshake_done_) {
    handshake_counted_ = false;
    ep_->handshake_done(this);
  }
  // Comes after the close reason and the handshake error are stored, because tasks waiting on the
  // phase read them as soon as they wake.
  set_phase(Phase::Closed);
  // Keep the connection IDs for a while so late packets meet our close
  // instead of a stateless reset.
  auto pto = std::chrono::milliseconds(10);
  if (conn_) {
    ngtcp2_conn_stat cs;
    ngtcp2_conn_get_conn_stat(conn_, &cs);
    // With a smoothed round trip of 40 ms and a variation of 10 ms this is 40 + 4 * 10 + 25 = 105
    // ms, and the IDs are kept for 315 ms. If no close was sent and none received, nothing needs
    // answering and the period is zero.
    auto est = std::chrono::nanoseconds(cs.smoothed_rtt + 4 * cs.rttvar) + std::chrono::milliseconds(25);
    pto = std::max(pto, std::chrono::duration_cast<std::chrono::milliseconds>(est));
  }
  drain_end_ = clock_.now() + (closing_pkt_.empty() && !draining_ ? core::Duration(0) : 3 * pto);
}

void ConnImpl::finalize() {
  // drained_ doubles as the mark that this has run, so a second call does nothing.
  if (drained_->get()) return;
  timer_.shutdown();
  for (auto& c : cids_) ep_->unregister_cid(c);
  cids_.clear();
  streams_.clear();
  sendable_.clear();
  if (conn_) {
    // The ngtcp2 connection goes before the TLS session, because it holds the session as its
    // native handle.
    ngtcp2_conn_del(conn_);
    conn_ = nullptr;
  }
  if (tls_) {
    gnutls_deinit(tls_);
    tls_ = nullptr;
  }
  tasks_.cancel();
  path_watch_->close();
  // Sent after tasks_.cancel(), so wait_drained(), which then awaits those tasks, is not held up
  // by a full grace period. The shared pointer passed below keeps the object alive for the length
  // of that call.
  drained_->send(true);
  ep_->conn_finished(shared_from_this());
}

void ConnImpl::set_phase(Phase p) { phase_->send(static_cast<int>(p)); }

void ConnImpl::update_stats() {
  // finalize() and fail_start() leave conn_ null; the last published figures then stay as they
  // are.
  if (!conn_) return;
  refresh_path();
  ngtcp2_conn_stat cs;
  ngtcp2_conn_get_conn_stat(conn_, &cs);
  std::size_t max_dgram = 0;
  const std::size_t payload = tx_payload_limit();
  if (handshake_done_) {
    if (auto* rp = ngtcp2_conn_get_remote_transport_params(conn_); rp && rp->max_datagram_frame_size > 0) {
      std::size_t dcid = ngtcp2_conn_get_dcid(conn_)->datalen;
      // Short header, packet number, AEAD tag, frame type and length.
      std::size_t overhead = 1 + dcid + 4 + 16 + 1 + 2;
      // With a payload of 1200 and a 16-byte ID the overhead is 1 + 16 + 4 + 16 + 1 + 2 = 40,
      // leaving 1160 bytes. The peer's limit counts the frame's type and length too, so 65535
      // allows 65532, and the smaller 1160 is published. Both subtractions are guarded, as the
      // unsigned values would wrap.
      std::size_t by_path = payload > overhead ? payload - overhead : 0;
      std::size_t by_peer = rp->max_datagram_frame_size > 3 ? rp->max_datagram_frame_size - 3 : 0;
      max_dgram = std::min(by_path, by_peer);
    }
  }
  // A path just moved to has no sample of its own yet (QUIC starts it
  // afresh): its probe's round trip stands in until one comes.
  auto rtt = std::chrono::nanoseconds(cs.smoothed_rtt);
  if (paths_.generation > 0 && cs.first_rtt_sample_ts == UINT64_MAX) {
    for (auto& pr : paths_.probes) {
      if (pr.addr == paths_.remote && pr.rtt.count() > 0) rtt = pr.rtt;
    }
  }
  // Taken only for the copy: the ngtcp2 queries above need the strand, not the lock, and readers
  // get the figures of one update together.
  std::lock_guard lock(mx_);
  stats_.selected = handshake_done_;
  stats_.rtt = rtt;
  stats_.cwnd = cs.cwnd;
  stats_.max_udp_payload = payload;
  max_dgram_ = max_dgram;
}

// Returns 0 to accept and -1 to refuse, with the cause left in verify_error_, which fail_conn()
// and enter_closed() prefer to the bare TLS alert.
int ConnImpl::verify_peer(gnutls_session_t session) {
  std::string why;
  auto k = peer_key(session, &why);
  if (!k) {
    verify_error_ = p2p_error(P2pError::HandshakeFailed, why);
    return -1;
  }
  // Only a client sets expected_key_; on a server the peer's key is just recorded for
  // remote_key(). sodium_memcmp takes the same time wherever the 32 bytes differ, and returns 0
  // when they are equal.
  if (expected_key_ && sodium_memcmp(k->data(), expected_key_->data(), 32) != 0) {
    verify_error_ = p2p_error(P2pError::WrongKey,
                              fmt::format("ожидался {}, предъявлен {}", key_prefix(*expected_key_), key_prefix(*k)));
    return -1;
  }
  remote_key_ = *k;
  return 0;
}

int ConnImpl::on_handshake_completed() {
  alpn_ = selected_alpn(tls_);
  // A client accepts only the protocol it asked for, a server one from its configured list. The
  // callback failure by itself would surface as a general QUIC error; verify_error_ carries the
  // real cause to enter_closed().
  if (!server_ && alpn_ != wanted_alpn_) {
    verify_error_ = p2p_error(P2pError::AlpnRefused, wanted_alpn_);
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  if (server_ &&
      std::find(ep_->config().alpns.begin(), ep_->config().alpns.end(), alpn_) == ep_->config().alpns.end()) {
    verify_error_ = p2p_error(P2pError::AlpnRefused, alpn_);
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  // Set ahead of update_stats(), which works out the datagram limit only once this is true.
  handshake_done_ = true;
  heard_ = clock_.now();
  if (handshake_counted_) {
    handshake_counted_ = false;
    ep_->handshake_done(this);
  }
  // The low bit of a QUIC stream ID names the side that opened it (0 for the client) and the next
  // bit is set for one-way streams. A server's peer therefore starts at 0 and 2, a client's at 1
  // and 3, and IDs of one type are four apart.
  next_remote_bidi_ = server_ ? 0 : 1;
  next_remote_uni_ = server_ ? 2 : 3;
  paths_start();
  update_stats();
  ZLOG_DEBUG(k_log, "соединение установлено", log::kv("conn", id_), log::kv("peer", key_prefix(remote_key_)),
             log::kv("alpn", alpn_), log::kv("server", server_));
  // Last, so that a task woken by it finds the ALPN, the peer's key and the statistics already
  // filled in.
  set_phase(Phase::Established);
  return 0;
}

// ngtcp2 announces the ID and token written here to the peer, so the ID is registered before
// returning: the peer may use it as soon as it hears of it.
int ConnImpl::on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len) {
  randombytes_buf(cid->data, len);
  cid->datalen = len;
  ep_->stateless_reset_token(token, {cid->data, len});
  ep_->register_cid({cid->data, len}, shared_from_this());
  cids_.emplace_back(reinterpret_cast<char*>(cid->data), len);
  return 0;
}

int ConnImpl::on_remove_cid(const ngtcp2_cid* cid) {
  std::string k(reinterpret_cast<const char*>(cid->data), cid->datalen);
  ep_->unregister_cid(k);
  // Taken out of the list too, so finalize() does not unregister the same ID again.
  std::erase(cids_, k);
  return 0;
}

core::Task<Result<void>> ConnImpl::wait_established() {
  auto rx = phase_->subscribe();
  for (;;) {
    int v = rx.get_and_update();
    if (v == static_cast<int>(Phase::Established)) co_return Result<void>{};
    if (v == static_cast<int>(Phase::Closed)) {
      std::lock_guard lock(mx_);
      // The waiter may see Closed without having seen Established. handshake_done_ tells the cases
      // apart: a connection that was up and then ended reports ConnectionClosed, one that never
      // got there reports its handshake error.
      if (handshake_done_ && close_reason_) co_return fail(closed_error());
      co_return fail(handshake_error_ ? *handshake_error_ : p2p_error(P2pError::HandshakeFailed));
    }
    co_await rx.changed();
  }
}

core::Task<void> ConnImpl::wait_closed() {
  auto rx = phase_->subscribe();
  while (rx.get_and_update() != static_cast<int>(Phase::Closed)) co_await rx.changed();
}

core::Task<void> ConnImpl::wait_drained() {
  auto rx = drained_->subscribe();
  while (!rx.get_and_update()) co_await rx.changed();
  co_await tasks_.wait();
}

std::optional<CloseReason> ConnImpl::close_reason() const {
  std::lock_guard lock(mx_);
  return close_reason_;
}

Error ConnImpl::closed_error() const {
  // Callers may hold mx_: read close_reason_ directly.
  return p2p_error(P2pError::ConnectionClosed, close_reason_ ? close_reason_->text() : std::string());
}

namespace {
// The pointer is taken by value and so keeps the connection, and through it the endpoint that
// supplies the clock, alive during the sleep. The flag is read again afterwards because a packet
// heard over the relay in the meantime clears it.
core::Task<void> peer_gone_grace(std::shared_ptr<ConnImpl> c, core::Clock& clock, core::Duration grace) {
  co_await clock.sleep(grace);
  if (c->path_stats().peer_gone) c->close(0, {}, CloseKind::PeerGone);
}
}  // namespace

void ConnImpl::on_peer_gone(const UdpAddr& addr) {
  {
    std::lock_guard lock(mx_);
    // A notice counts only if the relay path to this very address is in use and the connection is
    // still open. Testing and setting the flag under one lock means a repeated notice starts no
    // second wait while the flag stands.
    if (stats_.kind != PathKind::Relay || stats_.remote != addr || stats_.peer_gone || close_reason_) return;
    stats_.peer_gone = true;
  }
  tasks_.spawn(strand_, peer_gone_grace(shared_from_this(), clock_, cfg_.peer_gone_grace));
}

// With an idle limit of 30 s and a probe time of 200 ms the limit stays 30 s; a probe time of 15 s
// would stretch it to 45 s. Needs a live conn_.
core::SteadyTime ConnImpl::silence_deadline() const {
  // Never under three probe times, as QUIC's own limit: a slow path gets
  // its retransmissions' worth.
  const auto pto = std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
  return heard_ + std::max<core::Duration>(cfg_.idle_timeout, 3 * pto);
}

// Reads the published stats_ and not paths_, which belongs to the strand. Once a close reason is
// recorded the answer is false, even for the right address.
bool ConnImpl::reached_at(PathKind kind, const UdpAddr& addr) const {
  std::lock_guard lock(mx_);
  return stats_.kind == kind && stats_.remote == addr && !close_reason_;
}

PathStats ConnImpl::path_stats() const {
  std::lock_guard lock(mx_);
  return stats_;
}

DatagramStats ConnImpl::datagram_stats() const {
  std::lock_guard lock(mx_);
  return dstats_;
}

std::optional<std::size_t> ConnImpl::max_datagram_size() const {
  std::lock_guard lock(mx_);
  // Zero means that no datagram can be sent: the handshake is not done, the peer does not accept
  // them, or the packet has no room left.
  if (max_dgram_ == 0) return std::nullopt;
  return max_dgram_;
}

}  // namespace zavc::p2p::detail

namespace zavc::p2p {

// The text also ends up in the errors given to streams and waiters. An application close with code
// 7 and no reason reads "закрыто той стороной (код 7)"; for a transport close the stored
// description wins, and the bare code is translated only when that is empty.
std::string CloseReason::text() const {
  switch (kind) {
    case CloseKind::Application:
      return reason.empty() ? fmt::format("закрыто той стороной (код {})", code)
                            : fmt::format("закрыто той стороной (код {}: {})", code, reason);
    case CloseKind::TimedOut:
      return "нет связи: время ожидания истекло";
    case CloseKind::Reset:
      return "та сторона сбросила соединение";
    case CloseKind::Transport:
      return description.empty() ? detail::transport_description(code) : description;
    case CloseKind::LocallyClosed:
      return "закрыто этой стороной";
    case CloseKind::PeerGone:
      return "та сторона пропала: relay сообщил, что её нет";
  }
  // Reached only by a value outside the named kinds. With no default branch, compilers can warn
  // when a new kind lacks a case.
  return {};
}

}  // namespace zavc::p2p
