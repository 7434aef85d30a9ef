// Internal state of one QUIC connection. The ngtcp2 connection and its TLS
// session are touched only on the connection's strand; application calls
// reach it through small locked queues and a kick that schedules a drain.
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <gnutls/gnutls.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "conn_paths.hpp"
#include "conn_timer.hpp"

namespace zavc::p2p::detail {

class EndpointImpl;
class ConnImpl;

inline constexpr std::size_t k_cid_len = 16;
std::string transport_description(std::uint64_t code);

// An ngtcp2 path over the two addresses, which must outlive it.
inline ngtcp2_path make_path(const UdpAddr& local, const UdpAddr& remote) {
  ngtcp2_path p{};
  p.local.addr = const_cast<sockaddr*>(local.data());
  p.local.addrlen = static_cast<ngtcp2_socklen>(local.size());
  p.remote.addr = const_cast<sockaddr*>(remote.data());
  p.remote.addrlen = static_cast<ngtcp2_socklen>(remote.size());
  return p;
}

inline UdpAddr to_udp(const ngtcp2_addr& a) {
  UdpAddr r;
  if (a.addrlen == 0 || a.addrlen > sizeof(sockaddr_in6)) return r;
  std::memcpy(r.data(), a.addr, a.addrlen);
  r.resize(a.addrlen);
  return r;
}

struct StreamState {
  explicit StreamState(std::int64_t id) : id(id) {}
  const std::int64_t id;
  std::weak_ptr<ConnImpl> conn;

  std::mutex m;
  // Receiving side.
  std::deque<std::vector<std::uint8_t>> rx;
  std::size_t rx_pos = 0;  // read position in rx.front()
  bool rx_fin = false;     // the peer finished; everything is in rx
  std::optional<std::uint64_t> rx_reset;
  bool rx_stopped = false;      // we stopped reading
  bool rx_done = false;         // the reader saw the end or the reset
  std::uint64_t rx_credit = 0;  // consumed, not yet returned to flow control
  core::Notify rx_ready;
  // Sending side. Written bytes live in tx until the peer acknowledges them:
  // ngtcp2 keeps pointers into them for retransmission.
  std::deque<std::vector<std::uint8_t>> tx;
  std::uint64_t tx_base = 0;  // stream offset of tx.front()[0]
  // The chunk holding tx_sent (or one before it) and its stream offset, so
  // a packet does not walk the whole unacknowledged buffer.
  std::size_t tx_cur = 0;
  std::uint64_t tx_cur_base = 0;
  std::uint64_t tx_end = 0;
  std::uint64_t tx_sent = 0;
  std::uint64_t tx_acked = 0;
  bool fin_wanted = false;
  bool fin_sent = false;
  bool fin_acked = false;
  std::optional<std::uint64_t> reset_wanted;  // we reset our side
  std::optional<std::uint64_t> stop_wanted;   // we stop the peer's side
  std::optional<std::uint64_t> peer_stop;     // the peer stopped our side
  bool send_shut = false;                     // ngtcp2 takes no more data
  std::optional<Error> lost;                  // the connection is gone
  bool stop_sent = false;
  bool reset_sent = false;
  bool in_sendable = false;  // strand-only
  bool credited = false;     // strand-only: MAX_STREAMS credit returned
  bool ngtcp2_open = false;  // ngtcp2 knows the stream
  bool closed = false;       // ngtcp2 closed the stream
  bool queued = false;       // waiting in the connection's dirty list
  core::Notify tx_ready;
};

// What the application holds; when the last one goes the connection closes.
struct ConnHandle {
  explicit ConnHandle(std::shared_ptr<ConnImpl> c) : impl(std::move(c)) {}
  ~ConnHandle();
  std::shared_ptr<ConnImpl> impl;
};

struct RxPacket {
  std::vector<std::uint8_t> data;
  UdpAddr from;
  std::shared_ptr<Transport> via;
  // Routed by one of our connection IDs, which only the peer (and what is
  // on the path) knows; false for a possible stateless reset, which anyone
  // can send and which therefore never counts as the peer being heard.
  bool by_cid = true;
};

enum class Phase { Handshake = 0, Established = 1, Closed = 2 };

class ConnImpl : public std::enable_shared_from_this<ConnImpl> {
 public:
  ConnImpl(std::shared_ptr<EndpointImpl> ep, bool server, std::shared_ptr<Transport> path, UdpAddr remote);
  ~ConnImpl();
  ConnImpl(const ConnImpl&) = delete;
  ConnImpl& operator=(const ConnImpl&) = delete;

