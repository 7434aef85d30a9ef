#include "ui/tray/tray_area.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include "host/operations.hpp"
#include "model/data_folder.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/icon.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::tray {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
// While something runs, a second look each second catches what changes
// without a signal of its own (a window's hidden mark, say); with nothing
// running the menu waits for the signals alone, so an idle program sleeps.
constexpr int k_poll_ms = 1000;
// A window manager may still be placing the shown window.
constexpr int k_raise_again_ms = 150;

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
  r.call_state = info.call_state;
  r.share_state = static_cast<std::uint8_t>(info.share_status);
  return r;
}

template <typename... Args>
void call(const std::function<void(Args...)>& fn, Args... args) {
  if (fn) fn(args...);
}

}  // namespace

// A host session's call ends through the call registry, as every "Завершить" does.
HostSessionsPort host_sessions_port(std::weak_ptr<host::HostSessions> sessions,
                                    std::weak_ptr<model::CallRegistry> calls) {
  auto with = [sessions](auto fn) {
    return [sessions, fn](auto... args) {
      if (auto s = sessions.lock()) fn(*s, args...);
    };
  };
  HostSessionsPort port;
  port.end_call = [calls](std::uint64_t key) {
    if (auto c = calls.lock()) c->hang_up(model::CallSide::Host, key);
  };
  port.share = with([](host::HostSessions& r, std::uint64_t key, bool on) {
    if (on) {
      host::start_share(r, host::Which::session(key));
    } else {
      host::stop_share(r, host::Which::session(key));
    }
  });
  port.close = with([](host::HostSessions& r, std::uint64_t key) { host::close_session(r, key); });
  port.end_all_calls = [calls] {
    auto c = calls.lock();
    if (!c) return;
    for (const auto& s : c->states()) {
      if (s.side == model::CallSide::Host && s.under_way()) c->hang_up(s.side, s.id);
    }
  };
  port.close_all = with([](host::HostSessions& r) { host::close_all_sessions(r); });
  return port;
}

CallLegsPort call_legs_port(std::weak_ptr<model::CallRegistry> calls) {
  CallLegsPort port;
  port.rows = [calls] {
    std::vector<LegRow> rows;
    if (auto c = calls.lock()) {
      for (const auto& s : c->states()) {
        if (s.side == model::CallSide::Leg) rows.push_back({s.peer_name, s.id});
      }
    }
    return rows;
  };
  port.end = [calls](std::uint64_t id) {
    if (auto c = calls.lock()) c->hang_up(model::CallSide::Leg, id);
  };
  port.end_all = [calls] {
    if (auto c = calls.lock()) c->hang_up_all(model::CallSide::Leg);
  };
  return port;
}

ViewerWindowsPort viewer_windows(std::weak_ptr<model::SessionRegistry> sessions,
                                 std::weak_ptr<model::CallRegistry> calls) {
  ViewerWindowsPort port;
  port.rows = [sessions] {
    std::vector<ViewerRow> rows;
    auto list = sessions.lock();
    if (!list) return rows;
    for (const auto& e : list->entries()) {
      rows.push_back({e.peer_name, e.key, e.in_call, e.hidden, e.call_only, e.in_call_view});
    }
    return rows;
  };
  port.reopen = [sessions](std::uint64_t key) {
    if (auto list = sessions.lock()) list->reopen(key);
  };
  port.end_call = [calls](std::uint64_t key) {
    if (auto c = calls.lock()) c->hang_up(model::CallSide::Viewer, key);
  };
  port.close = [sessions](std::uint64_t key) {
    if (auto list = sessions.lock()) list->close(key);
  };
  port.close_all = [sessions] {
    if (auto list = sessions.lock()) list->close_all();
  };
  return port;
}

