#include "ui/tray/tray_area.hpp"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include "host/operations.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::tray {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
// The menu follows sessions, calls and windows of several areas; comparing
// their state once a second costs nothing and needs no hook in each.
constexpr int k_poll_ms = 1000;

// The icon's callbacks are set once per process; they reach the area that
// runs now through this slot.
std::weak_ptr<TrayMenuState>& live_menu() {
  static std::weak_ptr<TrayMenuState> slot;
  return slot;
}
std::function<void()>& live_open() {
  static std::function<void()> open;
  return open;
}

void on_menu_event(const std::string& id) {
  if (id == "open") {
    if (live_open()) live_open()();
  } else if (id == "quit") {
    ZLOG_INFO(k_log, "меню значка: выход");
    QCoreApplication::quit();
  } else if (auto n = parse_item_id(id)) {
    ui::post([n = *n] {
      if (auto state = live_menu().lock()) state->on_tray_action(n);
    });
  }
}

HostRow host_row(const host::HostSessionInfo& info) {
  HostRow r;
  r.label = info.label;
  r.key = info.session_id;
  r.call_right = info.call_only;
  r.call_state = static_cast<std::uint8_t>(info.call_state);
  r.share_state = static_cast<std::uint8_t>(info.share_status);
  return r;
}

}  // namespace

TrayInputs TrayMenuState::gather() const {
  TrayInputs in;
  if (ports_.call_running) in.call_running = ports_.call_running();
  if (ports_.viewer_rows) in.viewers = ports_.viewer_rows();
  if (ports_.host_rows) in.hosts = ports_.host_rows();
  if (ports_.panel_hidden) in.panel_hidden = ports_.panel_hidden();
  return in;
}

void TrayMenuState::rebuild() {
  last_ = gather();
  built_ = true;
  TrayMenu menu = build_tray_menu(last_, next_number_);
  actions_ = std::move(menu.actions);
  entries_ = menu.entries;
  mac_tray::set_menu_entries(std::move(menu.entries));
  // Not inside a menu's own signal: the old menu goes when the new is set.
  if (auto* app = QCoreApplication::instance()) QTimer::singleShot(0, app, [] { mac_tray::menu_closure(); });
}

void TrayMenuState::refresh() {
  if (!built_ || gather() != last_) rebuild();
}

bool TrayMenuState::on_tray_action(std::uint32_t number) {
  const auto it = actions_.find(number);
  if (it == actions_.end()) return false;
  const TrayAction action = it->second;
  ZLOG_INFO(k_log, "меню значка", log::kv("a", describe(action)));
  if (ports_.run) ports_.run(action);
  rebuild();
  return true;
}

TrayArea::TrayArea() = default;
TrayArea::~TrayArea() = default;

void TrayArea::show_main_window() {
  auto window = window_.lock();
  if (!window) return;
  QQuickWindow& w = window->window();
  w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
  w.show();
  w.raise();
  w.requestActivate();
}

bool TrayArea::stays_in_tray() const {
  auto window = window_.lock();
  return window && window->settings()->hide_on_close() && icon_shown();
}

bool TrayArea::icon_shown() const { return state_ && QSystemTrayIcon::isSystemTrayAvailable(); }

Result<void> TrayArea::start(const area::Context& context, area::NetworkHooks&) {
  window_ = context.main_window;
  std::weak_ptr<host::HostSessions> sessions = context.sessions;
  TrayPorts ports;
  ports.viewer_rows = viewers_.rows;
  ports.host_rows = [sessions] {
    std::vector<HostRow> rows;
    if (auto s = sessions.lock()) {
      for (const auto& info : host::session_infos(*s)) rows.push_back(host_row(info));
    }
    return rows;
  };
  ports.panel_hidden = host_windows_.panel_hidden;
  ports.call_running = [window = window_] {
    auto w = window.lock();
    return w && w->ui_state().call_phase() != ui::CallPhase::None;
  };
  ports.run = [this, sessions](const TrayAction& a) {
    auto s = sessions.lock();
    auto with_host = [&s](auto fn) {
      if (s) fn(*s);
    };
    auto viewer = [](const std::function<void(std::uint64_t)>& fn, std::uint64_t id) {
      if (fn) fn(id);
    };
    switch (a.kind) {
      case ActionKind::OpenWindow:
        viewer(viewers_.reopen, a.id);
        break;
      case ActionKind::EndViewerCall:
        viewer(viewers_.end_call, a.id);
        break;
      case ActionKind::CloseViewer:
        viewer(viewers_.close, a.id);
        break;
      case ActionKind::HostEndCall:
        with_host([&](host::HostSessions& r) { host::end_call(r, a.id); });
        break;
      case ActionKind::HostShare:
        with_host([&](host::HostSessions& r) {
          if (a.on) {
            host::start_share(r, host::Which::session(a.id));
          } else {
            host::stop_share(r, host::Which::session(a.id));
          }
        });
        break;
      case ActionKind::HostClose:
        with_host([&](host::HostSessions& r) { host::close_session(r, a.id); });
        break;
      case ActionKind::EndAllCalls:
        with_host([](host::HostSessions& r) { host::end_all_calls(r); });
        break;
      case ActionKind::CloseAll:
        if (viewers_.close_all) viewers_.close_all();
        with_host([](host::HostSessions& r) { host::close_all_sessions(r); });
        break;
      case ActionKind::OpenCalls:
        show_main_window();
        break;
      case ActionKind::HostStartShare:
        if (host_windows_.open_picker) host_windows_.open_picker(a.id, false);
        break;
      case ActionKind::SwitchSource:
        if (host_windows_.open_picker) host_windows_.open_picker(std::nullopt, true);
        break;
      case ActionKind::ShowPanel:
        if (host_windows_.show_panel) host_windows_.show_panel();
        break;
      case ActionKind::EndLeg:
        // Call legs come with the call controller.
        ZLOG_INFO(k_log, "действие меню значка ещё не подключено", log::kv("a", describe(a)));
        break;
    }
  };
  state_ = std::make_shared<TrayMenuState>(std::move(ports));
  live_menu() = state_;
  live_open() = [this] { show_main_window(); };
  mac_tray::set_callbacks({[] {
                             if (live_open()) live_open()();
                           },
                           [] { QCoreApplication::quit(); },
                           [](std::uint32_t n) { on_menu_event("i" + std::to_string(n)); }});
  mac_tray::set_menu_event_handler(on_menu_event);
  state_->rebuild();
  mac_tray::install();
  poll_ = std::make_unique<QTimer>();
  poll_->setInterval(k_poll_ms);
  QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), [state = state_] { state->refresh(); });
  poll_->start();
  return {};
}

void TrayArea::rebuild_menu() {
  if (state_) state_->rebuild();
}

void TrayArea::shutdown() {
  poll_.reset();
  live_open() = nullptr;
  live_menu().reset();
  mac_tray::remove_status_item();
  state_.reset();
}

}  // namespace zavc::ui::tray
