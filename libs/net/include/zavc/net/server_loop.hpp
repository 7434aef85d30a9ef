// The server session of the node: one attempt (connect, hello, proof of
// work, registration) and the loop that keeps the device registered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/net/client.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/proto/rdv.hpp"

namespace zavc::net::client {

// The link problem while the server proves another key than the configured
// one: retrying will not help, so front ends show it as it is.
inline constexpr std::string_view k_server_key_mismatch =
    "ключ сервера не совпадает — по этому адресу другой сервер или задан неверный ZAVC_SERVER_KEY";

// Everything the loop needs, handed over once by start().
struct LoopContext {
  ServerConfig server;
  std::optional<std::string> relay_url;  // none: relay switched off
  std::uint32_t platform = k_this_platform;
  proto::AppVersion app_version;
  std::shared_ptr<NetClient> client;
  // Told the identity and the live session on registration; none in tests
  // that run the loop alone.
  std::shared_ptr<pairing::PairingClient> pairing;
  ServerStatus status;
  std::shared_ptr<core::Notify> retry_now;
  core::Oneshot<bool>::Sender first_attempt_done;
  std::shared_ptr<core::Watch<std::string>> discovery_data;
  std::shared_ptr<RelayView> relay;
  LoopTimings timings;
  bool watch_addresses = true;
};

struct ResolveResult {
  std::vector<p2p::UdpAddr> addrs;
  bool dns_ok = false;
};
core::Task<ResolveResult> resolve_server(std::string host, std::uint16_t port, core::Clock& clock,
                                         core::Duration limit);

struct Registered {
  proto::Signed binding;
  sign::DeviceId id;
};
// A failed attempt: the error, and the refusal when the server refused.
struct AttemptFailure {
  Error error;
  std::optional<proto::Refused> refused;
};
core::Task<std::expected<Registered, AttemptFailure>> register_device(std::shared_ptr<ServerSession> session,
                                                                      const sign::DeviceKey& key,
                                                                      const sign::PublicKey& server_key,
                                                                      std::uint32_t platform,
                                                                      proto::AppVersion version);

// Pairing's requests on one live session; the session's own failures carry
// pairing::ServerFault::Unavailable.
std::shared_ptr<pairing::ServerLink> session_link(std::shared_ptr<ServerSession> session);

// Hands one push to its consumer. An answer for a waiting request waits for
// room in its queue: the loop takes the next push only after it.
core::Task<void> dispatch_push(std::shared_ptr<NetClient> client, ServerPush push);

core::Task<void> server_loop(LoopContext ctx);

}  // namespace zavc::net::client
