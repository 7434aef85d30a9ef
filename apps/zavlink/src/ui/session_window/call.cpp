// The call inside a session window: the host's call state and its texts,
// the call button, joining and leaving, and the participant rows.
#include <QTimer>

#include "model/call_registry.hpp"
#include "ui/session_window/viewer_call.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

void ViewerCall::connect() {
  SessionWindowFacade* w = &core_->facade();
  using W = SessionWindowFacade;
  auto weakly = [this](auto fn) {
    return [weak = window_, fn, this] {
      if (auto keep = weak.lock()) fn(*this);
    };
  };
  QObject::connect(w, &W::call_button_clicked, w, weakly([](ViewerCall& c) { c.toggle(); }));
  QObject::connect(w, &W::call_state_changed, w, weakly([](ViewerCall& c) { c.rows_follow_state(); }));
  rows_follow_state();
}

void ViewerCall::apply_host_state(const wire::hm::CallState& state) {
  auto window = window_.lock();
  if (!window) return;
  window->sound().host_sound(state);
  // A state this build does not know reads as "no call".
  const model::CallPhase phase = model::call_phase(state.status);
  // The host knows of no call this side could not start: its "no call"
  // leaves the reason shown.
  if (failed_here_ && phase == model::CallPhase::None) return;
  failed_here_ = false;
  const CallTexts texts = call_texts(model::call_status(phase), !state.muted);
  change([&](model::CallState& c) {
    c.phase = phase;
    c.status_line = texts.row;
    if (phase != model::CallPhase::Running) c.mic = model::Microphone::On;
  });
  core_->facade().set_call_status_line(qtext(texts.line));
  if (phase == model::CallPhase::Running) connected_ = true;
  // The route is told with the state: the call view reads both at once.
  window->picture().show_route();
  window->sound().refresh_status();
  refresh_rows();
  close_if_over();
}

void ViewerCall::toggle() {
  auto window = window_.lock();
  if (!window) return;
  if (call_.under_way()) {
    // One way to end a call, whichever window's button it was.
    const auto& calls = core_->shared->calls;
    if (!calls || !calls->hang_up(model::CallSide::Viewer, core_->key)) hang_up();
    return;
  }
  if (core_->request.call) {
    window->close();
    return;
  }
  ZLOG_INFO(k_log, "звонок в сеансе: начать");
  change([](model::CallState& c) {
    c.phase = model::CallPhase::Asking;
    c.status_line = "Звоним…";
    c.mic = model::Microphone::On;
  });
  join();
}

void ViewerCall::join() {
  failed_here_ = false;
  auto audio = core_->ports.audio;
  if (!audio) return;
  core_->background([weak = window_, audio] {
    if (audio->devices_ready()) {
      audio->set_joined(true);
      return;
    }
    ui::post([weak] {
      auto window = weak.lock();
      if (!window || window->core().closed) return;
      ZLOG_WARN(k_log, "звонок не начат: здесь нет микрофона или вывода звука");
      // Nobody at the host was asked: the call ends here, and the button
      // tries again.
      ViewerCall& self = *window->call();
      self.failed_here_ = true;
      const std::string line = "Здесь нет микрофона или вывода звука";
      self.change([&](model::CallState& c) {
        c.phase = model::CallPhase::Failed;
        c.status_line = line;
        c.mic = model::Microphone::On;
      });
      self.core_->facade().set_call_status_line(qtext(line));
    });
  });
}

void ViewerCall::leave() {
  if (auto audio = core_->ports.audio) core_->background([audio] { audio->set_joined(false); });
  change([](model::CallState& c) {
    c.phase = model::CallPhase::None;
    c.status_line.clear();
    c.mic = model::Microphone::On;
  });
  close_if_over();
}

void ViewerCall::close_if_over() {
  if (core_->closed || !core_->request.call || !connected_ || call_.under_way()) return;
  if (call_.frame_width > 0) return;
  if (auto window = window_.lock()) window->close("Звонок завершён.");
}

void ViewerCall::rows_follow_state() {
  const bool wanted = !core_->closed && call_.under_way();
  if (!wanted) {
    rows_timer_.reset();
    return;
  }
  if (rows_timer_) return;
  rows_timer_ = std::make_unique<QTimer>();
  rows_timer_->setInterval(200);
  QObject::connect(rows_timer_.get(), &QTimer::timeout, [weak = window_] {
    if (auto window = weak.lock()) window->call()->refresh_rows();
  });
  rows_timer_->start();
}

void ViewerCall::refresh_rows() {
  const auto& hub = core_->shared->hub;
  if (!hub) return;
  CallRows now = hub->rows();
  SessionWindowFacade& w = core_->facade();
  // Only the rows that changed are redrawn.
  w.call_participants().set_rows(std::move(now.rows));
  w.set_voice_level(now.own_level);
  if (call_.phase == model::CallPhase::Running)
    change([on = now.mic_on](model::CallState& c) { c.mic = on ? model::Microphone::On : model::Microphone::Off; });
}

}  // namespace zavc::ui::session_window
