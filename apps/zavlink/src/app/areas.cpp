#include "app/areas.hpp"

#include <chrono>
#include <optional>

#include "ui/main_window/main_window_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/requests/requests_area.hpp"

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
    return {};
  };
}

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  // The panel's share button and source chip open the picker.
  auto picker = std::make_shared<ui::picker::PickerArea>();
  ui::panel::PanelDeps panel;
  panel.open_picker = [weak = std::weak_ptr<ui::picker::PickerArea>(picker)](bool change) {
    if (auto p = weak.lock()) p->open_for_host(change);
  };
  // The session window's "change what I show" opens the same picker.
  session_window::SessionHooks hooks;
  hooks.change_source = [weak = std::weak_ptr<ui::picker::PickerArea>(picker)] {
    if (auto p = weak.lock()) p->open_for_host(true);
  };
  sessions->set_hooks(std::move(hooks));
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  return {std::make_shared<main_window::MainWindowArea>(session_opener(sessions)),
          std::make_shared<ui::requests::RequestsArea>(), sessions, picker,
          std::make_shared<ui::panel::PanelArea>(panel)};
}

}  // namespace zavc::app
