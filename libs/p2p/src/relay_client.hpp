// The relay path of an endpoint: one link to the home relay, kept up with
// reconnects, carrying QUIC packets addressed by key. Peers appear to the
// endpoint under synthetic socket addresses (100::/64, a discard-only
// prefix) that this path maps to and from their keys.
#pragma once

#include <asio/ip/tcp.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "relay_path.hpp"
#include "relay_proto.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/relay.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p::detail {

struct RelayTarget {
  std::string host;
  std::uint16_t port = 443;
  bool tls = true;
};
// "https://host[:port][/...]" or "http://host[:port]" (loopback only).
Result<RelayTarget> parse_relay_url(const std::string& url);

class RelayClient final : public RelayPath, public std::enable_shared_from_this<RelayClient> {
 public:
  static Result<std::shared_ptr<RelayClient>> make(core::Executor strand, SecretKey secret, std::string url,
                                                   RelayOptions options, core::Clock& clock,
                                                   std::shared_ptr<PathSwitches> switches);
  ~RelayClient() override;

  asio::ip::udp::endpoint local_endpoint() const override;
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) override;
  void start(Receiver receiver) override;
  void stop() override;
  // Run-time shutdown: stops without waking anyone (the waiters' services
  // may be gone already).
  void drop() override;
  void watch_events(EventReceiver fn) override;
  // Resumes once the link task has ended (after stop()).
  core::Task<void> wait_ended() override { return tasks_.wait(); }

  // The synthetic address of a peer on this path (made on first use).
  asio::ip::udp::endpoint addr_for(const PublicKey& key) override;
  // Anyone on the relay can send from fresh keys: the table of addresses
  // drops keys silent this long once it is large, and past its limit
  // packets from keys new to it are dropped.
  static constexpr std::size_t k_prune_at = 1024;
  static constexpr std::size_t k_max_peers = 16384;
  static constexpr core::Duration k_peer_idle = std::chrono::minutes(10);
  // After stop() a link that is up keeps writing until nothing came for
  // k_goodbye_quiet, and for k_goodbye_limit at most.
  static constexpr core::Duration k_goodbye_quiet = std::chrono::milliseconds(100);
  static constexpr core::Duration k_goodbye_limit = std::chrono::seconds(1);
  std::optional<PublicKey> key_for(const asio::ip::udp::endpoint& addr) const;
  std::shared_ptr<core::Watch<RelayView>> view() const override { return view_; }
  std::shared_ptr<core::Watch<ProbeService>> probe_service() const override { return probes_; }
  void watch_seen(SeenReceiver fn) override;
  bool online() const;

  struct Link;

 private:
  RelayClient(core::Executor strand, SecretKey secret, std::string url, RelayTarget target, RelayOptions options,
              core::Clock& clock, std::shared_ptr<PathSwitches> switches);
  static core::Task<void> run(std::shared_ptr<RelayClient> self);
  core::Task<Result<void>> session();
  core::Task<std::string> wait_stopped();
  core::Task<Result<std::unique_ptr<ByteStream>>> open_link();
  void set_state(RelayState s, std::string error = {});
  void on_peer_gone(const PublicKey& who);
  // The relay's probe addresses, an unspecified one taken as the address
  // the link reached.
  void on_probe_at(const relay::ProbeAtFrame& f);
  // Hands every whole frame the reader holds to the endpoint, the packets
  // as one batch; `took` tells whether there was any. An error when the
  // link must end.
  Result<void> on_frames(relay::FrameReader& reader, bool* took);

  core::Executor strand_;
  SecretKey secret_;
  std::string url_;
  RelayTarget target_;
  RelayOptions opts_;
  core::Clock& clock_;
  std::shared_ptr<PathSwitches> switches_;
  std::shared_ptr<core::Watch<RelayView>> view_;
  Receiver receiver_;     // strand-only
  EventReceiver events_;  // strand-only
  SeenReceiver seen_;     // strand-only
  std::shared_ptr<core::Watch<ProbeService>> probes_ = core::make_watch(ProbeService{});
  asio::ip::address link_to_;  // where the link in use goes; strand-only

  // The synthetic address of a key; nullopt when the table is full and the
  // key is new to it. mx_ held.
  std::optional<asio::ip::udp::endpoint> addr_locked(const PublicKey& key, bool incoming);

  mutable std::mutex mx_;
  struct Peer {
    asio::ip::udp::endpoint addr;
    core::SteadyTime used;  // last packet from it, or the last connect to it
  };
  std::map<PublicKey, Peer> addrs_;
  std::map<asio::ip::udp::endpoint, PublicKey> keys_;
  core::SteadyTime pruned_{};
  std::uint64_t next_addr_ = 1;
  // Whole frames for the relay, back to back: the writer takes them all in
  // one write. Its size is what the queue limit counts.
  std::vector<std::uint8_t> out_;
  std::vector<RxDatagram> batch_;  // the reader's, reused
  bool stopped_ = false;
  bool linked_ = false;    // logged in to the relay
  bool flushing_ = false;  // stopped while linked: what is queued still goes out
  core::Notify wake_;      // the writer: frames queued
  std::shared_ptr<core::Watch<bool>> stopping_ = core::make_watch(false);
  core::TaskGroup tasks_;  // the link task; it ends by itself once stopped
};

}  // namespace zavc::p2p::detail
