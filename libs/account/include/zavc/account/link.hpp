// The device-link proof: this device's signature, under "zavc/v1/account-link",
// over an AccountLink naming the account, the device ID and the time. It
// travels as standard Base64 of the Signed envelope; the server checks it with
// the key it has registered for that device ID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::account {

struct LinkProof {
  std::uint64_t account_id = 0;
  std::uint32_t device_id = 0;
  std::uint64_t signed_at_unix = 0;  // 0 (left out) for a clock before 1970
  bool operator==(const LinkProof&) const = default;
};

// The protobuf AccountLink (zero fields left out).
std::string encode_link_payload(const LinkProof& proof);
// The Base64 text sent as "link".
std::string make_link_text(const sign::DeviceKey& key, const LinkProof& proof);

struct ParsedLink {
  LinkProof proof;  // read from the payload before any check: not yet trusted
  sign::Signed envelope;
};
// Decodes the text and the payload; the signature is checked by the caller
// (crypto::verify under SignContext::AccountLink) with the registered key.
Result<ParsedLink> parse_link_text(std::string_view text);

// Standard Base64 (RFC 4648, "+" and "/") with "=" padding.
std::string base64_encode(sign::ByteView bytes);
// Strict: padding required, nothing but the alphabet, zero trailing bits.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zavc::account
