/*
 * Builds the bencoded text that a mutable item's signature covers; signing and verification share
 * that builder, so both sides see identical bytes.
 */
#include "zavc/sign/dht_item.hpp"

#include <fmt/format.h>

#include "ed25519.hpp"

namespace zavc::sign::dht_item {

std::string signed_bytes(std::string_view salt, std::int64_t seq, std::string_view value) {
  std::string out;
  out.reserve(salt.size() + value.size() + 48);
  // An empty salt drops the whole entry, key included.
  if (!salt.empty()) out += fmt::format("4:salt{}:{}", salt.size(), salt);
  // The value follows unchanged, already bencoded: seq 7 with "2:hi" gives "3:seqi7e1:v2:hi".
  out += fmt::format("3:seqi{}e1:v", seq);
  out += value;
  return out;
}

std::array<std::uint8_t, 64> sign(const DeviceKey& key, std::string_view salt, std::int64_t seq,
                                  std::string_view value) {
  return detail::ed25519_sign(key, ByteView(signed_bytes(salt, seq, value)));
}

bool verify(const Key32& key, std::string_view salt, std::int64_t seq, std::string_view value, ByteView signature) {
  return detail::ed25519_verify(key, ByteView(signed_bytes(salt, seq, value)), signature);
}

}  // namespace zavc::sign::dht_item