void carry_out(const TrayAction& a, const ActionTargets& to) {
  switch (a.kind) {
    case ActionKind::EndViewerCall:
    case ActionKind::CloseViewer:
    case ActionKind::EndLeg:
    case ActionKind::HostEndCall:
    case ActionKind::HostClose:
    case ActionKind::EndAllCalls:
    case ActionKind::CloseAll:
      call(to.ending_here);
      break;
    default:
      break;
  }
  switch (a.kind) {
    case ActionKind::OpenCalls:
      call(to.open_calls);
      break;
    case ActionKind::OpenWindow:
      call(to.viewers.reopen, a.id);
      break;
    case ActionKind::EndViewerCall:
      call(to.viewers.end_call, a.id);
      break;
    case ActionKind::CloseViewer:
      call(to.viewers.close, a.id);
      break;
    case ActionKind::EndLeg:
      // The leg stays listed until its connection ends.
      call(to.legs.end, a.id);
      break;
    case ActionKind::HostEndCall:
      call(to.hosts.end_call, a.id);
      break;
    case ActionKind::HostShare:
      call(to.hosts.share, a.id, a.on);
      break;
    case ActionKind::HostStartShare:
      if (to.host_windows.open_picker) to.host_windows.open_picker(a.id, false);
      break;
    case ActionKind::SwitchSource:
      if (to.host_windows.open_picker) to.host_windows.open_picker(std::nullopt, true);
      break;
    case ActionKind::ShowPanel:
      call(to.host_windows.show_panel);
      break;
    case ActionKind::HostClose:
      call(to.hosts.close, a.id);
      break;
    case ActionKind::EndAllCalls:
      if (to.viewers.rows && to.viewers.end_call) {
        for (const auto& row : to.viewers.rows()) {
          if (row.in_call) to.viewers.end_call(row.id);
        }
      }
      call(to.legs.end_all);
      call(to.hosts.end_all_calls);
      break;
    case ActionKind::CloseAll:
      call(to.viewers.close_all);
      call(to.legs.end_all);
      call(to.hosts.close_all);
      break;
  }
}

