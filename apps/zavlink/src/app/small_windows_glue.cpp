#include "app/small_windows_glue.hpp"

#include "ui/panel/logic.hpp"

namespace zavc::app {

ui::chat_window::ChatDeps chat_deps(std::weak_ptr<ui::calls::CallsArea> calls,
                                    std::weak_ptr<ui::panel::PanelArea> panel) {
  ui::chat_window::ChatDeps deps;
  deps.in_host_call = [calls] {
    auto a = calls.lock();
    return a && a->controller() && a->controller()->phase().kind == ui::calls::PhaseKind::HostCall;
  };
  deps.panel_unread = [panel](int count) {
    auto p = panel.lock();
    if (p && p->controller()) p->controller()->note_unread_chat(count);
  };
  // The peers' answers and the sends' progress reach the host's call chat.
  deps.call_item = [calls](const ui::chat_window::CallFileItem& item) {
    auto a = calls.lock();
    if (a && a->controller()) {
      a->controller()->push_host_item(item.key, item.mine, item.name, item.size, item.progress, item.status, item.kind);
    }
  };
  deps.panel_gone = [](const std::vector<host::HostSessionInfo>& sessions) {
    return sessions.empty() || !ui::panel::panel_wanted(sessions);
  };
  return deps;
}

}  // namespace zavc::app
