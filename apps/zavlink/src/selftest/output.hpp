// The self-test's progress lines: one printer for standard output, a whole
// line per call, flushed at once so the lines interleave cleanly with the
// log on standard error.
#pragma once

#include <string_view>

namespace zavc::selftest {

// Writes the text and a line end.
void print_line(std::string_view text);

}  // namespace zavc::selftest
