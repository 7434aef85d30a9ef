// The user text of a server Error code.
#pragma once

#include <cstdint>
#include <string_view>

namespace zavc::proto {

std::string_view error_code_text(std::int32_t code);

}  // namespace zavc::proto
