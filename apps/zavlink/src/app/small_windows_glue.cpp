#include "app/small_windows_glue.hpp"

#include "ui/panel/logic.hpp"
#include "zavc/ui/session_window.hpp"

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

ui::pip::PipPorts pip_ports(std::weak_ptr<ui::session_window::SessionWindows> windows) {
  ui::pip::PipPorts ports;
  ports.facade = [windows](std::uint64_t key) -> ui::SessionWindowFacade* {
    auto list = windows.lock();
    return list ? list->facade(key) : nullptr;
  };
  ports.window = [windows](std::uint64_t key) -> QQuickWindow* {
    auto list = windows.lock();
    auto* handle = list ? list->window(key) : nullptr;
    return handle && handle->has_window() ? &handle->window() : nullptr;
  };
  return ports;
}

void connect_pip(ui::SessionWindowFacade& facade, std::uint64_t key, std::weak_ptr<ui::pip::PipArea> pip) {
  QObject::connect(&facade, &ui::SessionWindowFacade::toggle_screen_window, &facade, [pip, key] {
    auto a = pip.lock();
    if (a && a->controller()) a->controller()->toggle(key);
  });
}

}  // namespace zavc::app
