// Signing contexts, device keys and Ed25519 signatures. Every signature of
// the protocols covers a context label, one zero byte and the message, so a
// signature made for one purpose never verifies for another.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto_error.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::sign {

// Only the labels reach the signed bytes, never these numbers.
enum class SignContext : std::uint8_t {
  IdBinding = 0,    // "zavc/v1/id-binding": signed by the service's server only
  M1 = 1,           // "zavc/v1/m1"
  M2 = 2,           // "zavc/v1/m2"
  M3 = 3,           // "zavc/v1/m3"
  M4 = 4,           // "zavc/v1/m4"
  RotateOld = 5,    // "zavc/v1/rotate-old"
  RotateNew = 6,    // "zavc/v1/rotate-new"
  LanAnnounce = 7,  // "zavc/v1/lan-announce"
  AccountLink = 8,  // "zavc/v1/account-link"
  AbuseReport = 9,  // "zavc/v1/abuse-report"
  TrustList = 10,   // "zavc/v1/trust-list"
  Mail = 11,        // "zavc/v1/mail"
  Withdraw = 12,    // "zavc/v1/withdraw": a viewer takes its pairing request back
};
inline constexpr int k_sign_context_count = 13;

// A context this device may sign under: every one but IdBinding. A constant
// converts implicitly (IdBinding does not compile); a value known only at run
// time goes through checked().
class DeviceContext {
 public:
  consteval DeviceContext(SignContext c) : c_(c) {
    if (c == SignContext::IdBinding) throw "ID bindings are signed by the service's server only";
  }
  static std::optional<DeviceContext> checked(SignContext c);
  SignContext get() const { return c_; }

 private:
  struct Unchecked {};
  constexpr DeviceContext(SignContext c, Unchecked) : c_(c) {}
  SignContext c_;
};

// The signed envelope of the protocols (the protobuf `Signed` carries the
// same two fields): the encoded message and its 64-byte signature.
struct Signed {
  std::string payload;
  std::string signature;
};

class PublicKey;
class DeviceKey;
namespace crypto {
Result<PublicKey> parse_public_key(ByteView bytes);
}
namespace detail {
std::array<std::uint8_t, 64> ed25519_sign(const DeviceKey& key, ByteView message);
}

// A 32-byte Ed25519 public key that decodes to a curve point.
class PublicKey {
 public:
  const Key32& bytes() const { return bytes_; }
  bool operator==(const PublicKey&) const = default;

 private:
  friend class DeviceKey;
  friend Result<PublicKey> crypto::parse_public_key(ByteView);
  explicit PublicKey(const Key32& b) : bytes_(b) {}
  Key32 bytes_;
};

// The device key pair: the 32-byte secret seed and its public key (RFC 8032).
// Its secret bytes are wiped when the object goes.
class DeviceKey {
 public:
  static DeviceKey from_seed(std::span<const std::uint8_t, 32> seed);

  const Key32& public_key() const { return public_; }
  PublicKey verifying_key() const { return PublicKey(public_); }
  // The secret seed: the contents of device.key and the endpoint's secret.
  std::span<const std::uint8_t, 32> seed() const { return std::span<const std::uint8_t, 32>(secret_.data(), 32); }

  // The X25519 pair of mail: the secret is the clamped first half of
  // SHA-512(seed); the public key is the Montgomery form of public_key().
  SecretKey32 x25519_secret() const;
  Key32 x25519_public() const;

 private:
  friend std::array<std::uint8_t, 64> detail::ed25519_sign(const DeviceKey&, ByteView);
  DeviceKey() = default;
  Secret<64> secret_;  // libsodium's form: seed followed by the public key
  Key32 public_{};
};

namespace crypto {

std::string_view label(SignContext c);

// Ed25519 over label, zero byte and payload. The payload moves into the result.
Signed sign(const DeviceKey& key, DeviceContext ctx, std::string payload);

// Strict verification: a signature of 64 bytes (else BadLength) whose S is
// below the group order, whose R and key are not of small order, and whose
// [S]B - [k]A encodes to R exactly (else BadSignature). Gives a view of the
// record's payload.
Result<std::string_view> verify(const PublicKey& key, SignContext ctx, const Signed& record);
// The same for a message and a signature held apart.
Result<void> verify(const PublicKey& key, SignContext ctx, ByteView message, ByteView signature);

// Decodes a compressed point: BadLength for other than 32 bytes, BadKey for
// bytes that are no point. Small-order keys parse and never verify.
Result<PublicKey> parse_public_key(ByteView bytes);

// A new device key from 32 bytes of the entropy source; Rng on failure.
Result<DeviceKey> generate_device_key();

// 16 random bytes (message, group and intent identifiers); Rng on failure.
Result<Bytes16> random16();

}  // namespace crypto
}  // namespace zavc::sign
