// Thin wrappers over the cryptographic libraries: random bytes, SHA-256,
// HKDF-SHA256, X25519 and ChaCha20-Poly1305 (IETF). Pure functions; any
// thread may call them at any time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium/crypto_hash_sha256.h>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"

namespace zavc::sign::crypto {

using Nonce12 = std::array<std::uint8_t, 12>;
inline constexpr std::size_t k_aead_tag_len = 16;

// Fills buf from the system's entropy source; failure is CryptoError::Rng.
Result<void> random_bytes(std::span<std::uint8_t> buf);

// Incremental SHA-256; copyable, so a common prefix can be hashed once.
class Sha256 {
 public:
  Sha256();
  // Starts a hash with a label and the zero byte that ends every label.
  static Sha256 labelled(std::string_view label);
  Sha256& update(ByteView bytes);
  Digest32 finish();

 private:
  crypto_hash_sha256_state state_;
};

Digest32 sha256(ByteView bytes);

// HKDF-SHA256 (RFC 5869), extract and expand. out.size() is at most 8160.
// A failure of the library is an internal fault and panics.
void hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

// X25519 (RFC 7748): scalar times the point with u-coordinate u. The scalar is
// clamped inside. The result is all zero when u is of small order.
SecretKey32 x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> u);
// The public key of an X25519 secret (scalar times the base point 9).
Key32 x25519_base(std::span<const std::uint8_t, 32> scalar);

// ChaCha20-Poly1305 (RFC 8439): returns ciphertext followed by the 16-byte tag.
std::string aead_seal(std::span<const std::uint8_t, 32> key, const Nonce12& nonce, ByteView aad, ByteView plain);

// Opens ciphertext-and-tag in place. On success the buffer is shortened to the
// plaintext; on any failure (a wrong tag, fewer than 16 bytes) every byte of
// the buffer is overwritten with zeros and false is returned.
bool aead_open(std::span<const std::uint8_t, 32> key, const Nonce12& nonce, ByteView aad, std::string& buffer);

}  // namespace zavc::sign::crypto
