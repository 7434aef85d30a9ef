#include "ui/session_window/window_controller.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include "model/requests.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/standin_logger.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

void session_stand_in(std::string_view what) {
  ZLOG_INFO(k_log, "ещё не сделано в окне сеанса", log::kv("action", what));
}

Result<std::shared_ptr<SessionWindowHandle>> SessionWindowHandle::create() {
  std::shared_ptr<SessionWindowHandle> handle(new SessionWindowHandle());
  handle->facade_ = &handle->own<SessionWindowFacade>();
  handle->chat_ = &handle->own<ui::ChatMessageModel>();
  handle->facade_->set_chat_messages(handle->chat_);
  ui::WindowSpec spec;
  spec.type = QStringLiteral("SessionWindow");
  spec.initial.insert(QStringLiteral("win"), QVariant::fromValue(handle->facade_));
  ZAVC_TRY(handle->build(spec));
  return handle;
}

SessionWindowController::SessionWindowController(std::uint64_t key, const SessionWindowRequest& request,
                                                 SessionPorts ports, std::shared_ptr<viewer::PictureSlot<QImage>> slot,
                                                 OnClosed on_closed, std::shared_ptr<WindowsShared> shared,
                                                 std::shared_ptr<SessionWindowHandle> handle)
    : key_(key),
      request_(request),
      ports_(std::move(ports)),
      slot_(slot ? std::move(slot) : std::make_shared<viewer::PictureSlot<QImage>>()),
      on_closed_(std::move(on_closed)),
      shared_(std::move(shared)),
      handle_(std::move(handle)),
      first_show_done_(!request.mirrored) {}

SessionWindowController::~SessionWindowController() {
  if (event_filter_ && handle_ && handle_->has_window()) handle_->window().removeEventFilter(event_filter_.get());
}

Result<std::shared_ptr<SessionWindowController>> SessionWindowController::open(
    std::uint64_t key, const SessionWindowRequest& request, SessionPorts ports,
    std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed, std::shared_ptr<WindowsShared> shared,
    std::shared_ptr<SessionWindowHandle> handle) {
  if (!handle) {
    auto built = SessionWindowHandle::create();
    if (!built) {
      // Nothing may keep the session going without a window.
      if (ports.end) ports.end();
      return std::unexpected(std::move(built).error());
    }
    handle = std::move(*built);
  }
  std::shared_ptr<SessionWindowController> c(new SessionWindowController(
      key, request, std::move(ports), std::move(slot), std::move(on_closed), std::move(shared), std::move(handle)));
  ZAVC_TRY(c->attach());
  return c;
}

Result<void> SessionWindowController::attach() {
  show_request();
  connect_window();
  connect_input();
  connect_host_actions();
  connect_files();
  connect_call();
  start_clipboard();
  // What no handler took yet (calls, chat sending, file pickers, the pop-ups,
  // …) is logged when used, as for every window.
  ui::log_unconnected_actions(facade());
  install_event_filter();
  start_timers();
  // The route and its delay are known once the session is: not only at the
  // first statistics tick a second later.
  show_route();

  QQuickWindow& qw = handle_->window();
  if (request_.call) qw.resize(1100, 700);
  if (request_.mirrored) {
    ZLOG_INFO(k_log, "сеанс открыт в главном окне", log::kv("peer", request_.peer_name),
              log::kv("call", request_.call));
    return {};
  }
  qw.show();
  if (qw.handle() == nullptr) {
    // The window did not come up: the session must not stay connected.
    if (ports_.end) ports_.end();
    return fail("окно сеанса не показалось");
  }
  if (!request_.call) maximize_on_small_screen();
  ZLOG_INFO(k_log, "окно сеанса открыто", log::kv("peer", request_.peer_name));
  return {};
}

