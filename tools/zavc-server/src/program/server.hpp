// The local service server: one QUIC endpoint whose connections go to a
// handler by protocol label (reached directly and through the relay, as the
// service's server is), and one HTTPS port that carries the relay and,
// behind it, the account API; optionally the update site. Fault switches
// make each service misbehave on request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account_guard.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/relay_server.hpp"

namespace zavc::server {

// Places of the HTTPS front and the relay behind it; each cap is shared out
// fairly by source when full (see p2p::SourceLimit). Smaller in tests.
struct FrontLimits {
  // Connections before the end of their request head. Idle ones cost
  // little, so many small networks may hold them all: each keeps a few,
  // and networks within a few places of each other take none from each
  // other; but a network that holds none takes the oldest of the busiest.
  p2p::SourceCaps opening{64, 256, 4096, 4, 4, true};
  // From accept to the end of the request head; shorter while the opening
  // places fill (p2p::opening_time).
  core::Duration head_timeout = std::chrono::seconds(10);
  // Connections handed over to the account API: in all no more than its
  // workers (64), since one queued behind them waits for a worker that
  // taking a place away does not free.
  p2p::SourceCaps handovers{32, 64, 64};
  p2p::RelayServerConfig relay;
};

struct ServerOptions {
  std::filesystem::path key_file;  // the secret key; made (0600) when missing
  std::string host = "127.0.0.1";  // every service listens on this address
  std::uint16_t quic_port = 0;     // UDP; 0: any free port
  std::uint16_t https_port = 0;    // TCP: relay and account API
  // UDP: where the relay takes probes, so a node learns its address outside
  // a NAT; 0: any free port (nodes are told it on their link).
  std::uint16_t relay_udp_port = 0;
  std::string database = ":memory:";
  std::optional<std::filesystem::path> update_dir;  // serve the update site from here
  std::uint16_t update_port = 0;
  std::vector<std::string> faults;   // applied at start, as by apply_fault
  std::vector<std::string> without;  // rendezvous features left out ("mail/1", …)
  AccountLimits account_limits;
  FrontLimits front;
};

// Fault rules of services that read them themselves ("rdv:…" and later
// ones): the text after "service:" kept as given, in order.
class FaultBoard {
 public:
  void add(std::string service, std::string rule);
  void clear(std::string_view service = {});
  std::vector<std::string> rules(std::string_view service) const;
  std::uint64_t version() const;

 private:
  mutable std::mutex m_;
  std::multimap<std::string, std::string, std::less<>> rules_;
  std::uint64_t version_ = 0;
};

// When to give freed memory back to the system: once what the allocator
// keeps resident without handing it out has grown by k_burst since it was
// least (a burst of links came and went), whenever in between it happened.
class TrimAfterBurst {
 public:
  static constexpr std::uint64_t k_burst = std::uint64_t{32} << 20;
  // The idle resident bytes now; true when they should go back.
  bool note(std::uint64_t idle) {
    least_ = std::min(least_, idle);
    return idle - least_ >= k_burst;
  }
  // What stayed after giving back: the new least.
  void trimmed(std::uint64_t idle) { least_ = idle; }

 private:
  std::uint64_t least_ = UINT64_MAX;
};

class Server;
class DeviceDirectory;

// What a protocol handler gets at start.
struct ServiceContext {
  core::Executor executor;
  core::Clock* clock = nullptr;
  const ServerOptions* options = nullptr;
  p2p::Endpoint endpoint;
  FaultBoard* faults = nullptr;
  // The service that issues device IDs hands its registry here: the account
  // API checks device links and shows presence with it.
  std::function<void(std::shared_ptr<const DeviceDirectory>)> share_devices;
};

// Serves one authenticated QUIC connection until it ends. The peer's key
// (conn.remote_key()) is the only identity a service may trust.
using AlpnHandler = std::function<core::Task<void>(p2p::Connection conn)>;
using AlpnFactory = std::function<Result<AlpnHandler>(const ServiceContext&)>;
using AlpnTable = std::map<std::string, AlpnFactory>;

// Reads the key file, or makes it (64 hex digits of the seed and a line feed).
Result<p2p::SecretKey> load_or_make_key(const std::filesystem::path& path);

class Server {
 public:
  static Result<std::unique_ptr<Server>> start(core::Executor ex, ServerOptions options, AlpnTable alpns = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const p2p::PublicKey& key() const { return key_; }
  std::string quic_addr() const;       // "127.0.0.1:PORT"
  std::string https_url() const;       // "https://127.0.0.1:PORT": account API base and relay
  std::string relay_udp_addr() const;  // "127.0.0.1:PORT": the relay's probe port
  std::optional<std::string> update_url() const;
  // Certificates (PEM) a client must trust: the HTTPS port's and the update site's.
  std::string ca_pem() const;
  // The variables a client needs, one "NAME=value" a line.
  std::string banner() const;

  // "relay:block", "relay:unblock", "relay:close", "quic:drop-direct"
  // (only the relay reaches the QUIC services), "account:<rule>",
  // "update:stall-head", "update:stall-body=N", "update:close-body=N",
  // "<service>:<rule>" for the protocol services, "clear" or
  // "clear:<service>".
  Result<void> apply_fault(std::string_view text);
  FaultBoard& faults();
  // What the relay has forwarded so far: "relay packets=N bytes=M".
  std::string relay_counts() const;

  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  p2p::PublicKey key_{};
};

}  // namespace zavc::server
