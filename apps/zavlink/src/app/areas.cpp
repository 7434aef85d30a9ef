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
  QObject::connect(&facade, &ui::SessionWindowFacade::compact_view_toggled, &facade,
                   [writer](bool on) { writer->change([on](settings::Settings& s) { s.compact = on; }); });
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
      auto controller = list->find(key);
      const bool in_call_view = controller && controller->request().mirrored;
      rows.push_back({facade->peer_name().toStdString(), key, facade->in_call(), hidden || facade->screen_detached(),
                      facade->call_only(), in_call_view});
    }
    return rows;
  };
  port.reopen = [windows](std::uint64_t key) {
    if (auto list = windows.lock()) list->reopen_session_window(key);
  };
  port.end_call = [windows](std::uint64_t key) {
    auto list = windows.lock();
    auto c = list ? list->find(key) : nullptr;
    if (c && c->facade().in_call()) c->toggle_call();
  };
  port.close = [windows](std::uint64_t key) {
    if (auto list = windows.lock()) list->close_session_window(key);
  };
  port.close_all = [windows] {
    if (auto list = windows.lock()) list->close_all_windows();
  };
  return port;
}

// The call participants this computer added, as the tray menu lists and ends them.
ui::tray::CallLegsPort tray_legs(CallLegs& legs) {
  ui::tray::CallLegsPort port;
  port.rows = [&legs] {
    std::vector<ui::tray::LegRow> rows;
    for (auto& r : legs.rows()) rows.push_back({std::move(r.name), r.id});
    return rows;
  };
  port.end = [&legs](std::uint64_t id) { legs.end_leg(id); };
  port.end_all = [&legs] { legs.end_all(); };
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
  tray->set_call_legs(tray_legs(call_legs()));
  // Legs come and go on the runtime's threads; the menu follows on the UI thread.
  auto legs = std::make_shared<CallLegsArea>(call_legs(), [weak = std::weak_ptr(tray)] {
    ui::post([weak] {
      if (auto t = weak.lock()) t->rebuild_menu();
    });
  });
  auto requests = std::make_shared<ui::requests::RequestsArea>();
  // The call view reads and drives the session windows.
  // Files handed to a host's call go out as the host's chat window sends them.
  auto chat_slot = std::make_shared<std::weak_ptr<ui::chat_window::ChatArea>>();
  auto call_ports = call_window_ports(sessions);
  call_ports.host_files = [chat_slot](std::vector<std::string> paths) {
    auto c = chat_slot->lock();
    if (c && c->controller()) c->controller()->send_paths({paths.begin(), paths.end()});
  };
  auto calls = std::make_shared<ui::calls::CallsArea>(std::move(call_ports));
  tray->set_ending_here([weak = std::weak_ptr(calls)] {
    auto c = weak.lock();
    if (c && c->controller()) c->controller()->note_ended_here();
  });
  auto panel_glue = std::make_shared<PanelGlue>(calls);
  // The panel's share button and source chip open the picker.
  // The share toast's "Смотреть" brings the peer's screen back.
  auto picker = std::make_shared<ui::picker::PickerArea>(panel_glue->watch_peer_screen(sessions));
  ui::panel::PanelDeps panel;
  panel_glue->fill(panel);
  panel.open_picker = [weak = std::weak_ptr<ui::picker::PickerArea>(picker)](bool change) {
    if (auto p = weak.lock()) p->open_for_host(change);
  };
  // A hidden panel comes back through the tray's menu, so it hides only
  // while the icon is there.
  panel.can_unhide = [weak = std::weak_ptr(tray)] {
    auto t = weak.lock();
    return t && t->icon_shown();
  };
  panel.hidden_changed = [weak = std::weak_ptr(tray)] {
    if (auto t = weak.lock()) t->rebuild_menu();
  };
  auto panel_area = std::make_shared<ui::panel::PanelArea>(std::move(panel));
  ui::tray::HostWindowsPort host_windows;
  host_windows.panel_hidden = [weak = std::weak_ptr(panel_area)] {
    auto a = weak.lock();
    return a && a->controller() && a->controller()->hidden();
  };
  host_windows.show_panel = [weak = std::weak_ptr(panel_area)] {
    if (auto a = weak.lock(); a && a->controller()) a->controller()->unhide();
  };
  host_windows.open_picker = [weak = std::weak_ptr(picker)](std::optional<std::uint64_t> session, bool change) {
    if (auto p = weak.lock()) p->open_for_host(change, session);
  };
  tray->set_host_windows(std::move(host_windows));
  // One set of hooks for the session windows: the tray's, and the session
  // window's "change what I show" opening the same picker.
  session_window::SessionHooks hooks = session_hooks(tray);
  hooks.change_source = [weak = std::weak_ptr<ui::picker::PickerArea>(picker)] {
    if (auto p = weak.lock()) p->open_for_host(true);
  };
  // A session window's own-screen button shows this computer to its peer.
  auto own_share = std::make_shared<OwnShareGlue>(picker, sessions);
  own_share->fill(hooks);
  panel_glue->fill_toast_hooks(hooks, picker);
  // A session window's picture-in-picture goes with it.
  auto pip = std::make_shared<ui::pip::PipArea>(pip_ports(sessions));
  hooks.window_gone = [gone = hooks.window_gone, close = hooks.close_share_toast,
                       weak_pip = std::weak_ptr(pip)](std::uint64_t key) {
    if (gone) gone(key);
    close(key);
    if (auto p = weak_pip.lock(); p && p->controller()) p->controller()->forget(key);
  };
  // A window over a peer's screen has its picture-in-picture too.
  own_share->on_window_opened([weak_pip = std::weak_ptr(pip)](std::uint64_t key, ui::SessionWindowFacade& facade) {
    connect_pip(facade, key, weak_pip);
  });
  // The call view comes back (from the tray, the toast or an answered call)
  // without the toast about it; a picture out in its own window goes back.
  std::weak_ptr<ui::picker::PickerArea> toast_owner = picker;
  auto reopen_call_view = [toast_owner, weak_calls = std::weak_ptr(calls)] {
    auto p = toast_owner.lock();
    if (auto toast = p ? p->toast() : nullptr) toast->close();
    auto a = weak_calls.lock();
    if (a && a->controller()) a->controller()->reopen_call_view();
  };
  hooks.show_call_view = reopen_call_view;
  requests->set_reopen_call_view(reopen_call_view);
  tray->set_open_calls(reopen_call_view);
  hooks.picture_back = [weak_pip = std::weak_ptr(pip)](std::uint64_t key) {
    if (auto p = weak_pip.lock(); p && p->controller()) p->controller()->toggle(key);
  };
  // A mirrored call's pictures, chat lines and transfers reach the call view.
  add_call_view_hooks(hooks, calls);
  add_call_hooks(hooks, macos::data_dir());
  sessions->set_hooks(std::move(hooks));
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  auto settings_handle = std::make_shared<SettingsHandle>();
  auto opener = session_opener(
      sessions,
      [weak = std::weak_ptr(settings_handle)] {
        auto h = weak.lock();
        return h ? h->writer() : nullptr;
      },
      [weak_pip = std::weak_ptr(pip)](std::uint64_t key, ui::SessionWindowFacade& facade) {
        connect_pip(facade, key, weak_pip);
      });
  auto main = std::make_shared<main_window::MainWindowArea>(std::move(opener), call_steps(calls));
  // Files dropped on the main window during a call go to the call's chat.
  auto messenger =
      std::make_shared<ui::messenger::MessengerArea>([weak = std::weak_ptr(calls)](const QStringList& paths) {
        auto a = weak.lock();
        if (!a || !a->controller()) return;
        std::vector<std::string> files;
        for (const QString& p : paths) files.push_back(p.toStdString());
        a->controller()->send_call_files(std::move(files));
      });
  auto chat = std::make_shared<ui::chat_window::ChatArea>(chat_deps(calls, panel_area));
  *chat_slot = chat;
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
          pip,
          std::make_shared<TestCallArea>(test_call_deps(calls))};
}

}  // namespace zavc::app
