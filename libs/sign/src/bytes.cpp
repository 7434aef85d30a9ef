/*
 * Wipes buffers and compares bytes through libsodium, whose calls the compiler will not optimise
 * away.
 */
#include "zavc/sign/bytes.hpp"

#include <sodium/utils.h>

namespace zavc::sign {

void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

bool constant_time_equal(ByteView a, ByteView b) {
  // sodium_memcmp takes one length for both sides, so sizes must match first.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zavc::sign
