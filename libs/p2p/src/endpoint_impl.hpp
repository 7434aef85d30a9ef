// Internal state of an endpoint: its packet paths, the connection-ID table
// that routes received packets, the accept queue and the limits.
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <gnutls/gnutls.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "addr_watch.hpp"
#include "conn.hpp"
#include "relay_client.hpp"
#include "tls.hpp"

namespace zavc::p2p::detail {

class EndpointImpl : public std::enable_shared_from_this<EndpointImpl> {
 public:
  // `ex`: the endpoint's strand, where its paths deliver packets. `conns`:
  // where each connection gets a strand of its own; a strand there is
  // shared by every connection.
  EndpointImpl(core::Executor ex, core::Executor conns, EndpointConfig cfg, std::shared_ptr<TlsIdentity> tls);
  ~EndpointImpl();

  Result<void> add_paths(std::vector<std::shared_ptr<Transport>> paths);
  void start();

  const EndpointConfig& config() const { return cfg_; }
  core::Clock& clock() const { return *clock_; }
  const core::Executor& executor() const { return ex_; }
  // The strand a new connection over `via` runs on: on the loop of that
  // socket when it has one.
  core::Executor connection_strand(const Transport* via) const;
  // The sockets that receive on loops of their own, and those loops; set
  // before start().
  void set_loops(std::vector<std::pair<const Transport*, core::Executor>> loops) { loops_ = std::move(loops); }
  TlsIdentity& tls() { return *tls_; }
  const PublicKey& key() const { return tls_->public_key(); }
  // Our half of the keys that seal path messages.
  const std::array<std::uint8_t, 32>& curve_secret() const { return curve_secret_; }
  std::vector<std::shared_ptr<Transport>> paths() const;
  std::shared_ptr<Transport> path_for(const UdpAddr& remote) const;
  std::shared_ptr<Transport> path_by_local(const sockaddr* local) const;

  // Connection IDs (any thread).
  void register_cid(std::span<const std::uint8_t> cid, const std::shared_ptr<ConnImpl>& c);
  void unregister_cid(const std::string& cid);
  void stateless_reset_token(std::uint8_t* token, std::span<const std::uint8_t> cid) const;
  void conn_finished(const std::shared_ptr<ConnImpl>& c);
  // An incoming handshake ended (done or failed); frees its slot.
  void handshake_done(const ConnImpl* c);

  core::Task<Result<Connection>> connect(EndpointAddr peer, std::string alpn, core::Duration timeout,
                                         ConnectPolicy policy);
  void set_relay(std::shared_ptr<RelayPath> r) { relay_ = std::move(r); }
  const std::shared_ptr<RelayPath>& relay() const { return relay_; }
  RelayView relay_view() const { return relay_ ? relay_->view()->get() : RelayView{}; }
  core::Watch<RelayView>::Receiver watch_relay() const {
    return relay_ ? relay_->view()->subscribe() : no_relay_->subscribe();
  }
  core::Task<bool> wait_relay_online(core::Duration timeout);
  core::Task<std::optional<Incoming>> accept();
  void close(std::uint64_t code, std::string_view reason);
  core::Task<void> close_and_wait(std::uint64_t code, std::string reason);
  bool closed() const { return closed_.load(); }

  std::vector<UdpAddr> local_addresses() const;
  std::shared_ptr<core::Watch<std::vector<UdpAddr>>> addr_watch() const { return addrs_; }
  void refresh_addresses();
  // Where the home relay saw our sockets' probes come from (endpoint_reflex.cpp).
  std::vector<UdpAddr> outside_addresses() const { return outside_->get(); }
  // What peers are told: the local addresses and the outside ones, each once.
  std::vector<UdpAddr> advertised_addresses() const;
  // The runtime is going away: drop every connection without ceremony.
  void drop_all();

