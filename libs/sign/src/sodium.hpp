// Internal: libsodium set-up shared by the library's sources.
#pragma once

namespace zavc::sign::detail {

// Initialises libsodium once (it picks its fastest implementations); safe
// from any thread. A library that cannot start is an internal fault.
void sodium_ready();

}  // namespace zavc::sign::detail
