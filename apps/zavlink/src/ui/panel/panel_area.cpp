#include "ui/panel/panel_area.hpp"

#include <QQuickWindow>

#include "ui/panel/prefs_store.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::panel {

Result<void> PanelArea::start(const area::Context& context, area::NetworkHooks&) {
  PanelDeps deps = deps_;
  deps.sessions = context.sessions;
  if (!deps.save_prefs && !context.data_dir.empty()) {
    deps.prefs = prefs_from(settings::load_settings(context.data_dir));
    deps.save_prefs = prefs_saver(
        context.settings ? context.settings : settings::SettingsWriter::on_pool(context.data_dir, context.executor));
  }
  if (!deps.show_main_window && context.main_window) {
    std::weak_ptr<MainWindow> main = context.main_window;
    deps.show_main_window = [main] {
      if (auto w = main.lock()) {
        w->window().show();
        w->window().raise();
        w->window().requestActivate();
      }
    };
  }
  if (!deps.open_downloads) deps.open_downloads = [] { macos::open_path(macos::downloads_dir()); };
  controller_ = PanelController::create(std::move(deps));
  if (!context.host_updates) return {};
  std::weak_ptr<PanelController> weak = controller_;
  context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>& sessions) {
    if (auto c = weak.lock()) c->update(sessions);
  });
  context.host_updates->on_file([weak](const host::FileEvent& event) {
    const auto* file = std::get_if<host::FileReceived>(&event);
    if (!file || !file->ok) return;
    if (auto c = weak.lock()) c->note_received_file(file->text);
  });
  context.host_updates->on_event([weak](const host::HostEvent& event) {
    if (!std::holds_alternative<host::event::ChatReceived>(event)) return;
    auto c = weak.lock();
    if (c && c->facade()) c->note_unread_chat(c->facade()->unread_chat() + 1);
  });
  return {};
}

void PanelArea::shutdown() {
  if (controller_) controller_->close();
}

}  // namespace zavc::ui::panel
