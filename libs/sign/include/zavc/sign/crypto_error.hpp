// CryptoError: the error of signing, key parsing, random values and the
// pairing checks built on them; its text is what the user is shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::sign {

enum class CryptoError : std::uint8_t {
  BadLength = 0,       // a signature that is not 64 bytes (or a key that is not 32)
  BadKey = 1,          // 32 bytes that are no curve point
  BadSignature = 2,    // the signature does not verify
  BadMessage = 3,      // callers: a verified payload that does not decode
  CommitMismatch = 4,  // the revealed pairing nonce does not match its commitment
  Rng = 5,             // the system gave no random bytes
};

namespace crypto {
std::string_view text(CryptoError e);
// An Error of kind CryptoError with its text: err.is(CryptoError::BadKey).
Error error(CryptoError e);
}  // namespace crypto

}  // namespace zavc::sign
