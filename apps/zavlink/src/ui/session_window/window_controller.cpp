/*
 * Sets up one viewer session window, runs it and takes it down. open() builds the controller in
 * two steps, because the call and the host-event handler need weak references that exist only once
 * a shared_ptr owns the controller; attach() then fills the facade, connects the parts and shows
 * the window. All parts work on one shared WindowCore, whose closed flag makes close() run once
 * and stops later host events. Going to the background or sending the picture out only hides the
 * window, while the session runs on until close(). A mirrored window is set up but not shown, so
 * its first sizing waits for show_again().
 */
#include "ui/session_window/window_controller.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include "area/main_window_moves.hpp"
#include "area/services.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "ui/session_window/placement.hpp"
#include "ui/session_window/session_windows.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/standin_logger.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

// Returns nothing, so a caller cannot tell that its job was dropped; only the log says so. Work
// that must happen cannot rely on this without a pool.
void WindowCore::background(std::function<void()> job) const {
  if (!shared || !shared->services) {
    ZLOG_WARN(k_log, "работа не запущена: пула нет");
    return;
  }
  shared->services->background(std::move(job));
}

Result<std::shared_ptr<SessionWindowHandle>> SessionWindowHandle::create() {
  // Plain new, because the constructor is private and make_shared could not reach it.
  std::shared_ptr<SessionWindowHandle> handle(new SessionWindowHandle());
  handle->facade_ = &handle->own<SessionWindowFacade>();
  handle->chat_ = &handle->own<ui::ChatMessageModel>();
  handle->facade_->set_chat_messages(handle->chat_);
  ui::WindowSpec spec;
  spec.type = QStringLiteral("SessionWindow");
  // The facade goes in as an initial property, with its chat rows already set, so the window's
  // contents find both from the start of the build.
  spec.initial.insert(QStringLiteral("win"), QVariant::fromValue(handle->facade_));
  ZAVC_TRY(handle->build(spec));
  return handle;
}

namespace {

std::shared_ptr<WindowCore> make_core(std::uint64_t key, const SessionWindowRequest& request, SessionPorts ports,
                                      std::shared_ptr<WindowsShared> shared,
                                      std::shared_ptr<SessionWindowHandle> handle) {
  auto core = std::make_shared<WindowCore>();
  core->key = key;
  core->request = request;
  core->ports = std::move(ports);
  core->shared = std::move(shared);
  core->handle = std::move(handle);
  return core;
}

}  // namespace

// core_ is declared before the parts and so is built first: each part takes a reference to *core_
// here. weak_from_this() is still empty in a constructor, which is why call_ and host_ are left
// for open(). A null slot is replaced by a fresh one, so the picture part is given a slot in
// either case.
SessionWindowController::SessionWindowController(std::uint64_t key, const SessionWindowRequest& request,
                                                 SessionPorts ports, std::shared_ptr<viewer::PictureSlot<QImage>> slot,
                                                 OnClosed on_closed, std::shared_ptr<WindowsShared> shared,
                                                 std::shared_ptr<SessionWindowHandle> handle)
    : core_(make_core(key, request, std::move(ports), std::move(shared), std::move(handle))),
      on_closed_(std::move(on_closed)),
      sound_(*core_, *this),
      input_(*core_, *this),
      files_(*core_, *this),
      picture_(*core_, *this, slot ? std::move(slot) : std::make_shared<viewer::PictureSlot<QImage>>()),
      chat_(*core_, *this),
      own_share_(*core_, *this),
      first_show_done_(!request.mirrored) {}

// Covers a controller dropped without close(), as when attach() fails. After a normal close() this
// is the second disconnect.
SessionWindowController::~SessionWindowController() { input_.disconnect(); }

