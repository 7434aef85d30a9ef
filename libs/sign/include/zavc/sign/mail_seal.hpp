// The mail seal: each mail body is sealed for one recipient with a fresh
// X25519 key, HKDF-SHA256 and ChaCha20-Poly1305 under a zero nonce, bound to
// the recipient's device ID through the associated data.
//
// Sealed body: version 1 | ephemeral X25519 public key (32) | ciphertext | tag (16).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::sign::crypto {

inline constexpr std::uint8_t k_mail_version = 1;
inline constexpr std::size_t k_mail_min_len = 1 + 32 + k_aead_tag_len;  // 49: an empty plaintext
inline constexpr Nonce12 k_mail_nonce{};

// The content key: HKDF-SHA256 with salt "zavc/v1/mail-seal\0", the shared
// secret as input and first_key ‖ second_key as info (the ephemeral public
// key, then the recipient's). Nothing when the shared secret is all zero.
std::optional<SecretKey32> mail_seal_key(std::span<const std::uint8_t, 32> shared_secret,
                                         std::span<const std::uint8_t, 32> first_key,
                                         std::span<const std::uint8_t, 32> second_key);

// "zavc/v1/mail-seal", a zero byte and the recipient's ID big-endian: 22 bytes.
std::array<std::uint8_t, 22> mail_aad(std::uint32_t recipient_id);

// The Montgomery form of a device's Ed25519 key, the X25519 key mail is
// sealed to. Nothing for bytes that are no point, or a point of small order
// or outside the prime-order subgroup (no device key is one).
std::optional<Key32> x25519_from_ed25519(ByteView ed25519_key);

// Seals plaintext for the device with this Ed25519 key and ID. BadKey when
// the key has no X25519 form, Rng when no random bytes come.
Result<std::string> seal_mail(ByteView plaintext, ByteView recipient_key, DeviceId recipient_id);

// Opens a sealed body addressed to this device. Nothing when the body is
// shorter than 49 bytes, has another version, its ephemeral key gives a zero
// shared secret, or authentication fails (another key, another recipient ID,
// a changed byte). No plaintext is left behind on failure.
std::optional<std::string> open_mail(ByteView body, const DeviceKey& own_key, DeviceId own_id);

}  // namespace zavc::sign::crypto
