// Mainline DHT mutable items signed with the device key. The signed bytes
// always begin with "4:salt" or "3:seq", so no such signature can stand for
// a context-labelled message ("zavc/v1/…") and the reverse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::sign::dht_item {

// The bytes a mutable item's signature covers; `value` is the bencoded value.
std::string signed_bytes(std::string_view salt, std::int64_t seq, std::string_view value);

std::array<std::uint8_t, 64> sign(const DeviceKey& key, std::string_view salt, std::int64_t seq,
                                  std::string_view value);

// Strict Ed25519 verification of an item published under `key`.
bool verify(const Key32& key, std::string_view salt, std::int64_t seq, std::string_view value, ByteView signature);

}  // namespace zavc::sign::dht_item
