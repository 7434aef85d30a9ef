// The self-test's key and login storage step: an old unprotected key file
// keeps its key, and neither the key nor the saved login is sealed here.
#pragma once

#include <filesystem>

#include "zavc/core/error.hpp"

namespace zavc::selftest {

// Works in a folder of its own inside `dir` and removes it whatever the outcome.
Result<void> check_secrets(const std::filesystem::path& dir);

// At least 6 bytes starting with the sealed-file marker.
bool looks_sealed(std::string_view bytes);

}  // namespace zavc::selftest
