#include "app/areas.hpp"

#include <chrono>
#include <optional>

#include "ui/contacts/contacts_area.hpp"
#include "ui/main_window/main_window_area.hpp"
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
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  auto requests = std::make_shared<ui::requests::RequestsArea>();
  // The contacts' cards mark trusted devices from the list the requests read.
  auto contacts = std::make_shared<ui::contacts::ContactsArea>([weak = std::weak_ptr(requests)] {
    auto r = weak.lock();
    auto trust = r ? r->trust() : nullptr;
    return trust ? trust->devices() : std::vector<account::trust::TrustedDevice>{};
  });
  // A session the connect card recorded shows in the history at once.
  auto main = std::make_shared<main_window::MainWindowArea>(session_opener(sessions), [weak = std::weak_ptr(contacts)] {
    if (auto c = weak.lock()) c->refresh_history();
  });
  return {main, requests, contacts, sessions};
}

}  // namespace zavc::app
