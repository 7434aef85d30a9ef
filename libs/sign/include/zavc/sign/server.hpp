// Signing as the service's server. The device never signs an ID binding;
// only the local service server (tools/zavc-server) includes this header.
#pragma once

#include <string>

#include "zavc/sign/crypto.hpp"

namespace zavc::sign::crypto {

// Signs an encoded IdBinding under "zavc/v1/id-binding" with the server's key.
Signed sign_id_binding(const DeviceKey& server_key, std::string payload);

}  // namespace zavc::sign::crypto
