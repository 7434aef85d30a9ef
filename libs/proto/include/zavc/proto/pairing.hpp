// The viewer's side of pairing records: the opening PairHello and the
// SessionGrant built from an accepted Decision (M4).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zavc/core/error.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::proto {

struct SessionGrant {
  HostAddr host_addr;
  std::string check_code;                // as shown to the user: "12 34 56"
  std::optional<std::uint32_t> host_id;  // when the host was addressed by ID
  std::array<std::uint8_t, 32> host_key{};
  std::array<std::uint8_t, 32> session_token{};
  std::uint64_t granted_permissions = 0;
  DiscoveryMode discovery = DISCOVERY_MODE_UNSPECIFIED;
};

// The viewer's PairHello: app_version always present, one feature
// "discovery=<mode name>", protocol_minor and platform left at 0.
PairHello make_pair_hello(const AppVersion& version, DiscoveryMode discovery);

}  // namespace zavc::proto

namespace zavc::proto::pairing {

// Fails with "некорректный токен" unless the token is exactly 32 bytes.
Result<SessionGrant> make_grant(HostAddr host_addr, std::string check_code, std::optional<std::uint32_t> host_id,
                                const std::array<std::uint8_t, 32>& host_key, const Decision& decision,
                                DiscoveryMode discovery);

}  // namespace zavc::proto::pairing
