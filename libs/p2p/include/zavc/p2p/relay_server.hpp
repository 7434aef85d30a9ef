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

struct RelayServerConfig {
  core::Clock* clock = nullptr;        // the system clock when null
  std::size_t queue_bytes = 1u << 20;  // per client, waiting to be written
  core::Duration auth_timeout = std::chrono::seconds(10);
  core::Duration idle_timeout = std::chrono::seconds(60);  // nothing heard
  // Clients that talked with a node this recently hear when it leaves.
  core::Duration gone_window = std::chrono::seconds(60);
  std::size_t max_clients = 10000;
};

struct RelayStats {
  std::size_t clients = 0;
  std::uint64_t packets = 0, bytes = 0;  // forwarded
  std::uint64_t dropped = 0;             // full queue or blocked
  std::uint64_t gone = 0;                // "peer gone" notices sent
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
  core::Duration head_timeout = std::chrono::seconds(10);
  core::Clock* clock = nullptr;
};

class RelayListener {
 public:
  static Result<std::unique_ptr<RelayListener>> start(core::Executor ex, RelayListenerConfig config,
                                                      std::shared_ptr<RelayServer> server);
  ~RelayListener();
  asio::ip::tcp::endpoint local_endpoint() const;
  // "https://127.0.0.1:PORT" ("http://" without TLS): the relay URL.
  std::string url() const;
  void stop();

  struct State;

 private:
  explicit RelayListener(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace zavc::p2p
