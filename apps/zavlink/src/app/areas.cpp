#include "app/areas.hpp"

#include <chrono>
#include <optional>

#include "gui/window_actions.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "ui/requests/requests_area.hpp"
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
  r.control_granted = s.control_granted;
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

namespace {

// The session windows' way back to the main window ("Главное окно").
class SessionWindowLinks final : public area::Controller {
 public:
  explicit SessionWindowLinks(std::shared_ptr<session_window::SessionWindows> windows) : windows_(std::move(windows)) {}
  Result<void> start(const area::Context& context, area::NetworkHooks&) override {
    if (!context.main_window) return {};
    session_window::SessionHooks hooks;
    hooks.show_main_window = [main = ui::UiWindow::as_weak(*context.main_window)] { gui::show_main_window(main); };
    windows_->set_hooks(std::move(hooks));
    return {};
  }
  void shutdown() override {}

 private:
  std::shared_ptr<session_window::SessionWindows> windows_;
};

}  // namespace

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  return {std::make_shared<main_window::MainWindowArea>(session_opener(sessions)),
          std::make_shared<ui::requests::RequestsArea>(), sessions, std::make_shared<SessionWindowLinks>(sessions)};
}

}  // namespace zavc::app
