// The windows' name for the program's one size text: "1023 Б", "1 КБ",
// "1,5 МБ", "5120,0 ГБ" (the core's, which the file library's texts use too).
#pragma once

#include "zavc/core/text.hpp"

namespace zavc::area {

using text::format_size;

}  // namespace zavc::area
