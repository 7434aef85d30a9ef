// The start-up services around logging: the pipeline, the report of an
// earlier crash and the crash hook that appends to crash.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/panic.hpp"

namespace zavc::main {

inline constexpr std::string_view k_log_target = "zavlink_poc::main";

// Installs the process's one logging pipeline (see log_setup.hpp).
void init_logging(std::optional<std::filesystem::path> file);

// Logs the last three lines of crash.txt as one warning, then installs the
// crash hook (panics, std::terminate and fatal signals).
void report_previous_crash(const std::filesystem::path& data_dir);

// The crash hook's body.
void panic_hook(const core::PanicInfo& info);

// "{secs} Zavlink {version}: падение в потоке «{thread}» ({at}): {what}\n"
std::string crash_line(std::int64_t unix_secs, std::string_view version, const core::PanicInfo& info);

// The joined tail of crash.txt's text ("c | d | e"); empty for no lines.
std::string crash_tail(std::string_view text);

}  // namespace zavc::main
