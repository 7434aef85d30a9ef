// The window's call and entry as the registries read them, and the actions
// other windows take on them: the same member functions the window's own
// buttons reach.
#include "ui/session_window/viewer_call.hpp"

#include <QQuickWindow>

#include "model/call_registry.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_viewer_call_log = "zavlink_poc::session_win";

}  // namespace

void SessionWindowController::set_call(model::CallState next) {
  if (next == call_) return;
  model::CallState clock_moved = call_;
  clock_moved.seconds = next.seconds;
  const bool clock_only = clock_moved == next;
  call_ = std::move(next);
  show_call();
  if (!clock_only && shared_->calls) shared_->calls->touch();
}

void SessionWindowController::show_call() {
  SessionWindowFacade& w = facade();
  const model::CallState& c = call_;
  w.set_call_state(model::call_status(c.phase));
  w.set_call_status_text(qtext(c.status_line));
  w.set_mic_on(c.mic == model::Microphone::On);
  w.set_chat_available(c.chat);
  w.set_file_transfer_allowed(c.files == model::Files::Available);
  w.set_remote_screen_state(model::share_status(c.peer_screen));
  w.set_frame_width(c.frame_width);
  w.set_frame_height(c.frame_height);
  w.set_shared_window_title(qtext(c.shared_title));
  w.set_control_granted(c.control.granted);
  w.set_control_enabled(c.control.enabled);
  w.set_control_requestable(c.control.requestable);
  w.set_host_has_mouse(c.control.host_has_mouse);
  w.set_control_request_state(c.control.request);
  w.set_sharing_my_screen(c.own_screen == model::OwnScreen::Shown);
  w.set_peer_controls_my_screen(c.control.peer_controls_mine);
  w.set_my_share_status_text(qtext(c.own_notice));
  w.set_elapsed_seconds(c.seconds);
}

model::SessionEntry SessionWindowController::session_entry() {
  model::SessionEntry e;
  e.key = key_;
  e.peer_name = call_.peer_name;
  e.peer_key = call_.peer_key;
  const bool hidden = handle_->has_window() && !handle_->window().isVisible();
  e.hidden = hidden || picture_out_;
  e.in_call = request_.call || call_.phase == model::CallPhase::Running;
  e.call_only = request_.call;
  e.in_call_view = request_.mirrored;
  return e;
}

void SessionWindowController::hang_up() {
  if (closed_) return;
  if (request_.call) {
    // A session opened for the call ends with it, and with it what was
    // shown in it: the peer's screen here and this computer's screen there.
    ZLOG_INFO(k_viewer_call_log, "звонок завершён: сеанс звонка закрыт");
    if (call_.own_screen == model::OwnScreen::Shown) toggle_own_screen();
    close();
    return;
  }
  if (!call_.under_way()) return;
  ZLOG_INFO(k_viewer_call_log, "звонок в сеансе: завершить");
  leave_call();
}

void SessionWindowController::set_mic(bool on) {
  change_call([on](model::CallState& c) { c.mic = on ? model::Microphone::On : model::Microphone::Off; });
  if (ports_.set_mic) ports_.set_mic(on);
}

void SessionWindowController::set_picture_out(bool out) {
  if (closed_ || picture_out_ == out) return;
  picture_out_ = out;
  SessionWindowFacade& w = facade();
  w.set_screen_detached(out);
  if (!handle_->has_window()) return;
  QQuickWindow& qw = handle_->window();
  if (!out) {
    qw.show();
    qw.requestUpdate();
    return;
  }
  if (w.fullscreen()) {
    w.set_fullscreen(false);
    qw.showNormal();
  }
  qw.hide();
}

void SessionWindowController::ask_for_control() {
  change_call([](model::CallState& c) { c.control.request = ControlRequest::Waiting; });
  ports_.link.send(wire::vm::RequestControl{});
}

void SessionWindowController::stage_input(const model::StageInput& in) {
  switch (in.kind) {
    case model::StageInput::Kind::Move:
      pointer_moved(in.x, in.y);
      break;
    case model::StageInput::Kind::Button:
      mouse_button(in.button, in.down);
      break;
    case model::StageInput::Kind::Scroll:
      wheel_scrolled(in.x, in.y);
      break;
  }
}

model::CallState WindowLink::state() const {
  auto w = window_.lock();
  if (!w) return model::CallState{.id = key_};
  return w->call();
}

void WindowLink::hang_up() {
  if (auto w = window_.lock()) w->hang_up();
}

void WindowLink::set_mic(bool on) {
  if (auto w = window_.lock()) w->set_mic(on);
}

model::Handed WindowLink::send_chat(const std::string& text) {
  auto w = window_.lock();
  if (!w) return model::Handed::Refused;
  w->send_chat_line(QString::fromStdString(text));
  return model::Handed::Shown;
}

model::Handed WindowLink::send_files(std::vector<std::string> paths) {
  auto w = window_.lock();
  if (!w) return model::Handed::Refused;
  w->send_files({paths.begin(), paths.end()});
  return model::Handed::Shown;
}

void WindowLink::request_control() {
  if (auto w = window_.lock()) w->ask_for_control();
}

void WindowLink::take_control_back() {
  if (auto w = window_.lock()) w->take_control_back();
}

void WindowLink::show_screen(bool on) {
  auto w = window_.lock();
  if (!w || (w->call().own_screen == model::OwnScreen::Shown) == on) return;
  // Stops the show under way, or opens the picker for a new one.
  w->toggle_own_screen();
}

void WindowLink::set_seen(bool seen) {
  if (auto w = window_.lock()) w->set_seen_in_main(seen);
}

void WindowLink::stage_input(const model::StageInput& input) {
  if (auto w = window_.lock()) w->stage_input(input);
}

model::SessionEntry WindowLink::entry() const {
  auto w = window_.lock();
  if (!w) return model::SessionEntry{.key = key_};
  return w->session_entry();
}

void WindowLink::reopen() {
  if (auto list = list_.lock()) list->reopen_session_window(key_);
}

void WindowLink::close_session() {
  if (auto list = list_.lock()) list->close_session_window(key_);
}

void WindowLink::set_picture_out(bool out) {
  if (auto w = window_.lock()) w->set_picture_out(out);
}

}  // namespace zavc::ui::session_window
