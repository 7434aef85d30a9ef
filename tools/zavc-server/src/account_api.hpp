// The HTTPS account API of the local service server: register, log in and
// out, the account with its linked devices, device links proven by the
// device's signature, account deletion, and the sealed address book with
// its version check. Served on loopback with a certificate made at start.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account_guard.hpp"
#include "account_store.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/device_id.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace zavc::server {

// What the account API needs of the rendezvous registry: the key a device
// registered under its ID (to check link proofs) and, when known, its presence.
struct DevicePresence {
  std::int32_t platform = 0;
  bool online = false;
  std::optional<std::int64_t> last_seen_day;
};

class DeviceDirectory {
 public:
  virtual ~DeviceDirectory() = default;
  virtual std::optional<sign::Key32> key_for(sign::DeviceId id) const = 0;
  virtual DevicePresence presence(sign::DeviceId id) const { return {}; }
};

// A directory filled by hand (tests, or a server without the registry).
class MemoryDeviceDirectory final : public DeviceDirectory {
 public:
  void add(sign::DeviceId id, const sign::Key32& key, DevicePresence presence = {});
  std::optional<sign::Key32> key_for(sign::DeviceId id) const override;
  DevicePresence presence(sign::DeviceId id) const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::pair<sign::Key32, DevicePresence>> devices_;
};

// Fault switches: a rule answers matching requests in its own way, `times`
// times (or always when negative), before any route runs.
enum class FaultKind {
  Conflict409,  // 409 with an error text
  Error500,     // 500, empty body
  Html502,      // 502 with an HTML page, as a proxy would answer
  NotJson,      // 200 whose body is no JSON
  Hang,         // no answer until the rule is released or the server stops
};

struct FaultRule {
  FaultKind kind = FaultKind::Error500;
  std::string method;  // empty: any
  std::string path;    // empty: any
  int times = -1;
};

// "409*3@PUT /api/v1/account/addressbook", "hang@GET /api/v1/account", "500",
// "502html", "notjson": kind, optional count, optional method and path.
Result<FaultRule> parse_fault_rule(std::string_view text);

class AccountFaults {
 public:
  void add(FaultRule rule);
  void clear();  // also releases hung requests
  // The fault for this request, counting it down.
  std::optional<FaultKind> take(std::string_view method, std::string_view path);
  // Holds a request of a Hang rule until clear() or stop.
  void hang();
  std::size_t hanging() const;
  void stop();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<FaultRule> rules_;
  std::size_t hanging_ = 0;
  std::uint64_t release_generation_ = 0;
  bool stopped_ = false;
};

// The clients behind the HTTPS front's connections to the account API, by
// the port the front connects from: the API sees only the front, and its
// limits per address need each client's own.
class ForwardedClients {
 public:
  // A ticket that removes this entry only, should the port be taken again.
  std::uint64_t add(std::uint16_t front_port, std::string address);
  void remove(std::uint16_t front_port, std::uint64_t ticket);
  std::optional<std::string> find(std::uint16_t front_port) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::map<std::uint16_t, std::pair<std::uint64_t, std::string>> by_port_;
};

struct AccountApiOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string database = ":memory:";
  // How long a statement waits for another connection's write to the
  // database before the request is told the server is busy.
  std::chrono::milliseconds database_wait{std::chrono::seconds(5)};
  std::shared_ptr<const DeviceDirectory> devices;
  core::Clock* clock = nullptr;  // the system clock when null
  std::chrono::seconds token_lifetime{std::chrono::hours(24 * 30)};
  std::vector<FaultRule> faults;
  AccountLimits limits;
  // Requests from these ports count as their clients' (the HTTPS front's).
  std::shared_ptr<const ForwardedClients> forwarded;
  // Memory of one password hash; a fuzz run takes less.
  std::uint32_t hash_memory_kib = 19456;
};

class AccountApi {
 public:
  static Result<std::unique_ptr<AccountApi>> start(AccountApiOptions options);
  ~AccountApi();
  AccountApi(const AccountApi&) = delete;
  AccountApi& operator=(const AccountApi&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  // The server's self-signed certificate, for clients to trust.
  const std::string& certificate_pem() const { return cert_pem_; }
  AccountFaults& faults() { return faults_; }
  AccountStore& store() { return *store_; }
  // Requests seen for this method and path, faulted ones included.
  std::size_t requests(std::string_view method, std::string_view path) const;
  const AccountGuard& guard() const { return *guard_; }
  void stop();

  // Answers one request as the server does, without a socket: its method,
  // path, headers, body and client address (the fuzz target's way in).
  void handle(httplib::Request& req, httplib::Response& res) const;

 private:
  struct Route;
  AccountApi();
  void install_routes();
  // Counts the request; true when a fault switch has answered it.
  bool apply_fault(const std::string& method, const std::string& path, httplib::Response& res);
  // Whether the password is the account's (an unknown account is checked
  // against a stand-in hash, so both take as long); nothing when no turn to
  // hash came, with a 503 written.
  std::optional<bool> check_password(const std::optional<AccountRow>& row, std::string_view password,
                                     httplib::Response& res);

  AccountApiOptions options_;
  std::unique_ptr<AccountStore> store_;
  std::unique_ptr<AccountGuard> guard_;
  std::string stand_in_hash_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::vector<Route> routes_;  // what server_ serves, for handle()
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;
  std::string cert_pem_;
  AccountFaults faults_;
  mutable std::mutex counts_mutex_;
  std::map<std::string, std::size_t> counts_;
};

}  // namespace zavc::server