Result<std::shared_ptr<SessionWindowController>> SessionWindowController::open(
    std::uint64_t key, const SessionWindowRequest& request, SessionPorts ports,
    std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed, std::shared_ptr<WindowsShared> shared,
    std::shared_ptr<SessionWindowHandle> handle) {
  if (!handle) {
    auto built = SessionWindowHandle::create();
    if (!built) {
      // Nothing may keep the session going without a window.
      if (ports.session) ports.session->end();
      return std::unexpected(std::move(built).error());
    }
    handle = std::move(*built);
  }
  // ports, shared and handle are moved from here on; later steps reach them through core_ only.
  std::shared_ptr<SessionWindowController> c(new SessionWindowController(
      key, request, std::move(ports), std::move(slot), std::move(on_closed), std::move(shared), std::move(handle)));
  c->call_ = std::make_shared<ViewerCall>(c->core_, c->weak_from_this());
  // Takes a reference to *call_, so the call must be made first and must not be replaced while
  // host_ lives.
  c->host_.emplace(*c->core_, HostEventParts{c->weak_from_this(), *c->call_, c->files_, c->chat_, c->input_, c->sound_,
                                             c->picture_});
  // A failure here drops the controller without close(): the on_closed hook does not run, and the
  // caller learns of it from the returned error.
  ZAVC_TRY(c->attach());
  return c;
}

Result<void> SessionWindowController::attach() {
  show_request();
  connect_window();
  input_.connect();
  host_->connect();
  files_.connect();
  call_->connect();
  sound_.connect();
  host_->start_clipboard();
  if (core_->shared->settings) keep_compact_setting(core_->facade(), core_->shared->settings);
  // What no handler took yet (calls, chat sending, file pickers, the pop-ups,
  // …) is logged when used, as for every window.
  ui::log_unconnected_actions(core_->facade());
  picture_.start_timers();
  // The route and its delay are known once the session is: not only at the
  // first statistics tick a second later.
  picture_.show_route();

  const SessionWindowRequest& r = core_->request;
  QQuickWindow& qw = core_->handle->window();
  // Resized before showing, so that size_for_screen() fits this size and not the default one. A
  // mirrored call gets it too, for the day it is shown.
  if (r.call) qw.resize(1100, 700);
  if (r.mirrored) {
    ZLOG_INFO(k_log, "сеанс открыт в главном окне", log::kv("peer", r.peer_name), log::kv("call", r.call));
    return {};
  }
  qw.show();
  // Qt gives a window its platform handle when it is shown; a null one afterwards means that no
  // native window was created.
  if (qw.handle() == nullptr) {
    // The window did not come up: the session must not stay connected.
    if (core_->ports.session) core_->ports.session->end();
    return fail("окно сеанса не показалось");
  }
  // After show(), because the frame margins it measures belong to a window that is up. A call
  // window is fitted to the screen but not maximised.
  size_for_screen(!r.call);
  follow_frame();
  ZLOG_INFO(k_log, "окно сеанса открыто", log::kv("peer", r.peer_name));
  return {};
}

void SessionWindowController::show_request() {
  SessionWindowFacade& w = core_->facade();
  const SessionWindowRequest& r = core_->request;
  w.set_title_peer(qtext(title_peer(r.peer_name, r.peer_id_text)));
  w.set_header_detail(qtext(ids_with_spaces(r.subtitle)));
  w.set_verification_code(qtext(r.verification_code));
  // files_only is asked first, so it decides the text even if call is set too.
  w.set_link_details(r.files_only ? QStringLiteral("передача файлов")
                     : r.call     ? QStringLiteral("звонок")
                                  : QStringLiteral("JPEG"));
  w.set_screen_not_transmitted(r.files_only);
  // Showing this screen back needs the peer's key and the run's host side.
  w.set_my_screen_shareable(r.peer_key.has_value() && core_->shared->own_share != nullptr);
  w.set_call_only(r.call);
  call_->start();
  if (r.call) {
    // Set after call_->start(), so this is the text that stands whatever the call state put on the
    // line before.
    w.set_call_status_line(QStringLiteral("Соединяю…"));
    w.set_screen_placeholder_text(QStringLiteral("Звонок — экран не показывается"));
  }
  w.set_control_status_text(qtext(r.control_right ? k_allowed : k_not_allowed));
  w.set_clipboard_allowed(r.clipboard_right);
  w.set_clipboard_status_text(qtext(r.clipboard_right ? k_allowed : k_not_allowed));
  w.set_clipboard_sync_on(r.clipboard_right);
  w.set_files_status_text(r.files_right ? QStringLiteral("Ждём хост") : QStringLiteral("Не разрешено"));
  input_.set_gate(r.control_right);
}

