// Stored files sealed by the Windows build (DPAPI) start with a marker; they
// cannot be opened here. Loaders of files that may be sealed pass the bytes
// through unseal first.
#pragma once

#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::sign::sealed {

// "ZLDP", "1" and a line feed.
inline constexpr std::string_view k_marker{"ZLDP1\n", 6};

// Refuses a sealed file with "файл запечатан DPAPI Windows — на этой системе
// его не раскрыть"; returns a copy of any other file (the caller wipes it).
Result<std::string> unseal(std::string_view file_bytes);

}  // namespace zavc::sign::sealed
