#include "app/areas.hpp"

#include <chrono>
#include <optional>

#include "settings/settings.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "ui/requests/requests_area.hpp"
#include "ui/settings/settings_area.hpp"
#include "ui/tray/tray_area.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::app {

namespace main_window = ui::main_window;
namespace session_window = ui::session_window;

session_window::SessionWindowRequest window_request(const main_window::ConnectedSession& s) {
  session_window::SessionWindowRequest r;
  r.title = s.title;
  r.peer_name = s.peer_label;
  r.subtitle = s.subtitle;
  r.verification_code = s.verification_code;
  r.control_right = (s.granted & main_window::k_right_control) != 0;
  r.clipboard_right = (s.granted & main_window::k_right_clipboard) != 0;
  r.files_right = (s.granted & main_window::k_right_files) != 0;
  r.files_only = s.kind.mode == 3;
  r.call = s.kind.call;
  return r;
}

void keep_compact_setting(ui::SessionWindowFacade& facade, const std::filesystem::path& dir) {
  facade.set_compact_view(settings::load_settings(dir).compact);
  QObject::connect(&facade, &ui::SessionWindowFacade::compact_view_toggled, &facade, [dir](bool on) {
    auto saved = settings::update_settings(dir, [on](settings::Settings& s) { s.compact = on; });
    if (!saved) ZLOG_WARN("zavlink_poc::gui", "настройка не сохранена", log::kv("error", saved.error().full()));
  });
}

main_window::SessionOpener session_opener(std::weak_ptr<session_window::SessionWindows> windows) {
  return [windows](const main_window::ConnectedSession& s, main_window::SessionEndHook hook) -> Result<void> {
    if (!s.session) return fail(Error("сеанса нет"));
    auto list = windows.lock();
    if (!list) return fail(Error("окна сеансов закрыты"));
    auto on_closed = [hook = std::move(hook)](std::optional<std::string> reason,
                                              std::chrono::steady_clock::duration open_for) {
      if (!hook) return;
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(open_for).count();
      hook(std::move(reason), static_cast<std::uint64_t>(secs));
    };
    auto key = list->open_session_window(std::move(*s.session), window_request(s), std::move(on_closed));
    if (!key) return fail(key.error());
    if (auto* facade = list->facade(*key)) keep_compact_setting(*facade, macos::data_dir());
    return {};
  };
}

// The session windows as the tray menu lists and acts on them.
ui::tray::ViewerWindowsPort tray_viewers(std::weak_ptr<session_window::SessionWindows> windows) {
  ui::tray::ViewerWindowsPort port;
  port.rows = [windows] {
    std::vector<ui::tray::ViewerRow> rows;
    auto list = windows.lock();
    if (!list) return rows;
    for (auto key : list->keys()) {
      auto* facade = list->facade(key);
      auto* handle = list->window(key);
      if (!facade) continue;
      const bool hidden = handle && handle->has_window() && !handle->window().isVisible();
      rows.push_back({facade->peer_name().toStdString(), key, facade->in_call(), hidden || facade->screen_detached(),
                      facade->call_only(), false});
    }
    return rows;
  };
  port.reopen = [windows](std::uint64_t key) {
    if (auto list = windows.lock()) list->reopen_session_window(key);
  };
  port.close = [windows](std::uint64_t key) {
    if (auto list = windows.lock()) list->close_session_window(key);
  };
  port.close_all = [windows] {
    if (auto list = windows.lock()) list->close_all_windows();
  };
  return port;
}

// The session windows' hooks into the tray and the main window: a closed
// window keeps its session while the program stays in the tray.
session_window::SessionHooks session_hooks(std::weak_ptr<ui::tray::TrayArea> tray) {
  session_window::SessionHooks hooks;
  hooks.keep_in_background = [tray] {
    auto t = tray.lock();
    return t && t->stays_in_tray();
  };
  hooks.rebuild_tray_menu = [tray] {
    if (auto t = tray.lock()) t->rebuild_menu();
  };
  hooks.show_main_window = [tray] {
    if (auto t = tray.lock()) t->show_main_window();
  };
  return hooks;
}

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  auto tray = std::make_shared<ui::tray::TrayArea>();
  tray->set_viewer_windows(tray_viewers(sessions));
  sessions->set_hooks(session_hooks(tray));
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  return {std::make_shared<main_window::MainWindowArea>(session_opener(sessions)),
          std::make_shared<ui::requests::RequestsArea>(), std::make_shared<ui::settings::SettingsArea>(), tray,
          sessions};
}

}  // namespace zavc::app
