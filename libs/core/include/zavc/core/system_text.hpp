// The user's words for the system's own error codes: the C library and the
// resolver speak English, and their texts end up in front of the user.
#pragma once

#include <string>
#include <system_error>

namespace zavc::core {

// A Russian text for errno values and resolver errors met when connecting,
// binding and reading files; other codes keep the system's text.
std::string system_text(int err);
std::string system_text(const std::error_code& ec);

}  // namespace zavc::core