// A bool in the sum adds 0 or 1: two picture timers and a running rows timer, with the others
// idle, give 3.
int SessionWindowController::running_timers() const {
  return picture_.running_timers() + input_.drag_timer_running() + call_->rows_timer_running() +
         files_.drop_timer_running();
}

// weakly() holds a shared_ptr while a handler runs, so a handler that closes the window cannot
// have the controller destroyed under it, even if the list lets go of it meanwhile.
void SessionWindowController::connect_window() {
  SessionWindowFacade* w = &core_->facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::disconnect, w, weakly([](SessionWindowController& c) { c.close(); }));
  QObject::connect(w, &W::fullscreen_requested, w, weakly([](SessionWindowController& c, bool on) {
                     QQuickWindow& qw = c.core_->handle->window();
                     if (on) {
                       qw.showFullScreen();
                     } else {
                       qw.showNormal();
                     }
                     // The flag is what close() and set_picture_out() read to know that full
                     // screen must be left before hiding, so it has to follow the window.
                     c.core_->facade().set_fullscreen(on);
                   }));
  QObject::connect(w, &W::open_main_window, w, weakly([](SessionWindowController& c) {
                     auto main = c.core_->shared->main_window.lock();
                     if (main && main->has_window()) area::bring_forward(main->window());
                   }));
  QObject::connect(w, &W::change_shared_source, w, weakly([](SessionWindowController& c) {
                     if (c.core_->shared->picker) c.core_->shared->picker->open(std::nullopt, true);
                   }));
  QObject::connect(w, &W::screen_share_clicked, w, weakly([](SessionWindowController& c) { c.own_share_.toggle(); }));
  QObject::connect(w, &W::take_control_back, w,
                   weakly([](SessionWindowController& c) { c.own_share_.take_control_back(); }));
  QObject::connect(w, &W::mic_toggled, w, weakly([](SessionWindowController& c, bool on) { c.call_->set_mic(on); }));
  QObject::connect(w, &W::send_chat_message, w,
                   weakly([](SessionWindowController& c, const QString& text) { c.chat_.send_line(text); }));
  if (auto pictures = core_->shared->pictures) {
    QObject::connect(w, &W::toggle_screen_window, w,
                     weakly([pictures](SessionWindowController& c) { pictures->toggle(c.core_->key); }));
  }
}

