// The host's half of the pairing handshake: the check of M1 with the signed
// M2, and the check of M3 with the user's decision, the admission and the
// signed M4. Callers: the direct pairing handler and the tasks the server
// session spawns for forwarded messages.
#pragma once

#include <memory>
#include <optional>

#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::net::pairing {

inline constexpr auto k_answer_timeout = std::chrono::seconds(75);
inline constexpr auto k_pending_life = std::chrono::seconds(120);
inline constexpr auto k_recent_life = std::chrono::seconds(600);
inline constexpr std::int64_t k_max_clock_skew = 120;

// Rights from the requested mode and the user's answer (modes 5 and up are
// treated as view only).
std::uint64_t rights_for(std::uint32_t requested_mode, const AccessAnswer& answer);

// The signed M2 (accepted or rate limited) or an error; never waits. A
// direct connection passes the peer's key and direct = true.
Result<proto::Signed> host_check_m1(PairingClient& client, const proto::Signed& m1,
                                    const std::optional<Key32>& transport_key, bool direct);

// Ends the open request of an M1 that host_check_m1 accepted (its connection
// closed before M3).
void host_drop_m1(PairingClient& client, const proto::Signed& m1);

// The signed M4 after asking the user (at most 75 s; no answer refuses).
// A withdraw of the request ends the question: no M4 then, an error.
core::Task<Result<proto::Signed>> host_check_m3(PairingClient& client, proto::Signed m3);

// A viewer takes its open request back: signed under "zavc/v1/withdraw" by
// that request's own viewer, it ends the open question (or drops the M1
// still waiting for its M3). False when no such request of that viewer is
// open or the signature does not hold.
bool host_withdraw(PairingClient& client, const proto::Signed& withdraw);

// Tasks for messages the server forwarded: check, then answer through the
// server; failures are logged at debug level and dropped.
core::Task<void> on_forwarded_m1(std::shared_ptr<PairingClient> client, proto::Signed m1);
core::Task<void> on_forwarded_m3(std::shared_ptr<PairingClient> client, proto::Signed m3);

}  // namespace zavc::net::pairing
