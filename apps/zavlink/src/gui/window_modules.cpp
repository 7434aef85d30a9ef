#include "gui/window_modules.hpp"

#include <chrono>
#include <optional>

#include "ui/requests/install.hpp"
#include "ui/session_window/controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/identity.hpp"

namespace zavc::gui {

namespace {

session_win::SessionWindowRequest window_request(const ConnectedSession& s) {
  session_win::SessionWindowRequest r;
  r.title = s.title;
  r.peer_name = s.peer_label;
  r.subtitle = s.subtitle;
  r.verification_code = s.verification_code;
  r.control_right = (s.granted & k_right_control) != 0;
  r.clipboard_right = (s.granted & k_right_clipboard) != 0;
  r.files_right = (s.granted & k_right_files) != 0;
  r.files_only = s.kind.mode == 3;
  r.call = s.kind.call;
  return r;
}

// Opens each connected session in its own session window (UI thread).
SessionOpener session_windows(const GuiContext& c) {
  return [ex = c.executor](const ConnectedSession& s, SessionEndHook hook) -> Result<void> {
    if (!s.session) return fail(Error("сеанса нет"));
    auto on_closed = [hook = std::move(hook)](std::optional<std::string> reason,
                                              std::chrono::steady_clock::duration open_for) {
      if (!hook) return;
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(open_for).count();
      hook(std::move(reason), static_cast<std::uint64_t>(secs));
    };
    auto key = session_win::SessionWindows::instance().open_session_window(ex, std::move(*s.session), window_request(s),
                                                                           std::move(on_closed));
    if (!key) return fail(key.error());
    return {};
  };
}

// The host's question windows and the trusted list; the handler answers the
// node's connection requests. Called on the UI thread before the network
// starts, which loads the same device key.
std::shared_ptr<net::IncomingRequestHandler> request_windows(const GuiContext& c,
                                                             std::optional<ui::requests::Installed>& keep) {
  auto key = net::identity::load_or_create(c.data_dir / "device.key");
  if (!key) {
    ZLOG_ERROR("zavlink_poc::gui", "окна запросов не запущены: ключ устройства не прочитан",
               log::kv("error", key.error().full()));
    return nullptr;
  }
  ui::requests::InstallDeps deps;
  deps.trusted_path = c.data_dir / "trusted.txt";
  deps.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  deps.sessions = c.sessions;
  keep = ui::requests::install(std::move(deps));
  return keep->handler;
}

}  // namespace

WindowModules window_modules() {
  WindowModules m;
  auto requests = std::make_shared<std::optional<ui::requests::Installed>>();
  // Set on the UI thread before the network starts, never again: the
  // network's threads read it without a lock.
  auto trust = std::make_shared<std::shared_ptr<account::trust::TrustList>>();
  m.requests = [requests, trust](const GuiContext& c) {
    auto handler = request_windows(c, *requests);
    if (*requests) *trust = (*requests)->trust;
    return handler;
  };
  m.trusted_viewer = [trust](const net::Key32& key) { return *trust && account::trust::is_trusted(**trust, key); };
  m.on_shutdown.push_back([requests] { requests->reset(); });
  m.session_window = session_windows;
  m.on_shutdown.push_back([] { session_win::SessionWindows::instance().close_all_windows(); });
  return m;
}

}  // namespace zavc::gui