TrayInputs TrayMenuState::gather() const {
  TrayInputs in;
  if (ports_.call_running) in.call_running = ports_.call_running();
  if (ports_.viewer_rows) in.viewers = ports_.viewer_rows();
  if (ports_.leg_rows) in.legs = ports_.leg_rows();
  if (ports_.host_rows) in.hosts = ports_.host_rows();
  if (ports_.panel_hidden) in.panel_hidden = ports_.panel_hidden();
  if (ports_.write_problem) in.write_problem = ports_.write_problem();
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

bool TrayMenuState::lists_something() const {
  return last_.call_running || !last_.viewers.empty() || !last_.legs.empty() || !last_.hosts.empty();
}

void open_main_window(const OpenSteps& steps) {
  if (steps.in_call && steps.in_call() && steps.call_page) steps.call_page();
  if (steps.show) steps.show();
  if (!steps.raise) return;
  steps.raise();
  if (auto* app = QCoreApplication::instance()) QTimer::singleShot(k_raise_again_ms, app, steps.raise);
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

TrayArea::TrayArea() : answer_(std::make_shared<Answer>()) {}
TrayArea::~TrayArea() { answer_->area = nullptr; }

void TrayArea::offer(area::Requests& requests) { requests.tray = answer_; }

void TrayArea::show_main_window() {
  auto window = window_.lock();
  if (!window) return;
  std::weak_ptr<ui::MainWindow> weak = window;
  OpenSteps steps;
  steps.in_call = [weak] {
    auto w = weak.lock();
    return w && w->ui_state().call_phase() != ui::CallPhase::None;
  };
  steps.call_page = [view = call_view_] {
    if (auto c = view.lock()) c->bring_back();
  };
  steps.show = [weak] {
    if (auto w = weak.lock()) {
      QQuickWindow& q = w->window();
      q.setWindowStates(q.windowStates() & ~Qt::WindowMinimized);
      q.show();
    }
  };
  steps.raise = [weak] {
    auto w = weak.lock();
    if (!w || !w->window().isVisible()) return;
    w->window().raise();
    w->window().requestActivate();
  };
  open_main_window(steps);
}

bool TrayArea::stays_in_tray() const {
  auto window = window_.lock();
  return window && window->settings()->hide_on_close() && icon_shown();
}

bool TrayArea::icon_shown() const { return state_ && QSystemTrayIcon::isSystemTrayAvailable(); }

Result<void> TrayArea::start(const area::Context& context, area::NetworkHooks&) {
  window_ = context.main_window;
  call_view_ = context.requests.call_view;
  std::weak_ptr<host::HostSessions> sessions = context.sessions;
  const ViewerWindowsPort viewers = viewer_windows(context.session_list, context.calls);
  TrayPorts ports;
  ports.viewer_rows = viewers.rows;
  // The host sessions as the last snapshot gave them; each new snapshot
  // rebuilds the menu (below).
  auto host_snapshot = std::make_shared<std::vector<HostRow>>();
  if (auto s = context.sessions) {
    for (const auto& info : host::session_infos(*s)) host_snapshot->push_back(host_row(info));
  }
  ports.host_rows = [host_snapshot] { return *host_snapshot; };
  std::weak_ptr<model::HostWindows> hw = context.host_windows;
  // The host's panel and picker: whether the panel is hidden from the host
  // windows' model, the rest through their areas' requests.
  HostWindowsPort host_windows;
  host_windows.panel_hidden = [hw] {
    auto h = hw.lock();
    return h && h->panel_hidden();
  };
  host_windows.show_panel = [panel = std::weak_ptr(context.requests.panel)] {
    if (auto p = panel.lock()) p->show();
  };
  host_windows.open_picker = [picker = std::weak_ptr(context.requests.picker)](std::optional<std::uint64_t> session,
                                                                               bool change) {
    if (auto p = picker.lock()) p->open(session, change);
  };
  ports.panel_hidden = host_windows.panel_hidden;
  ports.call_running = [window = window_] {
    auto w = window.lock();
    return w && w->ui_state().call_phase() != ui::CallPhase::None;
  };
  const CallLegsPort legs = call_legs_port(context.calls);
  ports.leg_rows = legs.rows;
  ports.write_problem = [folder = std::weak_ptr(context.data_folder)] {
    auto f = folder.lock();
    return f && f->problem() ? std::string(model::k_write_problem_title) : std::string();
  };
  std::weak_ptr<model::CallRegistry> calls = context.calls;
  // "Открыть звонок": the call view back in the main window.
  auto open_calls = [view = call_view_, this] {
    if (auto c = view.lock()) {
      c->bring_back();
    } else {
      show_main_window();
    }
  };
  auto ending_here = [calls] {
    if (auto c = calls.lock()) c->note_ended_here();
  };
  ActionTargets targets{viewers,
                        legs,
                        host_windows,
                        host_sessions_port(sessions, context.calls),
                        std::move(open_calls),
                        std::move(ending_here)};
  ports.run = [targets = std::move(targets)](const TrayAction& a) { carry_out(a, targets); };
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
  // The tray's icon is the application's: the same mark as every window's.
  if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(app_icon())));
  mac_tray::install();
  poll_ = std::make_unique<QTimer>();
  poll_->setInterval(k_poll_ms);
  // The session windows, the calls and the host sessions say when they
  // change; the poll runs only while the menu lists something.
  auto refresh = [state = std::weak_ptr(state_), poll = poll_.get()] {
    auto s = state.lock();
    if (!s) return;
    s->refresh();
    if (s->lists_something() != poll->isActive()) {
      if (s->lists_something()) {
        poll->start();
      } else {
        poll->stop();
      }
    }
  };
  QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), refresh);
  // Each change of the host sessions rebuilds at once.
  if (context.host_updates) {
    context.host_updates->on_sessions(
        [refresh, host_snapshot, alive = std::weak_ptr(state_)](const std::vector<host::HostSessionInfo>& infos) {
          if (alive.expired()) return;
          host_snapshot->clear();
          for (const auto& info : infos) host_snapshot->push_back(host_row(info));
          refresh();
        });
  }
  if (context.main_window) {
    follows_.push_back(
        QObject::connect(&context.main_window->ui_state(), &ui::UiState::call_phase_changed, poll_.get(), refresh));
  }
  if (auto list = context.session_list) {
    follows_.push_back(QObject::connect(list.get(), &model::SessionRegistry::changed, poll_.get(), refresh));
  }
  if (auto c = context.calls)
    follows_.push_back(QObject::connect(c.get(), &model::CallRegistry::changed, poll_.get(), refresh));
  if (auto f = context.data_folder)
    follows_.push_back(QObject::connect(f.get(), &model::DataFolder::changed, poll_.get(), refresh));
  if (auto h = context.host_windows) {
    follows_.push_back(QObject::connect(h.get(), &model::HostWindows::changed, poll_.get(), refresh));
  }
  answer_->area = this;
  refresh();
  return {};
}

void TrayArea::rebuild_menu() {
  if (state_) state_->rebuild();
}

void TrayArea::shutdown() {
  answer_->area = nullptr;
  for (const auto& c : follows_) QObject::disconnect(c);
  follows_.clear();
  poll_.reset();
  live_open() = nullptr;
  live_menu().reset();
  mac_tray::remove_status_item();
  state_.reset();
}

}  // namespace zavc::ui::tray
