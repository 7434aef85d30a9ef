/*
 * Turns session lists into a panel window and the panel's signals into host calls. update() closes
 * the window when no session wants one, otherwise opens it if missing and passes the list to
 * write(), which fills the facade; presses come back through the handlers set in
 * connect_signals(). The window, the hidden flag and the preferences live in core_, which the
 * placement, call and chat parts share. The hidden flag is changed before hidden_changed() runs,
 * because that call passes on its current value.
 */
#include "ui/panel/panel_controller.hpp"

#include <QQuickWindow>

#include "host/operations.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/main_window.hpp"
#include "area/main_window_moves.hpp"
#include "area/peer_label.hpp"
#include "zavc/ui/standin_logger.hpp"

namespace zavc::ui::panel {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

// Runs before core_ is built, so the placement part can use deps.screens without a null check. A
// value the caller gave is kept.
PanelDeps with_defaults(PanelDeps deps) {
  if (!deps.screens) deps.screens = desktop_screens();
  // The lambda holds the main window weakly and locks it on each call, so the panel doesn't keep
  // that window alive; once it is gone, the list of areas to avoid is empty.
  if (!deps.keep_clear) {
    // A screen shown back in a call: the panel opens leaving the call
    // view's "Чат", "Завершить" and control bar in sight.
    deps.keep_clear = [main = deps.main_window] {
      auto w = main.lock();
      return w ? call_view_buttons(w->window()) : std::vector<Rect>{};
    };
  }
  return deps;
}

}  // namespace

// connect_signals() calls weak_from_this(), which needs a shared_ptr owner, hence the private
// constructor. make_shared could not reach that constructor.
std::shared_ptr<PanelController> PanelController::create(PanelDeps deps) {
  return std::shared_ptr<PanelController>(new PanelController(std::move(deps)));
}

PanelController::PanelController(PanelDeps deps) : core_(with_defaults(std::move(deps))) {}

// The tray may be going too: it is not told on the way out.
PanelController::~PanelController() {
  // Must come before close(): closing a hidden panel ends in hidden_changed(), which stays silent
  // only once this flag is set.
  core_.closing = true;
  close();
}

void PanelController::hidden_changed() {
  if (core_.deps.host_windows && !core_.closing) core_.deps.host_windows->set_panel_hidden(core_.hidden);
}

// Hiding lasts only as long as the window: the next session's panel shows,
// and the tray stops offering to bring back one that is gone.
void PanelController::close() {
  // Also forgets where the window stood and any drag under way, so a later window starts from the
  // saved position or is placed afresh.
  placement_.detach();
  // Read before the flag is cleared, since it decides below whether there is a change to report.
  // Closing a visible panel, or closing twice, reports nothing.
  const bool was_hidden = core_.hidden;
  core_.hidden = false;
  if (core_.window) {
    core_.window->window().hide();
    core_.window.reset();
  }
  if (!was_hidden) return;
  ZLOG_INFO(k_log, "спрятанная панель сеанса закрыта — следующий сеанс снова её покажет");
  hidden_changed();
}

void PanelController::update(const std::vector<host::HostSessionInfo>& sessions) {
  if (sessions.empty() || !panel_wanted(sessions)) {
    close();
    return;
  }
  // After a failed open, the next list that wants a panel tries again.
  if (!core_.window) {
    if (auto opened = open(); !opened) {
      ZLOG_WARN(k_log, "панель сеанса не создалась", log::kv("error", opened.error().full()));
      return;
    }
  }
  write(sessions);
}

Result<void> PanelController::open() {
  // The window has to exist first: the steps below dereference core_.window. An error returns from
  // here, before anything is connected or attached.
  ZAVC_ASSIGN_OR_RETURN(core_.window, PanelWindow::create(core_.deps.prefs));
  connect_signals();
  // Comes after connect_signals(), because before it no action would have its handler yet.
  ui::log_unconnected_actions(*core_.window->facade);
  call_.attach();
  placement_.attach();
  if (!core_.hidden) {
    core_.window->window().show();
    if (!core_.window->window().isVisible()) ZLOG_WARN(k_log, "панель сеанса не показалась");
  }
  return {};
}

