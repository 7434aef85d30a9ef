// The rendezvous service mounted on the server's QUIC endpoint, with its
// fault rules read from the server's fault board ("rdv:<rule>").
#pragma once

#include <string>
#include <vector>

#include "rdv/rdv_service.hpp"
#include "server.hpp"

namespace zavc::server {

inline constexpr const char* k_rdv_alpn = "zavc/rdv/1";

// Rules: refuse=CODE[/RETRY_MS], hello-error, bad-binding-signature,
// binding-other-key, binding-bad-id, delay=MS, drop-replies, unknown-id,
// oversized-frame, junk-pushes, close-after-register, hidden-long-ago. Mail rules
// ("mail:<rule>", mail::parse_faults) apply from the next mail request.
Result<rdv::Faults> parse_rdv_faults(const std::vector<std::string>& rules);

AlpnFactory rdv_factory();

}  // namespace zavc::server
