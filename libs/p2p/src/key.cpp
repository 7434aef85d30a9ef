/*
 * Derives Ed25519 public keys from seeds, makes random seeds and prints keys as hex, all on top of
 * libsodium.
 */
#include "zavc/p2p/key.hpp"
#include "zavc/core/hex.hpp"

#include <sodium.h>

#include <stdexcept>

#include <fmt/format.h>

namespace zavc::p2p {
namespace {
void ensure_sodium() {
  // A static local is initialised once even when threads race here; a failed result is kept, so
  // later calls throw too.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium init failed");
}
}  // namespace

PublicKey public_key_of(const SecretKey& secret) {
  ensure_sodium();
  PublicKey pk;
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk.data(), sk, secret.seed.data());
  // Only the public half is wanted, so the expanded secret is wiped from the stack.
  sodium_memzero(sk, sizeof sk);
  return pk;
}

SecretKey generate_secret() {
  ensure_sodium();
  SecretKey s;
  randombytes_buf(s.seed.data(), s.seed.size());
  return s;
}

std::string key_hex(const PublicKey& key) { return hex::encode(key); }

std::string key_prefix(const PublicKey& key) { return key_hex(key).substr(0, 16); }

}  // namespace zavc::p2p