  // Set-up, run on the strand before any packet.
  void start_client(PublicKey expected, std::string alpn, core::Duration handshake_timeout,
                    std::vector<std::uint8_t> dcid, DialHints hints = {});
  // `odcid`: the client's first destination ID when it came back with our
  // Retry token (hd.dcid is then the ID our Retry chose).
  void start_server(ngtcp2_pkt_hd hd, std::optional<ngtcp2_cid> odcid = std::nullopt);

  // Any thread.
  // Queues a received packet; the endpoint kicks after its batch.
  void deliver(RxPacket p);
  void kick();
  // Runs the read-write-timer step now; only on the strand.
  void drain();
  void close(std::uint64_t code, std::string_view reason, CloseKind kind = CloseKind::LocallyClosed);
  core::Task<Result<void>> wait_established();
  core::Task<void> wait_closed();
  core::Task<void> wait_drained();

  // Streams and datagrams (any thread).
  core::Task<Result<std::shared_ptr<StreamState>>> open_stream(bool bidi);
  core::Task<Result<std::shared_ptr<StreamState>>> accept_stream(bool bidi);
  void stream_changed(const std::shared_ptr<StreamState>& s);
  Result<void> send_datagram(std::span<const std::uint8_t> data);
  core::Task<Result<std::vector<std::uint8_t>>> read_datagram();

  // The relay said the peer at `addr` left; any thread.
  void on_peer_gone(const UdpAddr& addr);
  // The peer is at `addr` on a path of this kind now; any thread.
  bool reached_at(PathKind kind, const UdpAddr& addr) const;

  // Snapshots (any thread).
  std::optional<CloseReason> close_reason() const;
  Error closed_error() const;
  PathStats path_stats() const;
  core::Watch<PathKind>::Receiver watch_path() const { return path_watch_->subscribe(); }
  DatagramStats datagram_stats() const;
  std::optional<std::size_t> max_datagram_size() const;
  const PublicKey& remote_key() const { return remote_key_; }
  const std::string& alpn() const { return alpn_; }
  std::uint64_t id() const { return id_; }
  bool is_server() const { return server_; }
  UdpAddr initial_remote() const { return remote0_; }
  Phase phase() const { return static_cast<Phase>(phase_->get()); }
  const core::Executor& strand() const { return strand_; }
  EndpointImpl& endpoint() { return *ep_; }

