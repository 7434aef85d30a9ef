// The log line of a skipped nested entry into guarded UI state.
#include "zavc/ui/guard.hpp"

#include <filesystem>

#include "zavc/core/log.hpp"

namespace zavc::ui::detail {

void log_reentry(const std::string& target, const std::string& name, const std::source_location& at) {
  // The target is the caller's module, so the line reads as that module's own.
  if (log::enabled(log::Level::Error, target)) {
    const std::string place = std::filesystem::path(at.file_name()).filename().string() + ":" +
                              std::to_string(at.line()) + ":" + std::to_string(at.column());
    log::emit(log::Level::Error, target, name + " уже занято — повторный вход пропущен", {log::kv("at", place)});
  }
}

}  // namespace zavc::ui::detail