void SessionWindowController::size_for_screen(bool may_maximise) {
  QQuickWindow& qw = core_->handle->window();
  const QScreen* screen = qw.screen() ? qw.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QMargins m = qw.frameMargins();
  const int frame_w = m.left() + m.right(), frame_h = m.top() + m.bottom();
  const int least_w = qw.minimumWidth() + frame_w, least_h = qw.minimumHeight() + frame_h;
  const QRect area = screen->availableGeometry();
  const Box free{area.x(), area.y(), area.width(), area.height()};
  // Kept before the early returns below, so follow_frame() compares with the margins of this
  // sizing even when the window was maximised or left as it was.
  placed_margins_ = m;
  // Physical pixels, not Qt's scaled ones: 1366 × 768 at ratio 1 counts as small, while 1280 × 800
  // at ratio 2 is 2560 × 1600 and does not. One short side is enough, so 1920 × 899 is small too.
  const QSize px = screen->size() * screen->devicePixelRatio();
  // Maximised on a screen too small for it, but not below what the window's
  // contents need: there it keeps its least size.
  if (may_maximise && (px.width() <= 1399 || px.height() <= 899) && holds(free, least_w, least_h)) {
    qw.showMaximized();
    return;
  }
  // Resizing would break a maximised or full-screen window out of its state; this also spares it
  // on the second pass from follow_frame().
  if (qw.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QRect g = qw.frameGeometry();
  const Box outer{g.x(), g.y(), g.width(), g.height()};
  const Box at = fit_on_screen(free, outer, least_w, least_h);
  if (at == outer) return;
  ZLOG_INFO(k_log, "окно сеанса уложено в экран", log::kv("width", at.width - frame_w),
            log::kv("height", at.height - frame_h));
  // The box includes the frame, but resize() takes the size inside it: with 2 pixels of side
  // borders and 32 of title bar and bottom, a box of 1002 × 732 gives 1000 × 700.
  // setFramePosition() takes the outer corner, so the position needs no such correction.
  qw.resize(at.width - frame_w, at.height - frame_h);
  qw.setFramePosition(QPoint(at.x, at.y));
}

void SessionWindowController::follow_frame() {
  QQuickWindow& qw = core_->handle->window();
  // The window manager adds its title bar once the window is up: the window
  // goes within the screen again with it.
  QObject::connect(
      &qw, &QQuickWindow::frameSwapped, &qw,
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && !self->core_->closed && self->core_->handle->window().frameMargins() != self->placed_margins_)
          self->size_for_screen(false);
      },
      Qt::SingleShotConnection);
}

void SessionWindowController::apply_event(viewer::ViewerEvent event) {
  // Needs no closed check of its own, since close() returns at once on a closed window; the other
  // events are dropped below.
  if (auto* closed = std::get_if<viewer::Closed>(&event)) {
    close(closed->text, model::call_end(closed->lost));
    return;
  }
  if (core_->closed) return;
  host_->apply(std::move(event));
}

// The order matters: the ending is noted while the session still stands, then the session ends,
// the parts stop, the window hides, and the owner and the list hear of it last. Without a reason
// `how` is ignored: the registry is told nothing and the audio port gets none.
void SessionWindowController::close(std::optional<std::string> reason, model::CallEnd how) {
  WindowCore& core = *core_;
  if (core.closed) return;
  // Set before anything else, so a call back into close() from the steps below returns at once.
  core.closed = true;
  core.facade().set_my_screen_shareable(false);
  ZLOG_INFO(k_log, "окно сеанса закрыто", log::kv("reason", reason ? *reason : std::string("закрыто здесь")));
  // The call view and the call's log say how the call ended: the peer left,
  // the link was lost, or it ended here.
  if (reason && core.shared->calls) core.shared->calls->note_end(model::CallSide::Viewer, core.key, how);
  if (core.ports.audio) core.ports.audio->note_end(reason ? std::optional(how) : std::nullopt);
  if (core.ports.session) core.ports.session->end();
  picture_.stop();
  input_.drag_hover(std::nullopt);
  call_->stop();
  files_.stop();
  host_->stop();
  QQuickWindow& qw = core.handle->window();
  input_.disconnect();
  if (core.facade().fullscreen()) qw.showNormal();
  qw.hide();
  if (on_closed_) {
    // Moved out and cleared before the call, so the hook cannot run twice and what it holds is
    // released when this block ends. The time counts from the making of the core, so for a
    // mirrored window it includes the time before it was first shown.
    auto hook = std::move(on_closed_);
    on_closed_ = nullptr;
    hook(std::move(reason), std::chrono::steady_clock::now() - core.opened_at);
  }
  own_share_.stop();
  // Kept last: the list holds the window and may let go of it here, so no member is to be used
  // afterwards.
  if (auto list = core.shared->list.lock()) list->window_closed(core.key);
}

