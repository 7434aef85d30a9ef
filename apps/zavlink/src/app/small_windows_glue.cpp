#include "app/small_windows_glue.hpp"

#include "ui/panel/logic.hpp"

namespace zavc::app {

ui::chat_window::ChatDeps chat_deps() {
  ui::chat_window::ChatDeps deps;
  deps.panel_gone = [](const std::vector<host::HostSessionInfo>& sessions) {
    return sessions.empty() || !ui::panel::panel_wanted(sessions);
  };
  return deps;
}

}  // namespace zavc::app
