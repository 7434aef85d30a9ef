// Internal: plain Ed25519 over raw bytes, beneath the context-prefixed
// operations of crypto.hpp (kept apart so the RFC 8032 vectors can test it).
#pragma once

#include <array>
#include <cstdint>

#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::sign::detail {

std::array<std::uint8_t, 64> ed25519_sign(const DeviceKey& key, ByteView message);
// Strict: see crypto::verify. The signature must be 64 bytes.
bool ed25519_verify(const Key32& public_key, ByteView message, ByteView signature);

}  // namespace zavc::sign::detail
