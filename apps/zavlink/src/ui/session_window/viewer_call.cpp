// The window's call as the registries read it, and the actions other
// windows take on it: the same the window's own buttons reach.
#include "ui/session_window/viewer_call.hpp"

#include "model/call_registry.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

ViewerCall::ViewerCall(std::shared_ptr<WindowCore> core, std::weak_ptr<SessionWindowController> window)
    : core_(std::move(core)), window_(std::move(window)) {}

void ViewerCall::start() {
  const SessionWindowRequest& r = core_->request;
  call_.id = core_->key;
  call_.side = model::CallSide::Viewer;
  call_.call_session = r.call;
  call_.in_call_view = r.call;
  call_.peer_name = ids_with_spaces(r.peer_name);
  if (r.peer_key) call_.peer_key = hex::encode(*r.peer_key);
  call_.peer_screen = model::PeerScreen::Showing;
  if (r.call) call_.phase = model::CallPhase::Asking;
  call_.control.granted = r.control_right;
  call_.control.enabled = r.control_right;
  core_->facade().set_peer_name(qtext(call_.peer_name));
  show();
}

void ViewerCall::set(model::CallState next) {
  if (next == call_) return;
  model::CallState clock_moved = call_;
  clock_moved.seconds = next.seconds;
  const bool clock_only = clock_moved == next;
  call_ = std::move(next);
  show();
  if (!clock_only && core_->shared->calls) core_->shared->calls->touch();
}

void ViewerCall::show() {
  SessionWindowFacade& w = core_->facade();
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

void ViewerCall::hang_up() {
  auto window = window_.lock();
  if (!window || core_->closed) return;
  if (core_->request.call) {
    // A session opened for the call ends with it, and with it what was
    // shown in it: the peer's screen here and this computer's screen there.
    ZLOG_INFO(k_log, "звонок завершён: сеанс звонка закрыт");
    if (call_.own_screen == model::OwnScreen::Shown) window->own_share().toggle();
    window->close();
    return;
  }
  if (!call_.under_way()) return;
  ZLOG_INFO(k_log, "звонок в сеансе: завершить");
  leave();
}

void ViewerCall::set_mic(bool on) {
  change([on](model::CallState& c) { c.mic = on ? model::Microphone::On : model::Microphone::Off; });
  if (core_->ports.audio) core_->ports.audio->set_mic(on);
}

model::Handed ViewerCall::send_chat(const std::string& text) {
  auto window = window_.lock();
  if (!window) return model::Handed::Refused;
  window->chat().send_line(QString::fromStdString(text));
  return model::Handed::Shown;
}

model::Handed ViewerCall::send_files(std::vector<std::string> paths) {
  auto window = window_.lock();
  if (!window) return model::Handed::Refused;
  window->files().send_files({paths.begin(), paths.end()});
  return model::Handed::Shown;
}

void ViewerCall::request_control() {
  if (!window_.lock()) return;
  change([](model::CallState& c) { c.control.request = ControlRequest::Waiting; });
  core_->ports.link.send(wire::vm::RequestControl{});
}

void ViewerCall::take_control_back() {
  if (auto window = window_.lock()) window->own_share().take_control_back();
}

void ViewerCall::show_screen(bool on) {
  auto window = window_.lock();
  if (!window || (call_.own_screen == model::OwnScreen::Shown) == on) return;
  // Stops the show under way, or opens the picker for a new one.
  window->own_share().toggle();
}

void ViewerCall::stage_input(const model::StageInput& in) {
  auto window = window_.lock();
  if (window) window->input().stage(in);
}

void ViewerCall::set_seen(bool seen) {
  if (!window_.lock() || core_->closed || !core_->request.mirrored || seen_in_main_ == seen) return;
  seen_in_main_ = seen;
  if (core_->facade().watch_their_screen()) core_->ports.link.send(wire::vm::PictureShown{seen});
}

void ViewerCall::set_shown_size(std::optional<model::PictureSize> size) {
  if (auto window = window_.lock()) window->picture().set_shown_size(size);
}

}  // namespace zavc::ui::session_window
