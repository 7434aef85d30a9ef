// Sealed mail bodies from the server: opening never crashes and, for bytes
// not sealed by us, never succeeds.
#include <cstdint>
#include <cstdlib>

#include "zavc/sign/mail_seal.hpp"

using namespace zavc::sign;

namespace {
const DeviceKey& own_key() {
  static const DeviceKey key = DeviceKey::from_seed(std::array<std::uint8_t, 32>{7, 7, 7});
  return key;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DeviceId own_id = *device_id::check(482913053);
  ByteView body(data, size);
  if (crypto::open_mail(body, own_key(), own_id)) std::abort();

  // A body sealed for us around the same bytes opens to them again.
  auto sealed = crypto::seal_mail(body, own_key().public_key(), own_id);
  if (!sealed) std::abort();
  auto opened = crypto::open_mail(*sealed, own_key(), own_id);
  if (!opened || ByteView(*opened).str() != body.str()) std::abort();
  return 0;
}