void SessionWindowController::close_requested() {
  WindowCore& core = *core_;
  WindowsShared& shared = *core.shared;
  if (!shared.tray || !shared.tray->keep_in_background()) {
    close();
    return;
  }
  // closed stays false: the session, the call and host events go on. show_again() reads this flag
  // to undo the two pauses below.
  core.hidden_in_background = true;
  core.ports.link.send(wire::vm::PictureShown{false});
  core.handle->window().hide();
  picture_.pause_stats();
  if (!shared.background_notice_shown) {
    // The flag is in the shared record, so one notice serves all windows of the run.
    shared.background_notice_shown = true;
    const std::string title = "Сеанс продолжается в фоне";
    const std::string text = "Открыть окно, завершить звонок или отключиться — в меню значка у часов (правая кнопка).";
    if (shared.services) {
      shared.services->notify(title, text);
    } else {
      macos::notify(title, text);
    }
  }
  if (auto list = shared.list.lock()) list->window_changed();
}

void SessionWindowController::show_again() {
  WindowCore& core = *core_;
  if (core.hidden_in_background) {
    core.hidden_in_background = false;
    // The picture is asked for again only if the user was watching; a view switched off before
    // hiding stays off.
    if (core.facade().watch_their_screen()) core.ports.link.send(wire::vm::PictureShown{true});
    if (!core.closed) picture_.resume_stats();
  }
  // True only for a mirrored window, which attach() left unsized; sizing waits until the window is
  // shown below, as its margins are not known earlier.
  const bool first_show = !first_show_done_;
  first_show_done_ = true;
  QQuickWindow& qw = core.handle->window();
  area::show_as_left(qw);
  if (first_show) {
    size_for_screen(!core.request.call);
    follow_frame();
  }
  qw.raise();
  qw.requestActivate();
  if (auto list = core.shared->list.lock()) list->window_changed();
}

model::SessionEntry SessionWindowController::entry() const {
  const WindowCore& core = *core_;
  const model::CallState& call = call_->call();
  model::SessionEntry e;
  e.key = core.key;
  e.peer_name = call.peer_name;
  e.peer_key = call.peer_key;
  // has_window() comes first because window() is only asked for when there is one. A mirrored
  // window not shown yet counts as hidden too.
  const bool hidden = core.handle->has_window() && !core.handle->window().isVisible();
  e.hidden = hidden || picture_out_;
  // A call-only session counts as in a call even while connecting; a screen session only while its
  // call is Running.
  e.in_call = core.request.call || call.phase == model::CallPhase::Running;
  e.call_only = core.request.call;
  e.in_call_view = core.request.mirrored;
  return e;
}

void SessionWindowController::reopen() {
  const WindowsShared& shared = *core_->shared;
  if (shared.share_toast) shared.share_toast->close(core_->key);
  // The first match wins. A mirrored session without a call view to bring back falls through to
  // the picture or the window itself.
  if (core_->request.mirrored && shared.call_view) {
    shared.call_view->bring_back();
  } else if (picture_out_ && shared.pictures) {
    shared.pictures->put_back(core_->key);
  } else {
    show_again();
  }
}

void SessionWindowController::set_out_size(model::PictureSize size) {
  // A size that arrives after the picture came back is ignored; otherwise it would override the
  // reset made in set_picture_out().
  if (!core_->closed && picture_out_) picture_.set_out_size(size);
}

void SessionWindowController::set_picture_out(bool out) {
  if (core_->closed || picture_out_ == out) return;
  picture_out_ = out;
  if (!out) picture_.set_out_size(std::nullopt);
  SessionWindowFacade& w = core_->facade();
  w.set_screen_detached(out);
  if (!core_->handle->has_window()) return;
  QQuickWindow& qw = core_->handle->window();
  if (!out) {
    qw.show();
    qw.requestUpdate();
    return;
  }
  // Full screen is left before hiding, so the window comes back at its normal size when show() is
  // called on the picture's return.
  if (w.fullscreen()) {
    w.set_fullscreen(false);
    qw.showNormal();
  }
  qw.hide();
}

}  // namespace zavc::ui::session_window
