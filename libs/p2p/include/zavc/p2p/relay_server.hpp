// The relay service: nodes log in with their key over TLS (plain TCP on
// loopback) and exchange opaque QUIC packets addressed by key; a sender
// learns when its destination is not or no longer there. The listener takes
// the HTTP upgrade to the relay protocol and hands other requests on.
#pragma once

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p {

namespace relay {
class FrameReader;
}

// Places held by source address, with a cap per source and one for all:
// what one address may take of something every client needs. An IPv6
// source counts by its /64, which one client may hold whole.
class SourceLimit : public std::enable_shared_from_this<SourceLimit> {
 public:
  // One place; given back when it is destroyed or released.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& o) noexcept = default;
    Slot& operator=(Slot&& o) noexcept {
      if (this != &o) {
        release();
        owner_ = std::move(o.owner_);
        source_ = o.source_;
      }
      return *this;
    }
    ~Slot() { release(); }
    explicit operator bool() const { return owner_ != nullptr; }
    void release();

   private:
    friend class SourceLimit;
    std::shared_ptr<SourceLimit> owner_;
    asio::ip::address source_;
  };

  static std::shared_ptr<SourceLimit> make(std::size_t per_source, std::size_t total);
  // An empty slot when the source or everyone holds its cap already.
  Slot take(const asio::ip::address& source);
  std::size_t held() const;

 private:
  SourceLimit(std::size_t per_source, std::size_t total) : per_source_(per_source), total_(total) {}
  void give_back(const asio::ip::address& source);

  const std::size_t per_source_, total_;
  mutable std::mutex m_;
  std::map<asio::ip::address, std::size_t> by_source_;
  std::size_t held_ = 0;
};

struct RelayServerConfig {
  core::Clock* clock = nullptr;        // the system clock when null
  std::size_t queue_bytes = 1u << 20;  // per client, waiting to be written
  // All clients' queues together. Past it a frame still goes to a client
  // whose queue holds less than queue_floor, so clients that read keep
  // working while others never do.
  std::size_t queues_bytes = 128u << 20;
  std::size_t queue_floor = 64u << 10;
  core::Duration auth_timeout = std::chrono::seconds(10);
  core::Duration idle_timeout = std::chrono::seconds(60);  // nothing heard
  // Clients that talked with a node this recently hear when it leaves.
  core::Duration gone_window = std::chrono::seconds(60);
  std::size_t max_clients = 10000;    // links, logged in or not
  std::size_t max_per_address = 128;  // links from one source address
  std::size_t max_unauthed = 1024;    // links not logged in yet
  std::size_t max_unauthed_per_address = 64;
};

struct RelayStats {
  std::size_t clients = 0;
  std::uint64_t packets = 0, bytes = 0;  // forwarded
  std::uint64_t dropped = 0;             // full queue or blocked
  std::uint64_t gone = 0;                // "peer gone" notices sent
  std::uint64_t refused = 0;             // links over a cap of places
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

  struct Client;

 private:
  struct Sends;
  struct QueueBudget;
  explicit RelayServer(RelayServerConfig config);
  core::Task<void> run_client(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending);
  core::Task<void> client_loop(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending);
  core::Task<void> read_frames(std::shared_ptr<Client> c, relay::FrameReader& reader,
                               const std::array<std::uint8_t, 32>& nonce, core::SteadyTime& heard,
                               core::Duration& limit);
  void forward(Client& from, Sends& sends);
  void left(const std::shared_ptr<Client>& c);

  RelayServerConfig cfg_;
  core::Clock* clock_;
  std::atomic<bool> blocked_{false};
  mutable std::mutex mx_;
  std::map<PublicKey, std::shared_ptr<Client>> clients_;
  std::vector<std::weak_ptr<Client>> all_;  // logged in or not
  std::shared_ptr<SourceLimit> links_, unauthed_;
  std::shared_ptr<QueueBudget> budget_;
  RelayStats stats_;
};

// A request that is not a relay upgrade: the stream and every byte read so
// far (the request head and what followed it).
using HttpFallback = std::function<core::Task<void>(std::unique_ptr<ByteStream>, std::vector<std::uint8_t>)>;

struct RelayListenerConfig {
  asio::ip::tcp::endpoint bind{asio::ip::make_address("127.0.0.1"), 0};
  // Without a certificate the listener speaks plain TCP, on loopback only.
  std::optional<TlsCertificate> tls;
  HttpFallback fallback;  // none: such requests get 404
  // From accept to the end of the request head, TLS handshake included.
  core::Duration head_timeout = std::chrono::seconds(10);
  // Connections not past their head yet, per source and in all; a
  // connection over either is closed at once.
  std::size_t max_opening_per_source = 64;
  std::size_t max_opening = 512;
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
