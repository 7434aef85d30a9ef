// The log line of a skipped nested entry into guarded UI state.
#include "zavc/ui/guard.hpp"

#include "zavc/core/log.hpp"

namespace zavc::ui::detail {

void log_reentry(const std::string& target, const std::string& name) {
  // The target is the caller's module, so the line reads as that module's own.
  if (log::enabled(log::Level::Error, target)) {
    log::emit(log::Level::Error, target, name + " уже занято — повторный вход пропущен", {});
  }
}

}  // namespace zavc::ui::detail