void SessionWindowController::show_request() {
  SessionWindowFacade& w = facade();
  const SessionWindowRequest& r = request_;
  call_.id = key_;
  call_.side = model::CallSide::Viewer;
  call_.call_session = r.call;
  call_.in_call_view = r.call;
  call_.peer_name = ids_with_spaces(r.peer_name);
  if (r.peer_key) call_.peer_key = hex::encode(*r.peer_key);
  call_.peer_screen = model::PeerScreen::Showing;
  if (r.call) call_.phase = model::CallPhase::Asking;
  call_.control.granted = r.control_right;
  call_.control.enabled = r.control_right;
  w.set_peer_name(qtext(call_.peer_name));
  w.set_title_peer(qtext(title_peer(r.peer_name, r.peer_id_text)));
  w.set_header_detail(qtext(ids_with_spaces(r.subtitle)));
  w.set_verification_code(qtext(r.verification_code));
  w.set_link_details(r.files_only ? QStringLiteral("передача файлов")
                     : r.call     ? QStringLiteral("звонок")
                                  : QStringLiteral("JPEG"));
  w.set_screen_not_transmitted(r.files_only);
  w.set_call_only(r.call);
  show_call();
  if (r.call) {
    w.set_call_status_line(QStringLiteral("Соединяю…"));
    w.set_screen_placeholder_text(QStringLiteral("Звонок — экран не показывается"));
  }
  w.set_control_status_text(qtext(r.control_right ? k_allowed : k_not_allowed));
  w.set_clipboard_allowed(r.clipboard_right);
  w.set_clipboard_status_text(qtext(r.clipboard_right ? k_allowed : k_not_allowed));
  w.set_clipboard_sync_on(r.clipboard_right);
  w.set_files_status_text(r.files_right ? QStringLiteral("Ждём хост") : QStringLiteral("Не разрешено"));
  if (ports_.input_gate) ports_.input_gate->store(r.control_right);
}

void SessionWindowController::start_timers() {
  auto every = [this](int ms, void (SessionWindowController::*tick)()) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(ms);
    QObject::connect(timer.get(), &QTimer::timeout, [weak = weak_from_this(), tick] {
      if (auto self = weak.lock()) ((*self).*tick)();
    });
    timer->start();
    return timer;
  };
  stats_timer_ = every(1000, &SessionWindowController::stats_tick);
  // The viewed size goes 400 ms after the fit box last changed (a resize
  // drag sends its end only); nothing runs while the box stays.
  refresh_timer_ = every(400, &SessionWindowController::view_size_tick);
  refresh_timer_->setSingleShot(true);
  SessionWindowFacade* w = &facade();
  QTimer* due = refresh_timer_.get();
  QObject::connect(w, &SessionWindowFacade::fit_width_changed, due, qOverload<>(&QTimer::start));
  QObject::connect(w, &SessionWindowFacade::fit_height_changed, due, qOverload<>(&QTimer::start));
  QObject::connect(&handle_->window(), &QWindow::screenChanged, due, qOverload<>(&QTimer::start));
  due->start();
}

int SessionWindowController::running_timers() const {
  int n = 0;
  for (const auto* t : {&stats_timer_, &refresh_timer_, &drag_timer_, &call_timer_, &drop_timer_}) {
    n += *t && (*t)->isActive();
  }
  return n;
}

// The window's own buttons: disconnect, full screen, the main window.
void SessionWindowController::connect_window() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::disconnect, w, weakly([](SessionWindowController& c) { c.close(); }));
  QObject::connect(w, &W::fullscreen_requested, w, weakly([](SessionWindowController& c, bool on) {
                     QQuickWindow& qw = c.window().window();
                     if (on) {
                       qw.showFullScreen();
                     } else {
                       qw.showNormal();
                     }
                     c.facade().set_fullscreen(on);
                   }));
  QObject::connect(w, &W::open_main_window, w, weakly([](SessionWindowController& c) {
                     if (c.shared_->hooks.show_main_window) c.shared_->hooks.show_main_window();
                   }));
  QObject::connect(w, &W::change_shared_source, w, weakly([](SessionWindowController& c) {
                     if (c.shared_->picker) c.shared_->picker->open(std::nullopt, true);
                   }));
  QObject::connect(w, &W::screen_share_clicked, w, weakly([](SessionWindowController& c) { c.toggle_own_screen(); }));
  QObject::connect(w, &W::take_control_back, w, weakly([](SessionWindowController& c) { c.take_control_back(); }));
  QObject::connect(w, &W::mic_toggled, w, weakly([](SessionWindowController& c, bool on) { c.set_mic(on); }));
  QObject::connect(w, &W::send_chat_message, w,
                   weakly([](SessionWindowController& c, const QString& text) { c.send_chat_line(text); }));
}

