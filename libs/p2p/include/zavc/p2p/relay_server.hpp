// The relay service: nodes log in with their key over TLS (plain TCP on
// loopback) and exchange opaque QUIC packets addressed by key; a sender
// learns when its destination is not or no longer there. The listener takes
// the HTTP upgrade to the relay protocol and hands other requests on; the
// probe port tells a node on its link where its UDP socket is seen from.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p {

namespace relay {
class FrameReader;
}

// Caps of a SourceLimit: per source address (an IPv6 one by its /64, which
// one client may hold whole), per network (/24 for IPv4, /48 for IPv6) and
// for all.
struct SourceCaps {
  std::size_t per_source = 0;
  std::size_t per_network = 0;
  std::size_t total = 0;
  // With `tie` set, all places taken, places go by fair shares: a network
  // gives one up only while it holds more than `floor` and more than its
  // share of the total, and at least `tie` more than the newcomer's
  // network; networks closer than that compare their busiest addresses by
  // the same margin. Of the networks that may, the one whose place is
  // oldest gives it up. Without `tie`, the busiest network holding more
  // than the newcomer's does.
  std::size_t floor = 0;
  std::size_t tie = 0;
  // With `new_networks` set, when those rules give up no place, a newcomer
  // of a network that holds none takes the oldest evictable place of a
  // network holding two or more (of any network when none does): places
  // that have sent nothing useful yet never shut a network out that holds
  // none, however evenly the others share them.
  bool new_networks = false;
};

// How long a connection may take to say what it wants, `full` while at
// most half of the `total` places are held: less as they fill, down to a
// fifth of it when all are held.
core::Duration opening_time(core::Duration full, std::size_t held, std::size_t total);

// Places held by source, against caps: what a few addresses may take of
// something every client needs. When all places are taken, a newcomer gets
// an evictable place of a busier network (the oldest of its busiest source
// there, see SourceCaps); when its own network holds its cap, the oldest of
// that network's busiest source, if that source holds at least two (or
// `tie`) more than the newcomer's: fair shares under pressure rather than
// refusing whoever comes last, and never a place that goes back and forth.
class SourceLimit : public std::enable_shared_from_this<SourceLimit> {
  struct Entry;

 public:
  // One place; given back when it is destroyed or released, or taken away
  // (its holder is told) while it is evictable.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& o) noexcept = default;
    Slot& operator=(Slot&& o) noexcept {
      if (this != &o) {
        release();
        entry_ = std::move(o.entry_);
      }
      return *this;
    }
    ~Slot() { release(); }
    explicit operator bool() const { return entry_ != nullptr; }
    void release();
    // No longer evictable; false when the place was taken away already.
    bool keep();
    // Losing either of the two places gives back the other one too.
    void tie(Slot& other);

   private:
    friend class SourceLimit;
    std::shared_ptr<Entry> entry_;
  };
  using Evict = std::move_only_function<void()>;

  static std::shared_ptr<SourceLimit> make(SourceCaps caps);
  // An empty slot when the source or its network holds its cap already, or
  // when all places are taken and none may be taken away for it. With
  // `on_evict` the place may be taken away for a newcomer; it is then called,
  // outside the lock, to end the holder.
  Slot take(const asio::ip::address& source, Evict on_evict = {});
  std::size_t held() const;

 private:
  explicit SourceLimit(SourceCaps caps) : caps_(caps) {}
  struct Network {
    std::size_t held = 0;
    Entry* oldest = nullptr;  // the evictable places, oldest first
    Entry* newest = nullptr;
  };
  using Sources = std::map<asio::ip::address, std::size_t>;
  using Networks = std::map<asio::ip::address, Network>;
  void give_back(Entry& e);
  bool keep(Entry& e);
  void drop_locked(Entry& e);
  // The place taken away for a newcomer when all are taken: its network,
  // what that holds, and what its source holds.
  Entry* victim_locked(const asio::ip::address& net, std::size_t network_holds, std::size_t source_holds);
  // The oldest evictable place of the network's busiest source.
  static Entry* busiest_locked(const Network& n);
  void index_locked(const asio::ip::address& key, const Network& n, bool add);
  void unlist_locked(Entry& e);

  const SourceCaps caps_;
  mutable std::mutex m_;
  Sources by_source_;
  Networks networks_;
  // Networks with evictable places by (places held, age of the oldest such);
  // those holding two or more also by the age of that place alone.
  std::set<std::tuple<std::size_t, std::uint64_t, asio::ip::address>> busy_;
  std::set<std::pair<std::uint64_t, asio::ip::address>> aged_;
  std::size_t held_ = 0;
  std::uint64_t taken_ = 0;
};

struct RelayServerConfig {
  core::Clock* clock = nullptr;        // the system clock when null
  std::size_t queue_bytes = 1u << 20;  // per client, waiting to be written
  // All clients' queues together. Past it a frame still goes to a client
  // whose queue holds less than queue_floor, so clients that read keep
  // working while others never do.
  std::size_t queues_bytes = 128u << 20;
  std::size_t queue_floor = 64u << 10;
  // Until the login; shorter while the places of links not logged in fill
  // (opening_time).
  core::Duration auth_timeout = std::chrono::seconds(10);
  core::Duration idle_timeout = std::chrono::seconds(60);  // nothing heard
  // Clients that talked with a node this recently hear when it leaves.
  core::Duration gone_window = std::chrono::seconds(60);
  // Places of links, logged in or not, and of links not logged in yet, per
  // source address, per network and in all. A link not logged in yet may
  // lose its places to a newcomer.
  std::size_t max_clients = 10000;
  std::size_t max_per_address = 128;
  std::size_t max_per_network = 512;
  std::size_t max_unauthed = 1024;
  std::size_t max_unauthed_per_address = 64;
  std::size_t max_unauthed_per_network = 256;
  // Probes answered per link and window; a node sends one per socket when
  // its link comes up or its addresses change, and every 25 s.
  std::size_t probe_answers = 8;
  core::Duration probe_window = std::chrono::seconds(10);
};

