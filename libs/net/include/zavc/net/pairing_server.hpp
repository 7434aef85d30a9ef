// Pairing through the service's server: resolving a device ID to its signed
// binding, forwarding one signed pairing message, and the viewer's whole
// pairing by ID with M2 and M4 pushed back by the server.
#pragma once

#include <functional>
#include <string>

#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net::pairing {

enum class ServerMember { ConnectIntent, IntentAck, Reveal, Decision };

// The text of an unexpected reply: a server error code's text, else the
// reply's printed form cut to 80 characters.
std::string reply_text(const proto::RdvServerMsg& reply);

core::Task<Result<proto::ResolveResponse>> resolve_id(PairingClient& client, std::uint32_t id);
// The server acknowledges the forward; anything else is an error.
core::Task<Result<void>> send_via_server(PairingClient& client, ServerMember kind, proto::Signed msg);

struct ServerPathTimeouts {
  core::Duration m2 = std::chrono::seconds(20);
  core::Duration m4 = std::chrono::seconds(90);
  // Waking a sleeping phone: how long to wait for it, how often to look,
  // how long to let it settle once online, when to push a second time.
  core::Duration wake_limit = std::chrono::seconds(45);
  core::Duration wake_poll = std::chrono::milliseconds(1500);
  core::Duration wake_settle = std::chrono::milliseconds(700);
  core::Duration wake_repush = std::chrono::seconds(20);
};

using TextCallback = std::function<void(const std::string&)>;

// Asks the server to wake the device through a push notification: true when
// a push went out; false without a session, without the server's "push/1"
// or for an ID the server does not know.
core::Task<Result<bool>> push_wake(PairingClient& client, sign::DeviceId id, std::uint32_t requested_mode,
                                   std::string_view display_name);

// For files and calls (modes above 2): a host that sleeps but can be woken
// is pushed and waited for. Never fails; the server path follows anyway.
core::Task<void> wake_if_asleep(PairingClient& client, sign::DeviceId id, std::string display_name,
                                std::uint32_t requested_mode, TextCallback on_status, ServerPathTimeouts timeouts = {});

// Takes an open request back through the server: a Withdraw of its intent,
// signed under "zavc/v1/withdraw", sent by a task of the client's sends()
// group on `ex`, so it goes out even when the pairing that asked was
// cancelled. Nothing without a server session.
void withdraw_request(PairingClient& client, const core::Executor& ex, const IntentId& intent_id);

// Resolve, check the binding, M1 .. M4 through the server; a pairing that
// ends (cancelled or failed) before the host's decision takes its request
// back with withdraw_request. The grant names the host's ID and
// DISCOVERY_MODE_SERVER. Errors of the server session carry
// ServerFault::Unavailable.
core::Task<Result<proto::SessionGrant>> pair_via_server(PairingClient& client, sign::DeviceId id,
                                                        std::string display_name, std::uint32_t requested_mode,
                                                        TextCallback on_code, ServerPathTimeouts timeouts = {});

}  // namespace zavc::net::pairing