void PanelController::write(const std::vector<host::HostSessionInfo>& sessions) {
  PanelWindow& w = *core_.window;
  SessionPanelFacade& f = *w.facade;
  const PanelValues v = panel_values(sessions, area::book_names(core_.deps.book));
  // Taken before the setters, as they can change the layout's height. The comparison further down
  // then moves and resizes the window only when the height really differs.
  const int height_before = f.panel_height();
  f.set_peer_line(q(v.peer_line));
  f.set_call_state(v.call_state);
  // Without a value, the mute state already shown stays.
  if (v.mic_muted) f.set_mic_muted(*v.mic_muted);
  if (v.call_state == ui::CallStatus::Running) call_.refresh_participants();
  f.set_viewer_count(v.viewer_count);
  std::vector<PanelViewer> lines;
  // The session id travels as decimal text and serves as the row's key: 42 becomes "42", and
  // disconnect_viewer() parses it back to 42.
  for (const auto& l : v.viewers) lines.push_back({QString::number(l.session_id), q(l.line)});
  w.viewers.set_rows(std::move(lines));
  f.set_viewer_line_count(w.viewers.rowCount());
  f.set_control_granted(v.control_granted);
  f.set_files_only(v.files_only);
  f.set_control_enabled(v.control_enabled);
  f.set_call_only(v.call_only);
  f.set_not_controlled(v.not_controlled);
  // Protection is read from the registry and not from the session list, so each list also corrects
  // what set_protection() put on the panel.
  if (auto r = core_.registry()) f.set_protection_on(r->secure_display.load());
  f.set_protection_incomplete(v.protection_incomplete);
  // With no chosen session, the share state, quality, frame rate, notice and source label keep
  // their last values.
  if (v.chosen) {
    // The number is carried over unchanged, so both sides must number the share states alike.
    f.set_share_state(static_cast<ui::ShareStatus::Value>(v.chosen->share_state));
    f.set_quality(v.chosen->quality);
    f.set_frame_rate(v.chosen->frame_rate);
    f.set_session_notice(q(v.chosen->session_notice));
    f.set_source_label(q(v.chosen->source_label));
  }
  // A viewer's line more or less: the window grows or shrinks where it is.
  if (f.panel_height() != height_before) placement_.fit_and_place();
  // A hidden panel comes back as soon as a list says the computer is controlled, which is the same
  // condition hide() refuses on.
  if (core_.hidden && !v.not_controlled) {
    core_.hidden = false;
    w.window().show();
    call_.follow_meter();
    ZLOG_INFO(k_log, "компьютером управляют — спрятанная панель сеанса снова на экране");
    hidden_changed();
  }
}

void PanelController::unhide() {
  if (!core_.hidden) return;
  core_.hidden = false;
  if (core_.window) core_.window->window().show();
  call_.follow_meter();
  hidden_changed();
}

// Needs an open window; the signal handler that calls it has checked for one. Whether someone is
// in control is taken from the facade, as the last write() left it.
void PanelController::hide() {
  SessionPanelFacade& f = *core_.window->facade;
  if (!f.not_controlled()) {
    ZLOG_INFO(k_log, "панель сеанса: спрятать нельзя — компьютером управляют");
    return;
  }
  const auto& tray = core_.deps.requests.tray;
  if (!tray || !tray->way_back()) {
    ZLOG_INFO(k_log, "панель сеанса: спрятать нельзя — вернуть её было бы неоткуда (значка в трее нет)");
    return;
  }
  core_.hidden = true;
  core_.window->window().hide();
  call_.follow_meter();
  hidden_changed();
  core_.notify("Панель сеанса спрятана",
               "Ваш экран всё ещё видят. Вернуть панель или отключить — в меню значка Zavlink.");
  ZLOG_INFO(k_log, "панель сеанса спрятана (вернуть — меню значка)");
}

// Stopping covers all sessions. Starting resumes if at least one is paused: with one paused and
// one running, start_share() is called for all and no picker opens. With none paused, the picker
// opens.
void PanelController::set_showing(bool show) {
  auto r = core_.registry();
  if (!r) return;
  if (!show) {
    host::stop_share(*r, host::Which::all());
    return;
  }
  bool paused = false;
  for (const auto& s : host::session_infos(*r)) paused = paused || s.share_status == host::ShareStatus::Paused;
  if (paused) {
    host::start_share(*r, host::Which::all());
  } else if (const auto& picker = core_.deps.requests.picker) {
    picker->open(std::nullopt, false);
  } else {
    ZLOG_WARN(k_log, "панель сеанса: окна выбора экрана нет");
  }
}

void PanelController::set_protection(bool protect) {
  // Only switching protection off is refused after recent remote input; switching it on goes
  // through. The refusal leaves the facade untouched.
  if (!protect && core_.remote_input_recent()) {
    ZLOG_INFO(k_log, "панель сеанса: снять защиту с того компьютера нельзя");
    return;
  }
  if (auto r = core_.registry()) host::set_secure_display(*r, protect);
  core_.window->facade->set_protection_on(protect);
}

void PanelController::disconnect_viewer(const QString& key) {
  bool ok = false;
  // Text that isn't a number, an empty key included, clears ok, and no session is closed.
  const std::uint64_t id = key.toULongLong(&ok);
  auto r = core_.registry();
  if (!ok || !r) return;
  ZLOG_INFO(k_log, "панель сеанса: зритель отключён", log::kv("session", id));
  host::close_session(*r, id);
}

