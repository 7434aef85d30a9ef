// Address items read from the DHT come from anyone: decoding must hold on
// any bytes, and what it accepts must encode back to the same addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zavc/net/dht.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto addrs = zavc::net::dht::decode_addrs(in);
  if (!addrs) return 0;
  auto again = zavc::net::dht::decode_addrs(zavc::net::dht::encode_addrs(*addrs));
  if (!again || *again != *addrs) std::abort();
  return 0;
}
