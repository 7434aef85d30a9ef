// Endpoint identity: the device's Ed25519 key pair; the public key is the
// endpoint id that peers dial and that the TLS handshake proves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zavc::p2p {

using PublicKey = std::array<std::uint8_t, 32>;

// The 32-byte Ed25519 seed (the first half of libsodium's 64-byte secret key).
struct SecretKey {
  std::array<std::uint8_t, 32> seed{};
};

PublicKey public_key_of(const SecretKey& secret);
// A new random key pair (tests and tools).
SecretKey generate_secret();
// Lower-case hex of the whole key, and the 16-digit prefix used in logs.
std::string key_hex(const PublicKey& key);
std::string key_prefix(const PublicKey& key);

}  // namespace zavc::p2p
