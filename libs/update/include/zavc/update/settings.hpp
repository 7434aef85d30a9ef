// Built-in update site address and manifest verification key.
#pragma once

#include <string>
#include <string_view>

#include "zavc/update/manifest.hpp"

namespace zavc::update {

inline constexpr std::string_view k_update_url = "https://zavapp.org/download";

// Public half of the key that signs the published manifests.
inline constexpr PublicKey k_update_key = {0xcd, 0xe3, 0x0a, 0x8b, 0xee, 0xb6, 0xa8, 0x4b, 0xbb, 0x25, 0xda,
                                           0xc6, 0xfd, 0x0e, 0x33, 0x1c, 0x10, 0x2e, 0xdf, 0x87, 0x55, 0x74,
                                           0x34, 0x91, 0x1b, 0x14, 0xa5, 0xc5, 0x1b, 0x21, 0xc2, 0x73};

// ZAVC_UPDATE_URL verbatim when it is set and valid UTF-8, else k_update_url.
std::string configured_update_url();

}  // namespace zavc::update
