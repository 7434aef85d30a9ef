#include "zavc/sign/crypto.hpp"

#include <sodium/crypto_core_ed25519.h>
#include <sodium/crypto_sign_ed25519.h>

#include <array>
#include <vector>

#include "ed25519.hpp"
#include "sodium.hpp"
#include "zavc/sign/server.hpp"

namespace zavc::sign {

namespace {

constexpr std::array<std::string_view, k_sign_context_count> k_labels = {
    "zavc/v1/id-binding", "zavc/v1/m1",         "zavc/v1/m2",           "zavc/v1/m3",           "zavc/v1/m4",
    "zavc/v1/rotate-old", "zavc/v1/rotate-new", "zavc/v1/lan-announce", "zavc/v1/account-link", "zavc/v1/abuse-report",
    "zavc/v1/trust-list", "zavc/v1/mail",       "zavc/v1/withdraw",
};

// Label, one zero byte, message: the bytes every signature covers.
std::vector<std::uint8_t> signed_bytes(SignContext ctx, ByteView message) {
  std::string_view label = crypto::label(ctx);
  std::vector<std::uint8_t> buf;
  buf.reserve(label.size() + 1 + message.size());
  buf.insert(buf.end(), label.begin(), label.end());
  buf.push_back(0);
  buf.insert(buf.end(), message.begin(), message.end());
  return buf;
}

Signed sign_under(const DeviceKey& key, SignContext ctx, std::string payload) {
  auto sig = detail::ed25519_sign(key, signed_bytes(ctx, payload));
  return Signed{std::move(payload), std::string(reinterpret_cast<const char*>(sig.data()), sig.size())};
}

}  // namespace

std::optional<DeviceContext> DeviceContext::checked(SignContext c) {
  auto n = static_cast<int>(c);
  if (n < 1 || n >= k_sign_context_count) return std::nullopt;
  return DeviceContext(c, Unchecked{});
}

DeviceKey DeviceKey::from_seed(std::span<const std::uint8_t, 32> seed) {
  detail::sodium_ready();
  DeviceKey k;
  crypto_sign_ed25519_seed_keypair(k.public_.data(), k.secret_.data(), seed.data());
  return k;
}

SecretKey32 DeviceKey::x25519_secret() const {
  SecretKey32 out;
  crypto_sign_ed25519_sk_to_curve25519(out.data(), secret_.data());
  return out;
}

Key32 DeviceKey::x25519_public() const {
  Key32 out{};
  // A key made from a seed always lies in the prime-order subgroup, so the
  // conversion cannot refuse it; the base-point product is the same value.
  if (crypto_sign_ed25519_pk_to_curve25519(out.data(), public_.data()) != 0) out = crypto::x25519_base(x25519_secret());
  return out;
}

namespace detail {

std::array<std::uint8_t, 64> ed25519_sign(const DeviceKey& key, ByteView message) {
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_ed25519_detached(sig.data(), nullptr, message.data(), message.size(), key.secret_.data());
  return sig;
}

bool ed25519_verify(const Key32& public_key, ByteView message, ByteView signature) {
  if (signature.size() != crypto_sign_ed25519_BYTES) return false;
  sodium_ready();
  // libsodium's check is the strict one: S below the group order, R and the
  // key not of small order, the key canonical, and [S]B - [k]A compared with
  // R byte for byte without the cofactor.
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace detail

namespace crypto {

std::string_view text(CryptoError e) {
  switch (e) {
    case CryptoError::BadLength:
      return "неверная длина ключа или подписи";
    case CryptoError::BadKey:
      return "некорректный ключ";
    case CryptoError::BadSignature:
      return "подпись не сходится";
    case CryptoError::BadMessage:
      return "не удалось разобрать подписанное сообщение";
    case CryptoError::CommitMismatch:
      return "раскрытое значение не совпадает с обязательством";
    case CryptoError::Rng:
      return "генератор случайных чисел недоступен";
  }
  return "ошибка криптографии";
}

Error error(CryptoError e) { return Error(e, std::string(text(e))); }

std::string_view label(SignContext c) {
  auto n = static_cast<std::size_t>(c);
  return n < k_labels.size() ? k_labels[n] : std::string_view();
}

Signed sign(const DeviceKey& key, DeviceContext ctx, std::string payload) {
  return sign_under(key, ctx.get(), std::move(payload));
}

Signed sign_id_binding(const DeviceKey& server_key, std::string payload) {
  return sign_under(server_key, SignContext::IdBinding, std::move(payload));
}

Result<void> verify(const PublicKey& key, SignContext ctx, ByteView message, ByteView signature) {
  if (signature.size() != crypto_sign_ed25519_BYTES) return std::unexpected(error(CryptoError::BadLength));
  if (label(ctx).empty() || !detail::ed25519_verify(key.bytes(), signed_bytes(ctx, message), signature)) {
    return std::unexpected(error(CryptoError::BadSignature));
  }
  return {};
}

Result<std::string_view> verify(const PublicKey& key, SignContext ctx, const Signed& record) {
  ZAVC_TRY(verify(key, ctx, record.payload, record.signature));
  return std::string_view(record.payload);
}

Result<PublicKey> parse_public_key(ByteView bytes) {
  if (bytes.size() != crypto_core_ed25519_BYTES) return std::unexpected(error(CryptoError::BadLength));
  detail::sodium_ready();
  // Point addition is libsodium's one entry that only decompresses its
  // inputs: it refuses bytes that are no point and accepts every point,
  // small-order ones included (is_valid_point would refuse those, and
  // points outside the prime-order subgroup, which decompression accepts).
  std::array<std::uint8_t, crypto_core_ed25519_BYTES> sum;
  if (crypto_core_ed25519_add(sum.data(), bytes.data(), bytes.data()) != 0) {
    return std::unexpected(error(CryptoError::BadKey));
  }
  Key32 k;
  std::copy(bytes.begin(), bytes.end(), k.begin());
  return PublicKey(k);
}

Result<DeviceKey> generate_device_key() {
  SecretKey32 seed;
  ZAVC_TRY(random_bytes(seed.mut()));
  return DeviceKey::from_seed(seed);
}

Result<Bytes16> random16() {
  Bytes16 out;
  ZAVC_TRY(random_bytes(out));
  return out;
}

}  // namespace crypto
}  // namespace zavc::sign