void SessionWindowController::start_clipboard() {
  if (!request_.clipboard_right || !ports_.start_clipboard) return;
  auto [tx, rx] = clip::make_text_channel();
  auto enabled = std::make_shared<std::atomic<bool>>(true);
  if (!ports_.start_clipboard(std::move(rx), enabled)) return;
  clipboard_ = std::move(tx);
  clipboard_enabled_ = enabled;
  SessionWindowFacade* w = &facade();
  QObject::connect(w, &SessionWindowFacade::clipboard_sync_toggled, w, [w, enabled](bool on) {
    ZLOG_INFO(k_log, on ? "общий буфер обмена включён" : "общий буфер обмена выключен");
    enabled->store(on);
    w->set_clipboard_sync_on(on);
  });
}

void SessionWindowController::maximize_on_small_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QSize px = screen->size() * screen->devicePixelRatio();
  if (px.width() <= 1399 || px.height() <= 899) handle_->window().showMaximized();
}

void SessionWindowController::close(std::optional<std::string> reason) {
  if (closed_) return;
  closed_ = true;
  ZLOG_INFO(k_log, "окно сеанса закрыто", log::kv("reason", reason ? *reason : std::string("закрыто здесь")));
  if (ports_.end) ports_.end();
  stats_timer_.reset();
  refresh_timer_.reset();
  drag_timer_.reset();
  call_timer_.reset();
  if (drop_timer_) drop_timer_.release()->deleteLater();
  dropped_paths_.clear();
  // The clipboard thread ends once its last sender is gone.
  clipboard_.reset();
  QQuickWindow& qw = handle_->window();
  qw.removeEventFilter(event_filter_.get());
  if (facade().fullscreen()) qw.showNormal();
  qw.hide();
  if (on_closed_) {
    auto hook = std::move(on_closed_);
    on_closed_ = nullptr;
    hook(std::move(reason), std::chrono::steady_clock::now() - opened_at_);
  }
  // The filter may be on the stack of this very event: drop it later.
  if (ui::loop_running()) event_filter_.release()->deleteLater();
  share_started_at_.reset();
  if (shared_->closed) shared_->closed(key_);
}

void SessionWindowController::close_requested() {
  const SessionHooks& hooks = shared_->hooks;
  if (!shared_->tray || !shared_->tray->keep_in_background()) {
    close();
    return;
  }
  hidden_in_background_ = true;
  ports_.link.send(wire::vm::PictureShown{false});
  handle_->window().hide();
  // Nobody sees the figures of a window in the background.
  if (stats_timer_) stats_timer_->stop();
  if (!shared_->background_notice_shown) {
    shared_->background_notice_shown = true;
    const std::string title = "Сеанс продолжается в фоне";
    const std::string text = "Открыть окно, завершить звонок или отключиться — в меню значка у часов (правая кнопка).";
    if (hooks.notify) {
      hooks.notify(title, text);
    } else {
      macos::notify(title, text);
    }
  }
  if (shared_->changed) shared_->changed();
}

void SessionWindowController::set_seen_in_main(bool seen) {
  if (closed_ || !request_.mirrored || seen_in_main_ == seen) return;
  seen_in_main_ = seen;
  if (facade().watch_their_screen()) ports_.link.send(wire::vm::PictureShown{seen});
}

void SessionWindowController::reopen() {
  if (hidden_in_background_) {
    hidden_in_background_ = false;
    if (facade().watch_their_screen()) ports_.link.send(wire::vm::PictureShown{true});
    if (stats_timer_ && !closed_) {
      stats_tick();
      stats_timer_->start();
    }
  }
  const bool first_show = !first_show_done_;
  first_show_done_ = true;
  QQuickWindow& qw = handle_->window();
  qw.show();
  qw.setWindowStates(qw.windowStates() & ~Qt::WindowMinimized);
  if (first_show && !request_.call) maximize_on_small_screen();
  qw.raise();
  qw.requestActivate();
  if (shared_->changed) shared_->changed();
}

}  // namespace zavc::ui::session_window
