#include "app/areas.hpp"

#include <chrono>
#include <optional>

#include "ui/main_window/main_window_area.hpp"
#include "ui/account/account_area.hpp"
#include "ui/files/files_area.hpp"
#include "ui/main_window/flash.hpp"
#include "ui/requests/texts.hpp"
#include "ui/requests/requests_area.hpp"
#include "ui/trust/trust_area.hpp"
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

// The trusted-devices page reads the list the request windows keep, and
// hears about devices trusted there.
std::pair<std::shared_ptr<ui::requests::RequestsArea>, std::shared_ptr<ui::trust::TrustArea>> trust_areas() {
  auto trust_area = std::make_shared<std::weak_ptr<ui::trust::TrustArea>>();
  auto requests =
      std::make_shared<ui::requests::RequestsArea>([trust_area](std::vector<account::trust::TrustedDevice> sorted) {
        if (auto t = trust_area->lock()) t->show_trusted(sorted);
      });
  ui::trust::TrustDeps deps;
  deps.trust = [weak = std::weak_ptr(requests)]() -> std::shared_ptr<account::trust::TrustList> {
    auto r = weak.lock();
    return r ? r->trust() : nullptr;
  };
  deps.flash = [](ui::MainWindow* window, const QString& text) {
    main_window::flash_status(window, "flash_text", text);
  };
  auto trust = std::make_shared<ui::trust::TrustArea>(std::move(deps));
  *trust_area = trust;
  return {requests, trust};
}

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  auto [requests, trust] = trust_areas();
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  auto files = std::make_shared<ui::files::FilesArea>(ui::files::FilesDeps{.format_size = ui::requests::format_size});
  return {std::make_shared<main_window::MainWindowArea>(session_opener(sessions)),
          requests,
          trust,
          std::make_shared<ui::account_ui::AccountArea>(),
          files,
          sessions};
}

}  // namespace zavc::app
