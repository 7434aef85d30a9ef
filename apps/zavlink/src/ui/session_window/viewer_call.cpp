// The window's call and entry as the registries read them, and the actions
// other windows take on them: the same member functions the window's own
// buttons reach.
#include "ui/session_window/viewer_call.hpp"

#include <QQuickWindow>

#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_viewer_call_log = "zavlink_poc::session_win";

std::string key_hex(const std::array<std::uint8_t, 32>& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : key) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace

model::CallState SessionWindowController::call_state() {
  const SessionWindowFacade& f = facade();
  model::CallState s;
  s.id = key_;
  s.side = model::CallSide::Viewer;
  const int raw = static_cast<int>(f.call_state());
  s.phase = raw >= 0 && raw <= 4 ? static_cast<model::CallPhase>(raw) : model::CallPhase::None;
  s.call_session = request_.call;
  s.in_call_view = f.call_only();
  s.peer_name = f.peer_name().toStdString();
  if (request_.peer_key) s.peer_key = key_hex(*request_.peer_key);
  s.status_line = f.call_status_text().toStdString();
  s.link = !route_relayed_   ? model::CallLink::Connecting
           : *route_relayed_ ? model::CallLink::Relayed
                             : model::CallLink::Direct;
  s.seconds = f.elapsed_seconds();
  s.mic = f.mic_on() ? model::Microphone::On : model::Microphone::Off;
  s.chat = f.chat_available();
  s.files = f.file_transfer_allowed() ? model::Files::Available : model::Files::Unavailable;
  s.frame_width = f.frame_width();
  const auto screen = f.remote_screen_state();
  s.peer_screen = screen == ShareStatus::Showing   ? model::PeerScreen::Showing
                  : screen == ShareStatus::NoShare ? model::PeerScreen::None
                                                   : model::PeerScreen::Paused;
  s.shared_title = f.shared_window_title().toStdString();
  s.control.granted = f.control_granted();
  s.control.enabled = f.control_enabled();
  s.control.requestable = f.control_requestable();
  s.control.host_has_mouse = f.host_has_mouse();
  s.control.request = static_cast<int>(f.control_request_state());
  s.control.peer_controls_mine = f.peer_controls_my_screen();
  s.own_screen = f.sharing_my_screen() ? model::OwnScreen::Shown : model::OwnScreen::Off;
  s.own_notice = f.my_share_status_text().toStdString();
  return s;
}

model::SessionEntry SessionWindowController::session_entry() {
  const SessionWindowFacade& f = facade();
  model::SessionEntry e;
  e.key = key_;
  e.peer_name = f.peer_name().toStdString();
  if (request_.peer_key) e.peer_key = key_hex(*request_.peer_key);
  const bool hidden = handle_->has_window() && !handle_->window().isVisible();
  e.hidden = hidden || f.screen_detached();
  e.in_call = f.in_call();
  e.call_only = f.call_only();
  e.in_call_view = request_.mirrored;
  return e;
}

void SessionWindowController::hang_up() {
  if (closed_) return;
  if (request_.call) {
    // A session opened for the call ends with it, and with it what was
    // shown in it: the peer's screen here and this computer's screen there.
    ZLOG_INFO(k_viewer_call_log, "звонок завершён: сеанс звонка закрыт");
    if (facade().sharing_my_screen()) toggle_own_screen();
    close();
    return;
  }
  const auto state = facade().call_state();
  if (state != CallStatus::Asking && state != CallStatus::Running) return;
  ZLOG_INFO(k_viewer_call_log, "звонок в сеансе: завершить");
  leave_call();
}

void SessionWindowController::set_mic(bool on) {
  facade().set_mic_on(on);
  if (ports_.set_mic) ports_.set_mic(on);
}

void SessionWindowController::ask_for_control() {
  facade().set_control_request_state(ControlRequest::Waiting);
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
  return w->call_state();
}

void WindowLink::hang_up() {
  if (auto w = window_.lock()) w->hang_up();
}

void WindowLink::set_mic(bool on) {
  if (auto w = window_.lock()) w->set_mic(on);
}

void WindowLink::send_chat(const std::string& text) {
  if (auto w = window_.lock()) w->send_chat_line(QString::fromStdString(text));
}

void WindowLink::send_files(std::vector<std::string> paths) {
  if (auto w = window_.lock()) w->send_files({paths.begin(), paths.end()});
}

void WindowLink::request_control() {
  if (auto w = window_.lock()) w->ask_for_control();
}

void WindowLink::take_control_back() {
  if (auto w = window_.lock()) w->take_control_back();
}

void WindowLink::show_screen(bool on) {
  auto w = window_.lock();
  if (!w || w->facade().sharing_my_screen() == on) return;
  // Stops the show under way, or opens the picker for a new one.
  w->toggle_own_screen();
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

ui::SessionWindowFacade* WindowLink::facade() {
  auto w = window_.lock();
  return w ? &w->facade() : nullptr;
}

QQuickWindow* WindowLink::window() {
  auto w = window_.lock();
  if (!w || !w->window().has_window()) return nullptr;
  return &w->window().window();
}

}  // namespace zavc::ui::session_window
