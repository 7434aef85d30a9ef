// What the user typed to name a computer: a device ID, a fallback code (the
// z-base-32 text of an endpoint key) or a network address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zavc/core/error.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net::target {

using Key32 = std::array<std::uint8_t, 32>;

struct Address {
  std::string text;  // trimmed, otherwise as typed; resolved only when connecting
  bool operator==(const Address&) const = default;
};

// Id, Key (from a fallback code) or Address.
using ConnectTarget = std::variant<sign::DeviceId, Key32, Address>;

Result<ConnectTarget> parse(std::string_view text);

// The key of a code in any case, with white space and "-" anywhere; nothing
// for a wrong length, a foreign symbol, set trailing bits or a non-point.
std::optional<Key32> parse_fallback_code(std::string_view text);
// 13 groups of 4 lower-case symbols separated by spaces.
std::string format_fallback_code(const Key32& key);

// How a grant reached the host, as the front ends name the route:
// "через сервер", "в локальной сети", "по IP", "запасной режим".
std::string_view route_label(proto::DiscoveryMode mode);

}  // namespace zavc::net::target

namespace zavc::net::pairing {

// Pins the host key of a grant that names the host's ID; a different key
// pinned before drops the grant with the "другой ключ" error.
Result<proto::SessionGrant> pin_host_key(KeyPins& pins, proto::SessionGrant grant);

}  // namespace zavc::net::pairing
