// Checks that a device ID binding was signed by the service's server, and
// the Russian texts of the server's error codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::rdv {

// "такого ID нет" for 6 and so on; "неизвестная ошибка" for 0 and 12 up.
std::string_view error_code_text(std::uint32_t code);

}  // namespace zavc::net::rdv

namespace zavc::net::pairing {

// The binding's fields once the server's signature over it holds; else
// "привязка ID не подписана сервером". IDs and keys are the caller's to compare.
Result<proto::IdBinding> verify_binding(const sign::PublicKey& server_key, const proto::Signed& binding);

sign::Signed to_sign(const proto::Signed& s);
proto::Signed to_proto(const sign::Signed& s);

}  // namespace zavc::net::pairing
