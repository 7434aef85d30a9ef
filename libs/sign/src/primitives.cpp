/*
 * Wraps the kernel's random source, libsodium and OpenSSL's HKDF behind small functions for the
 * rest of the library. Failures a caller can meet come back as values: an error from random_bytes,
 * an all-zero secret from x25519, false from aead_open. A library that can't start or derive
 * throws Panic instead. The curve and AEAD functions call sodium_ready first, so their callers
 * need no set-up step.
 */
#include "zavc/sign/primitives.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium/core.h>
#include <sodium/crypto_aead_chacha20poly1305.h>
#include <sodium/crypto_scalarmult_curve25519.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "sodium.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/sign/crypto_error.hpp"

namespace zavc::sign {

namespace detail {
void sodium_ready() {
  // The language runs a function-local static's initialiser once even with several threads;
  // sodium_init returns 1 if already initialised, hence >= 0.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw core::Panic("libsodium не запустился");
}
}  // namespace detail

namespace crypto {

Result<void> random_bytes(std::span<std::uint8_t> buf) {
  // getentropy's contract: at most 256 bytes a call, all or nothing.
  std::size_t done = 0;
  while (done < buf.size()) {
    // A 300-byte request takes two rounds, 256 and then 44; an empty buffer makes no call and
    // succeeds.
    std::size_t want = std::min<std::size_t>(256, buf.size() - done);
    ssize_t got = getrandom(buf.data() + done, want, 0);
    // A signal may interrupt the call before it yields bytes; done is unchanged, so the same range
    // is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected(error(CryptoError::Rng));
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

Sha256 Sha256::labelled(std::string_view label) {
  Sha256 h;
  // The zero byte marks where the label ends, so a label that is a prefix of another can't run
  // into the data after it.
  h.update(label);
  const std::uint8_t zero = 0;
  h.update(ByteView(&zero, 1));
  return h;
}

Sha256& Sha256::update(ByteView bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
  return *this;
}

// Ends the state: an object gives one digest, and whoever needs the prefix again must copy it
// before this call.
Digest32 Sha256::finish() {
  Digest32 out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

Digest32 sha256(ByteView bytes) { return Sha256().update(bytes).finish(); }

void hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  // Fetched once and kept for the life of the process, as the lookup is slow; each call still gets
  // its own context.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) throw core::Panic("HKDF недоступен в OpenSSL");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf), &EVP_KDF_CTX_free);
  if (!ctx) throw core::Panic("HKDF: нет памяти");

  // OpenSSL wants a non-null pointer even for zero bytes.
  static const std::uint8_t empty = 0;
  auto octets = [](const char* name, ByteView b) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(b.empty() ? &empty : b.data()), b.size());
  };
  char digest[] = "SHA256";
  // Room for the fullest case: digest, key, salt, info and the end marker.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, ikm);
  // An absent salt is HashLen zero bytes, the same as an empty one (RFC 5869 2.2).
  if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw core::Panic("HKDF не сработал");
}

SecretKey32 x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> u) {
  detail::sodium_ready();
  SecretKey32 out;
  // libsodium refuses small-order points and all-zero results; both are the
  // all-zero shared secret that callers test for.
  if (crypto_scalarmult_curve25519(out.data(), scalar.data(), u.data()) != 0) out.wipe();
  return out;
}

Key32 x25519_base(std::span<const std::uint8_t, 32> scalar) {
  detail::sodium_ready();
  Key32 out{};
  crypto_scalarmult_curve25519_base(out.data(), scalar.data());
  return out;
}

std::string aead_seal(std::span<const std::uint8_t, 32> key, const Nonce12& nonce, ByteView aad, ByteView plain) {
  detail::sodium_ready();
  // Ciphertext is as long as the plaintext and the tag follows it, so the tag is written at c +
  // plain.size().
  std::string out(plain.size() + k_aead_tag_len, '\0');
  auto* c = reinterpret_cast<std::uint8_t*>(out.data());
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(c, c + plain.size(), nullptr, plain.data(), plain.size(),
                                                     aad.data(), aad.size(), nullptr, nonce.data(), key.data());
  return out;
}

bool aead_open(std::span<const std::uint8_t, 32> key, const Nonce12& nonce, ByteView aad, std::string& buffer) {
  detail::sodium_ready();
  // Without this test the subtraction for clen would wrap round on a buffer shorter than a tag.
  if (buffer.size() < k_aead_tag_len) {
    wipe(buffer);
    return false;
  }
  auto* c = reinterpret_cast<std::uint8_t*>(buffer.data());
  std::size_t clen = buffer.size() - k_aead_tag_len;
  // The tag is checked before anything is decrypted; in place is allowed.
  int rc = crypto_aead_chacha20poly1305_ietf_decrypt_detached(c, nullptr, c, clen, c + clen, aad.data(), aad.size(),
                                                              nonce.data(), key.data());
  if (rc != 0) {
    // The buffer keeps its length but holds zeros, so a caller that ignores the result finds
    // neither ciphertext nor plaintext.
    wipe(buffer);
    return false;
  }
  // Clears the tag before the resize, which would leave its bytes behind in the string's storage.
  wipe(std::span<std::uint8_t>(c + clen, k_aead_tag_len));
  buffer.resize(clen);
  return true;
}

}  // namespace crypto
}  // namespace zavc::sign
