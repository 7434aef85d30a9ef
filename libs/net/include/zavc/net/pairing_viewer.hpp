// The viewer's half of the pairing handshake: the signed M1, the check of
// M2 with the signed M3 and the check code, and the check of M4. No I/O:
// the callers carry the messages directly or through the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/clock.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::pairing {

// One attempt between M1 and M4.
struct ViewerPairing {
  proto::Signed m1;
  std::string code;  // empty until M2 passed
  std::optional<proto::Signed> m2;
  std::optional<proto::Signed> m3;
  IntentId intent_id{};
  sign::Secret<32> viewer_nonce;
  Key32 own_key{};
  Key32 host_key{};
};

// Drops control and bidirectional formatting characters, keeps at most 64
// characters and trims white space; both sides clean the name this way.
std::string clean_display_name(std::string_view name);

Result<ViewerPairing> build_m1(const sign::DeviceKey& key, const std::optional<proto::Signed>& own_binding,
                               std::uint32_t target_id, sign::ByteView host_key, std::string_view display_name,
                               std::uint32_t requested_mode, core::Clock& clock = core::system_clock());

// The host's own answer "no": the connect flow ends there instead of asking
// again by another route.
enum class HostAnswer { Refused, RateLimited, Unanswered };

// The signed M3; on success the state holds the code, M2 and M3.
Result<proto::Signed> viewer_check_m2(ViewerPairing& state, const proto::Signed& m2, const sign::DeviceKey& key);

// The accepted Decision; a refusal is the error "на хосте отклонили запрос",
// no answer in time "на хосте не ответили".
Result<proto::Decision> viewer_check_m4(const ViewerPairing& state, const proto::Signed& m4);

}  // namespace zavc::net::pairing
