// The one way the windows write an amount of data: "1023 Б", "1 КБ",
// "1,5 МБ", "5120,0 ГБ".
#pragma once

#include <cstdint>
#include <string>

namespace zavc::area {

// Multiples of 1024 with a decimal comma; kilobytes are cut to whole ones,
// megabytes and gigabytes keep one decimal, rounded from the binary value
// (ties to even), so 2^30 − 1 bytes is still "1024,0 МБ".
std::string format_size(std::uint64_t bytes);

}  // namespace zavc::area
