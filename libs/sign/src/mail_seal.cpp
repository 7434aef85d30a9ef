/*
 * Encrypts a mail body to a recipient's Ed25519 key and opens it again. Sealing makes a fresh
 * X25519 pair, runs the shared secret and both public keys through HKDF, and writes version byte,
 * ephemeral public key, ciphertext and tag. Opening redoes the derivation from the recipient's
 * secret, so key order, label and recipient ID must match on both sides byte for byte.
 */
#include "zavc/sign/mail_seal.hpp"

#include <sodium/crypto_sign_ed25519.h>
#include <sodium/utils.h>

#include "zavc/sign/pairing_hash.hpp"

namespace zavc::sign::crypto {

namespace {

// "zavc/v1/mail-seal" and its zero byte: the HKDF salt and the AAD's start.
constexpr std::size_t k_label_len = labels::mail_seal.size() + 1;

std::array<std::uint8_t, k_label_len> mail_label() {
  std::array<std::uint8_t, k_label_len> out{};
  std::copy(labels::mail_seal.begin(), labels::mail_seal.end(), out.begin());
  return out;
}

}  // namespace

// The key order is part of the result: both callers pass the ephemeral key first and the
// recipient's X25519 key second.
std::optional<SecretKey32> mail_seal_key(std::span<const std::uint8_t, 32> shared_secret,
                                         std::span<const std::uint8_t, 32> first_key,
                                         std::span<const std::uint8_t, 32> second_key) {
  // A zero secret means the peer's key was of small order: nothing secret to derive from.
  if (sodium_is_zero(shared_secret.data(), shared_secret.size())) return std::nullopt;
  std::array<std::uint8_t, 64> info;
  std::copy(first_key.begin(), first_key.end(), info.begin());
  std::copy(second_key.begin(), second_key.end(), info.begin() + 32);
  SecretKey32 key;
  hkdf_sha256(mail_label(), shared_secret, info, key.mut());
  return key;
}

std::array<std::uint8_t, 22> mail_aad(std::uint32_t recipient_id) {
  std::array<std::uint8_t, 22> out{};
  auto label = mail_label();
  std::copy(label.begin(), label.end(), out.begin());
  // Big-endian, straight after the 18 label bytes: 482913053 fills offsets 18 to 21 with 1c c8 ab
  // 1d.
  for (int i = 0; i < 4; ++i) out[k_label_len + i] = static_cast<std::uint8_t>(recipient_id >> (24 - 8 * i));
  return out;
}

std::optional<Key32> x25519_from_ed25519(ByteView ed25519_key) {
  if (ed25519_key.size() != crypto_sign_ed25519_PUBLICKEYBYTES) return std::nullopt;
  Key32 out{};
  // libsodium also refuses small-order points and points outside the prime-order subgroup, so
  // these come back as nullopt too.
  if (crypto_sign_ed25519_pk_to_curve25519(out.data(), ed25519_key.data()) != 0) return std::nullopt;
  return out;
}

Result<std::string> seal_mail(ByteView plaintext, ByteView recipient_key, DeviceId recipient_id) {
  auto recipient_x = x25519_from_ed25519(recipient_key);
  if (!recipient_x) return std::unexpected(error(CryptoError::BadKey));

  SecretKey32 eph_secret;
  ZAVC_TRY(random_bytes(eph_secret.mut()));
  Key32 eph_public = x25519_base(eph_secret);  // clamps the scalar itself
  SecretKey32 shared = x25519(eph_secret, *recipient_x);
  auto key = mail_seal_key(shared, eph_public, *recipient_x);
  if (!key) return std::unexpected(error(CryptoError::BadKey));

  // The nonce is the same for every mail, which holds only because each call derives its key from
  // a new ephemeral secret.
  std::string sealed = aead_seal(*key, k_mail_nonce, mail_aad(recipient_id.value()), plaintext);
  std::string body;
  body.reserve(plaintext.size() + k_mail_min_len);
  body.push_back(static_cast<char>(k_mail_version));
  body.append(ByteView(eph_public).str());
  body.append(sealed);
  return body;
}

std::optional<std::string> open_mail(ByteView body, const DeviceKey& own_key, DeviceId own_id) {
  // The length test must come first: body[0] and the unchecked dereference of to_array below rely
  // on it.
  if (body.size() < k_mail_min_len || body[0] != k_mail_version) return std::nullopt;
  auto eph_public = *to_array<32>(body.subspan(1, 32));
  SecretKey32 shared = x25519(own_key.x25519_secret(), eph_public);
  auto key = mail_seal_key(shared, eph_public, own_key.x25519_public());
  if (!key) return std::nullopt;

  // Skips 1 version byte and 32 key bytes; the copy is needed because aead_open decrypts in place.
  std::string buffer(ByteView(body.subspan(33)).str());
  if (!aead_open(*key, k_mail_nonce, mail_aad(own_id.value()), buffer)) return std::nullopt;
  return buffer;
}

}  // namespace zavc::sign::crypto
