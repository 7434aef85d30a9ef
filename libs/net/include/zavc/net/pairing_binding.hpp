// Checks that a device ID binding was signed by the service's server.
#pragma once

#include "zavc/net/rdv.hpp"  // rdv::error_code_text

#include <cstdint>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::pairing {

// The binding's fields once the server's signature over it holds; else
// "привязка ID не подписана сервером". IDs and keys are the caller's to compare.
Result<proto::IdBinding> verify_binding(const sign::PublicKey& server_key, const proto::Signed& binding);

sign::Signed to_sign(const proto::Signed& s);
proto::Signed to_proto(const sign::Signed& s);

}  // namespace zavc::net::pairing