// Runs once for each window, on that window's own facade. The facade is also the receiver, so the
// connections end with it.
void PanelController::connect_signals() {
  SessionPanelFacade& f = *core_.window->facade;
  using F = SessionPanelFacade;
  // A shared pointer here would make a cycle: the controller owns the window, whose facade would
  // hold the controller through its handlers.
  std::weak_ptr<PanelController> weak = weak_from_this();
  // Each handler finds the controller and its window, or does nothing.
  auto on = [&f, weak](auto signal, auto handler) {
    QObject::connect(&f, signal, &f, [weak, handler](auto... args) {
      if (auto self = weak.lock(); self && self->core_.window) handler(*self, args...);
    });
  };
  // Set apart from the handlers because it must answer: false, with no drag, when the controller
  // is gone or begin_drag() refuses.
  f.set_drag_guard([weak] {
    auto self = weak.lock();
    return self && self->placement_.begin_drag();
  });
  // The signal's two numbers are ignored; the placement part reads the pointer's position itself.
  on(&F::drag_moved, [](PanelController& c, double, double) { c.placement_.drag_moved(); });
  on(&F::drag_finished, [](PanelController& c) { c.placement_.drag_finished(); });
  on(&F::reset_position, [](PanelController& c) { c.placement_.reset_position(); });
  on(&F::set_compact_requested, [](PanelController& c, bool compact) {
    c.core_.deps.prefs.compact = compact;
    c.core_.save();
    c.placement_.fit_and_place();
  });
  on(&F::set_mini_requested, [](PanelController& c, bool mini) {
    c.core_.deps.prefs.mini = mini;
    SessionPanelFacade& panel = *c.core_.window->facade;
    // Leaving the mini layout leads to the compact one, set before fit_and_place() measures the
    // panel.
    if (!mini && !panel.compact()) panel.set_compact(true);
    c.core_.save();
    c.placement_.fit_and_place();
  });
  on(&F::open_menu_changed, [](PanelController& c) { c.call_.follow_meter(); });
  on(&F::menu_changed, [](PanelController& c, PanelMenu open_menu) {
    c.call_.menu_changed(open_menu);
    c.placement_.fit_and_place();
  });

  on(&F::disconnect_all, [](PanelController& c) {
    if (auto r = c.core_.registry()) host::close_all_sessions(*r);
  });
  on(&F::disconnect_viewer, [](PanelController& c, const QString& key) { c.disconnect_viewer(key); });
  on(&F::hide_panel, [](PanelController& c) { c.hide(); });
  on(&F::set_control_enabled_requested, [](PanelController& c, bool enabled) {
    if (auto r = c.core_.registry()) host::set_control_enabled(*r, enabled);
  });
  on(&F::take_control_back, [](PanelController& c) {
    if (auto r = c.core_.registry()) host::take_control_back(*r, host::Which::all());
    ZLOG_INFO(k_log, "управление забрано на панели");
  });
  on(&F::quality_chosen, [](PanelController& c, int value) {
    // Values outside 0..255 are dropped and the rest capped at 2: 1 stays 1, 7 becomes 2, -1 and
    // 256 do nothing.
    if (value < 0 || value >= 256) return;
    if (auto r = c.core_.registry()) host::set_stream_quality(*r, static_cast<std::uint8_t>(std::min(value, 2)), {});
  });
  on(&F::frame_rate_chosen, [](PanelController& c, int value) {
    // Checked before the cast, which would wrap 256 to 0. There is no cap here, so 60 goes on as
    // 60.
    if (value < 0 || value >= 256) return;
    if (auto r = c.core_.registry()) host::set_stream_quality(*r, {}, static_cast<std::uint8_t>(value));
  });
  on(&F::set_protection, [](PanelController& c, bool protect) { c.set_protection(protect); });
  on(&F::set_showing, [](PanelController& c, bool show) { c.set_showing(show); });
  // Connected only if the picker is there when the window opens, and looked up again at each
  // press. The microphone, downloads and main window signals below are likewise left unconnected
  // without what they need.
  if (core_.deps.requests.picker)
    on(&F::change_source, [](PanelController& c) {
      if (const auto& picker = c.core_.deps.requests.picker) picker->open(std::nullopt, true);
    });

  on(&F::call_peer, [](PanelController& c, const QString& typed) { c.call_.call_peer(typed.toStdString()); });
  on(&F::end_call, [](PanelController& c) { c.call_.end_call(); });
  if (core_.deps.audio)
    on(&F::set_mic_muted_requested, [](PanelController& c, bool muted) { c.call_.set_mic_muted(muted); });
  on(&F::voice_settings_changed, [](PanelController& c) { c.call_.voice_settings_changed(); });

  on(&F::open_chat, [](PanelController& c) { c.chat_.open_chat(); });
  if (core_.deps.services) on(&F::open_downloads, [](PanelController& c) { c.chat_.open_downloads(); });
  if (!core_.deps.main_window.expired())
    on(&F::open_main_window, [](PanelController& c) {
      // Locked at each press, since the main window may have gone after the panel opened.
      if (auto w = c.core_.deps.main_window.lock()) area::bring_forward(w->window());
    });
}

}  // namespace zavc::ui::panel