  // Called from the C trampolines (strand).
  int on_recv_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data, std::size_t len);
  int on_acked_stream_data(std::int64_t id, std::uint64_t offset, std::uint64_t len);
  int on_stream_open(std::int64_t id);
  int on_stream_close(std::uint32_t flags, std::int64_t id, std::uint64_t code);
  int on_stream_reset(std::int64_t id, std::uint64_t code);
  int on_stream_stop_sending(std::int64_t id, std::uint64_t code);
  int on_extend_max_stream_data(std::int64_t id);
  int on_extend_max_streams(bool bidi);
  int on_handshake_completed();
  int on_recv_datagram(const std::uint8_t* data, std::size_t len);
  int on_datagram_acked(bool lost);
  int on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len);
  int on_remove_cid(const ngtcp2_cid* cid);
  int on_path_validation(const ngtcp2_path* path, ngtcp2_path_validation_result res);
  void on_stateless_reset() { got_reset_ = true; }
  int verify_peer(gnutls_session_t session);

  ngtcp2_conn* raw() { return conn_; }
  ngtcp2_crypto_conn_ref conn_ref_{};

 private:
  void read_packet(const RxPacket& p);
  void process_dirty();
  void process_stream(const std::shared_ptr<StreamState>& s);
  void write_packets();
  // Writes stream data of one stream into a packet; returns the ngtcp2 result.
  ngtcp2_ssize write_stream_packet(ngtcp2_path* path, std::uint8_t* dest, std::size_t destlen, std::int64_t sid,
                                   bool* progress);
  void flush(const ngtcp2_path& path, const std::uint8_t* data, std::size_t len, std::size_t segment);
  void arm_timer();
  void on_timer();
  void fail_conn(int liberr, std::string where);
  void fail_start(const Error& e);
  void enter_closed(CloseReason r, bool send_close, const ngtcp2_connection_close_error* ccerr);
  void finalize();
  void update_stats();
  std::shared_ptr<StreamState> stream_for(std::int64_t id);
  void credit_stream(StreamState& s);
  std::shared_ptr<StreamState> make_stream(std::int64_t id);
  void set_phase(Phase p);
  ngtcp2_tstamp now_ts() const;
  Result<void> init_tls(bool server, const std::vector<std::string>& alpns);
  void fill_settings(ngtcp2_settings& s, core::Duration handshake_timeout);
  void fill_params(ngtcp2_transport_params& p, core::Duration handshake_timeout);
  // When the peer counts as gone unless it is heard again.
  core::SteadyTime silence_deadline() const;

  // Paths (conn_paths.cpp).
  void paths_start();
  // Takes in a change of the path in use: stats, log line, watch.
  void refresh_path();
  // A path message: true when it was one (handled or dropped).
  bool on_path_packet(const RxPacket& p);
  void on_path_msg(const pathmsg::Msg& m, const RxPacket& p);
  // Probe rounds and the fall-back to the relay, when due.
  void paths_tick();
  std::optional<core::SteadyTime> paths_deadline() const;
  void send_path_msg(Transport& t, const UdpAddr& to, const pathmsg::Msg& m);
  void probe_round();
  void ping(DirectProbe& p);
  // `learned`: from a ping's source rather than the peer's word.
  DirectProbe* add_probe(const UdpAddr& addr, bool learned, bool* fresh);
  // The probe to move to: the first that answered lately, if any.
  DirectProbe* move_target();
  // Starts validating a direct path that answered (the dialling side).
  void maybe_move();
  void fall_back();
  core::Duration direct_quiet_limit() const;
  const pathmsg::BoxKey* box();
  // Largest packet for the path in use: a connection sized for the relay
  // keeps to the direct paths' size on them.
  std::size_t tx_payload_limit() const;

  std::shared_ptr<EndpointImpl> ep_;
  const bool server_;
  const std::uint64_t id_;
  core::Executor strand_;
  std::shared_ptr<Transport> path0_;
  UdpAddr remote0_;
  core::Clock& clock_;
  const TransportConfig cfg_;
  ConnTimer timer_;

  // Strand-only.
  ngtcp2_conn* conn_ = nullptr;
  // The last write stopped at its batch limit with packets still to send:
  // its pacing time is what sends them.
  bool tx_more_ = false;
  // An expiry still due after the timer handled it (see arm_timer).
  std::optional<ngtcp2_tstamp> stuck_expiry_;
  gnutls_session_t tls_ = nullptr;
  std::vector<std::uint8_t> txbuf_;
  std::unordered_map<std::int64_t, std::shared_ptr<StreamState>> streams_;
  std::deque<std::int64_t> sendable_;
  std::int64_t next_remote_bidi_ = -1, next_remote_uni_ = -1;  // next ID to create on the peer's side
  std::vector<std::string> cids_;                              // registered at the endpoint
  std::vector<std::uint8_t> closing_pkt_;
  bool draining_ = false;
  bool got_reset_ = false;
  bool handshake_counted_ = false;
  std::optional<Error> verify_error_;
  std::optional<std::vector<std::uint8_t>> cur_dg_;
  std::uint64_t next_dg_id_ = 0;
  std::optional<PublicKey> expected_key_;
  std::string wanted_alpn_;
  std::optional<core::SteadyTime> drain_end_;
  ConnPaths paths_;
  bool relay_sized_ = false;  // packets larger than a direct path takes

  // Shared with other threads.
  mutable std::mutex mx_;
  std::vector<RxPacket> inbox_;
  std::vector<std::shared_ptr<StreamState>> dirty_;
  std::deque<std::vector<std::uint8_t>> dg_tx_;
  std::deque<std::vector<std::uint8_t>> dg_rx_;
  std::deque<std::shared_ptr<StreamState>> accept_bi_, accept_uni_;
  std::optional<CloseReason> close_reason_;
  std::optional<Error> handshake_error_;
  std::optional<std::pair<std::uint64_t, std::string>> close_wanted_;
  CloseKind close_wanted_kind_ = CloseKind::LocallyClosed;
  PathStats stats_;
  DatagramStats dstats_;
  std::size_t max_dgram_ = 0;
  std::atomic<bool> scheduled_{false};
  core::Notify accept_bi_ready_, accept_uni_ready_, streams_avail_bidi_, streams_avail_uni_, dg_ready_;
  std::shared_ptr<core::Watch<int>> phase_;
  std::shared_ptr<core::Watch<bool>> drained_;
  std::shared_ptr<core::Watch<PathKind>> path_watch_;
  // Tasks working for this connection (the wait after a "peer gone"):
  // cancelled when it is finished, awaited by wait_drained.
  core::TaskGroup tasks_;

  // Fixed once established.
  PublicKey remote_key_{};
  std::string alpn_;
  bool handshake_done_ = false;
  // When the peer was last heard (strand-only): a connection silent for the
  // idle limit ends.
  core::SteadyTime heard_{};
};

}  // namespace zavc::p2p::detail
