// The device key: the installation's one Ed25519 key pair, kept as its raw
// 32-byte secret in device.key. Its public key is the endpoint id, the key
// the server binds to the device ID and the key that signs pairing messages.
#pragma once

#include <filesystem>

#include "zavc/core/error.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::identity {

// Loads the key file, or makes and stores a new key when it is missing or is
// a Windows-sealed file (kept aside as "<name>.key.unreadable-<secs>").
// A file of another length than 32 bytes is an error and stays untouched.
Result<sign::DeviceKey> load_or_create(const std::filesystem::path& path);

// The same key pair as the QUIC endpoint's secret, so the endpoint id is
// exactly the device's public key.
p2p::SecretKey endpoint_key(const sign::DeviceKey& key);

}  // namespace zavc::net::identity