 private:
  // Runs on the strand of the path that received the batch; with several
  // sockets, on several threads at once.
  void on_datagrams(const std::shared_ptr<Transport>& via, std::span<const RxDatagram> batch);
  std::shared_ptr<ConnImpl> find_cid(std::span<const std::uint8_t> cid) const;
  std::shared_ptr<ConnImpl> handle_unknown(Transport& t, const RxDatagram& d, const ngtcp2_version_cid& vc);
  // A short-header packet for no known connection ID.
  void on_unknown_short(const std::shared_ptr<Transport>& via, const RxDatagram& d, std::span<const std::uint8_t> dcid,
                        std::vector<std::shared_ptr<ConnImpl>>& touched);
  void send_stateless_reset(Transport& t, const RxDatagram& d, std::span<const std::uint8_t> dcid);
  void send_retry(Transport& t, const RxDatagram& d, const ngtcp2_pkt_hd& hd);
  // Makes room for a new handshake from `source`; false: refuse it.
  bool take_handshake_slot(const std::string& source, bool validated);
  void on_path_event(Transport& t, const PathEvent& e);
  // Probes to the relay's UDP port (endpoint_reflex.cpp).
  void start_reflex();
  static core::Task<void> reflex_loop(std::weak_ptr<EndpointImpl> w, core::Clock& clock,
                                      core::Watch<ProbeService>::Receiver service,
                                      core::Watch<std::vector<UdpAddr>>::Receiver local);
  // What the relay saw goes when its link goes, or when the local addresses
  // change (another network, maybe).
  void reflex_forget();
  // One probe from each socket family to where the relay takes them.
  void reflex_probe(const ProbeService& service);
  void on_seen(const relay::ProbeToken& token, const UdpAddr& from);
  core::Task<Result<Connection>> dial_one(std::shared_ptr<Transport> t, UdpAddr to, PublicKey key, std::string alpn,
                                          core::Duration timeout, DialHints hints);

  core::Executor ex_;
  core::Executor conns_;
  std::vector<std::pair<const Transport*, core::Executor>> loops_;
  EndpointConfig cfg_;
  core::Clock* clock_;
  std::shared_ptr<TlsIdentity> tls_;
  std::array<std::uint8_t, 32> reset_secret_{};
  std::array<std::uint8_t, 32> curve_secret_{};

  // Looks connection IDs up by string_view, without a copy per packet.
  struct CidHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  mutable std::mutex mx_;
  std::vector<std::shared_ptr<Transport>> paths_;
  // Every receive loop reads it, for each packet; a connection changes it
  // a few times in its life. Taken after mx_ where both are held.
  mutable std::shared_mutex cids_mx_;
  std::unordered_map<std::string, std::weak_ptr<ConnImpl>, CidHash, std::equal_to<>> cids_;
  std::set<std::shared_ptr<ConnImpl>> live_;
  // Incoming handshakes still running, oldest first.
  struct Pending {
    std::weak_ptr<ConnImpl> conn;
    const ConnImpl* key;
    std::string source;
    bool validated;
  };
  std::deque<Pending> pending_;
  std::array<std::uint8_t, 32> token_secret_{};
  std::atomic<bool> closed_{false};
  core::MpscQueue<std::shared_ptr<ConnImpl>> incoming_;
  std::shared_ptr<core::Watch<std::vector<UdpAddr>>> addrs_;
  std::shared_ptr<RelayPath> relay_;
  std::shared_ptr<core::Watch<RelayView>> no_relay_ = core::make_watch(RelayView{});
  std::unique_ptr<AddrWatch> watch_;
  // Probes out and what their answers said; under reflex_mx_.
  struct ProbeOut {
    relay::ProbeToken token;
    bool v4;
    core::SteadyTime sent;
  };
  std::mutex reflex_mx_;
  std::vector<ProbeOut> probes_out_;
  std::optional<UdpAddr> outside_v4_, outside_v6_;
  std::shared_ptr<core::Watch<std::vector<UdpAddr>>> outside_ = core::make_watch(std::vector<UdpAddr>{});
  core::TaskGroup reflex_;
  std::int64_t last_reset_ms_ = 0;
  int resets_in_window_ = 0;
};

struct EndpointHandle {
  explicit EndpointHandle(std::shared_ptr<EndpointImpl> e) : impl(std::move(e)) {}
  ~EndpointHandle() { impl->close(0, {}); }
  std::shared_ptr<EndpointImpl> impl;
};

}  // namespace zavc::p2p::detail
