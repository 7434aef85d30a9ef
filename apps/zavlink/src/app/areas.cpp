#include "app/areas.hpp"

#include <chrono>
#include <functional>
#include <optional>

#include "app/call_glue.hpp"
#include "app/call_legs.hpp"
#include "app/overlay_glue.hpp"
#include "app/small_windows_glue.hpp"
#include "app/own_share.hpp"
#include "app/panel_glue.hpp"
#include "app/test_call.hpp"
#include "settings/settings.hpp"
#include "ui/contacts/contacts_area.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "ui/account/account_area.hpp"
#include "ui/files/files_area.hpp"
#include "ui/messenger/messenger_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/pip/pip_area.hpp"
#include "ui/requests/requests_area.hpp"
#include "ui/settings/settings_area.hpp"
#include "ui/tray/tray_area.hpp"
#include "ui/update/update_area.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "ui/trust/trust_area.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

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
  // A call runs in the main window's call view; its session window stays hidden.
  r.mirrored = s.kind.call;
  r.control_granted = s.control_granted;
  if (s.session) r.peer_key = s.session->conn.remote_key();
  r.peer_id_text = s.peer_label;
  return r;
}

void keep_compact_setting(ui::SessionWindowFacade& facade, const std::filesystem::path& dir,
                          std::shared_ptr<settings::SettingsWriter> writer) {
  facade.set_compact_view(settings::load_settings(dir).compact);
  if (!writer) writer = settings::SettingsWriter::create(dir, {});
  QObject::connect(&facade, &ui::SessionWindowFacade::compact_view_toggled, &facade, [writer](bool on) {
    writer->change([on](settings::Settings& s) { s.compact = on; }, "настройка не сохранена");
  });
}

namespace {

// Keeps the run's settings writer for glue built before the run starts.
class SettingsHandle final : public area::Controller {
 public:
  Result<void> start(const area::Context& context, area::NetworkHooks&) override {
    writer_ = context.settings;
    return {};
  }
  void shutdown() override { writer_.reset(); }
  std::shared_ptr<settings::SettingsWriter> writer() const { return writer_.lock(); }

 private:
  std::weak_ptr<settings::SettingsWriter> writer_;
};

}  // namespace

main_window::SessionOpener session_opener(std::weak_ptr<session_window::SessionWindows> windows,
                                          SettingsSource settings, WindowOpened opened) {
  return [windows, settings, opened](const main_window::ConnectedSession& s,
                                     main_window::SessionEndHook hook) -> Result<void> {
    if (!s.session) return fail(Error("сеанса нет"));
    auto list = windows.lock();
    if (!list) return fail(Error("окна сеансов закрыты"));
    auto on_closed = [hook = std::move(hook)](std::optional<std::string> reason,
                                              std::chrono::steady_clock::duration open_for) {
      if (!hook) return;
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(open_for).count();
      hook(std::move(reason), static_cast<std::uint64_t>(secs));
    };
    // Read before the session moves into the window.
    const auto request = window_request(s);
    auto key = list->open_session_window(std::move(*s.session), request, std::move(on_closed));
    if (!key) return fail(key.error());
    if (auto* facade = list->facade(*key)) {
      keep_compact_setting(*facade, macos::data_dir(), settings ? settings() : nullptr);
      if (opened) opened(*key, *facade);
    }
    return {};
  };
}

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  auto tray = std::make_shared<ui::tray::TrayArea>();
  // The process's one list of calls to more computers: the call view adds
  // to it, the tray and the run's end take from it.
  CallLegs& call_list = call_legs();
  auto legs = std::make_shared<CallLegsArea>(call_list);
  auto requests = std::make_shared<ui::requests::RequestsArea>();
  auto calls = std::make_shared<ui::calls::CallsArea>(call_window_ports(call_list));
  auto panel_glue = std::make_shared<PanelGlue>();
  // The share toast's "Смотреть" brings the peer's screen back. The panel,
  // the tray and the session windows reach the picker and the panel through
  // the run's host windows' model.
  auto picker = std::make_shared<ui::picker::PickerArea>(panel_glue->watch_peer_screen(sessions));
  ui::panel::PanelDeps panel;
  panel_glue->fill(panel);
  auto panel_area = std::make_shared<ui::panel::PanelArea>(std::move(panel));
  session_window::SessionHooks hooks;
  // A session window's own-screen button shows this computer to its peer.
  auto own_share = std::make_shared<OwnShareGlue>(picker, sessions);
  own_share->fill(hooks);
  panel_glue->fill_toast_hooks(hooks, picker);
  hooks.window_gone = [gone = hooks.window_gone, close = hooks.close_share_toast](std::uint64_t key) {
    if (gone) gone(key);
    close(key);
  };
  add_call_hooks(hooks, macos::data_dir());
  sessions->set_hooks(std::move(hooks));
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  auto settings_handle = std::make_shared<SettingsHandle>();
  auto opener = session_opener(sessions, [weak = std::weak_ptr(settings_handle)] {
    auto h = weak.lock();
    return h ? h->writer() : nullptr;
  });
  auto main = std::make_shared<main_window::MainWindowArea>(std::move(opener), call_steps(calls));
  auto messenger = std::make_shared<ui::messenger::MessengerArea>();
  auto chat = std::make_shared<ui::chat_window::ChatArea>(chat_deps());
  panel_glue->set_chat(chat);
  return {settings_handle,
          main,
          requests,
          std::make_shared<ui::trust::TrustArea>(),
          std::make_shared<ui::contacts::ContactsArea>(),
          std::make_shared<ui::account_ui::AccountArea>(),
          std::make_shared<ui::files::FilesArea>(),
          std::make_shared<ui::settings::SettingsArea>(),
          std::make_shared<ui::update::UpdateArea>(),
          tray,
          legs,
          sessions,
          messenger,
          picker,
          own_share,
          panel_glue,
          panel_area,
          calls,
          std::make_shared<ui::call_overlay::OverlayArea>(overlay_deps()),
          chat,
          std::make_shared<ui::pip::PipArea>(),
          std::make_shared<TestCallArea>(test_call_deps(calls))};
}

}  // namespace zavc::app