struct RelayStats {
  std::size_t clients = 0;
  std::size_t links = 0;                 // logged in or not
  std::uint64_t packets = 0, bytes = 0;  // forwarded
  std::uint64_t dropped = 0;             // full queue or blocked
  std::uint64_t gone = 0;                // "peer gone" notices sent
  std::uint64_t refused = 0;             // links over a cap of places
  std::uint64_t probes = 0;              // probes answered on a link
  std::size_t queued = 0;                // bytes in all queues
};

class RelayServer : public std::enable_shared_from_this<RelayServer> {
 public:
  static std::shared_ptr<RelayServer> make(RelayServerConfig config = {});
  ~RelayServer();

  // Serves one client whose upgrade was accepted, until it leaves; `pending`
  // are bytes already read past the request head.
  core::Task<void> serve(std::unique_ptr<ByteStream> stream, std::vector<std::uint8_t> pending);

  // Test switches: forward nothing (packets are dropped) / end every client.
  void set_blocked(bool blocked) { blocked_ = blocked; }
  void close_all();
  bool has_client(const PublicKey& key) const;
  RelayStats stats() const;

  // A UDP datagram that reached a probe port. One that names a logged-in
  // key with that link's cookie is answered on the link, within the link's
  // rate; anything else, nothing.
  void take_probe(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> datagram);
  // Where probes are taken, as links that log in from now on are told.
  void probe_port_opened(const asio::ip::udp::endpoint& at);
  void probe_port_closed(const asio::ip::udp::endpoint& at);

  struct Client;

 private:
  struct Sends;
  struct QueueBudget;
  // Logged-in clients by key, in shards with a lock each: links that forward
  // at the same time on other threads seldom wait for each other.
  struct Shard {
    std::mutex m;
    std::map<PublicKey, std::shared_ptr<Client>> clients;
  };
  static constexpr std::size_t k_shards = 64;
  explicit RelayServer(RelayServerConfig config);
  core::Task<void> run_client(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending);
  core::Task<void> client_loop(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending);
  core::Task<void> read_frames(std::shared_ptr<Client> c, relay::FrameReader& reader,
                               const std::array<std::uint8_t, 32>& nonce, core::SteadyTime& heard,
                               core::Duration& limit);
  void forward(Client& from, Sends& sends);
  void left(const std::shared_ptr<Client>& c);
  Shard& shard_of(const PublicKey& key) const;
  std::shared_ptr<Client> find(const PublicKey& key) const;

  RelayServerConfig cfg_;
  core::Clock* clock_;
  std::atomic<bool> blocked_{false};
  mutable std::array<Shard, k_shards> shards_;
  std::atomic<std::size_t> logged_in_{0};
  mutable std::mutex mx_;                   // all_, probe_at_
  std::vector<std::weak_ptr<Client>> all_;  // logged in or not
  std::vector<asio::ip::udp::endpoint> probe_at_;
  std::shared_ptr<SourceLimit> links_, unauthed_;
  std::shared_ptr<QueueBudget> budget_;
  std::atomic<std::uint64_t> packets_{0}, bytes_{0}, dropped_{0}, gone_{0}, refused_{0}, probes_{0};
};

// The relay's UDP port for probes. Its answers go over the prober's link,
// never by UDP: nothing is sent toward a forged source, nothing amplified.
class RelayProbePort {
 public:
  // Binds `bind` (port 0: any free one) and announces it to the server's links.
  static Result<std::unique_ptr<RelayProbePort>> start(core::Executor ex, asio::ip::udp::endpoint bind,
                                                       std::shared_ptr<RelayServer> server);
  ~RelayProbePort();
  asio::ip::udp::endpoint local_endpoint() const;
  void stop();

  struct State;

 private:
  explicit RelayProbePort(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// A request that is not a relay upgrade: the stream and every byte read so
// far (the request head and what followed it).
using HttpFallback = std::function<core::Task<void>(std::unique_ptr<ByteStream>, std::vector<std::uint8_t>)>;

struct RelayListenerConfig {
  asio::ip::tcp::endpoint bind{asio::ip::make_address("127.0.0.1"), 0};
  // Without a certificate the listener speaks plain TCP, on loopback only.
  std::optional<TlsCertificate> tls;
  HttpFallback fallback;  // none: such requests get 404
  // From accept to the end of the request head, TLS handshake included;
  // shorter while the places fill (opening_time).
  core::Duration head_timeout = std::chrono::seconds(10);
  // Connections not past their head yet, per source, per network and in
  // all; one over the caps is closed at once. An idle one costs little (its
  // socket), so there may be many.
  std::size_t max_opening_per_source = 64;
  std::size_t max_opening_per_network = 256;
  std::size_t max_opening = 4096;
  // Fair shares of those places when all are taken (SourceCaps).
  std::size_t opening_floor = 0;
  std::size_t opening_tie = 0;
  bool opening_new_networks = true;
  core::Clock* clock = nullptr;
};

class RelayListener {
 public:
  static Result<std::unique_ptr<RelayListener>> start(core::Executor ex, RelayListenerConfig config,
                                                      std::shared_ptr<RelayServer> server);
  ~RelayListener();
  asio::ip::tcp::endpoint local_endpoint() const;
  // Connections not past their head yet.
  std::size_t opening() const;
  // "https://127.0.0.1:PORT" ("http://" without TLS): the relay URL.
  std::string url() const;
  void stop();

  struct State;

 private:
  explicit RelayListener(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace zavc::p2p
