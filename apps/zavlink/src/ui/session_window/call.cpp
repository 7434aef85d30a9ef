// The call inside a session window: the host's call state and its texts,
// the call button, the participant rows, the host's computer sound, the
// voice settings and the add-to-call pop-up.
#include <QTimer>

#include "model/call_registry.hpp"
#include "model/settings_model.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

void SessionWindowController::connect_call() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::call_button_clicked, w, weakly([](SessionWindowController& c) { c.toggle_call(); }));
  QObject::connect(w, &W::remote_sound_toggled, w,
                   weakly([](SessionWindowController& c, bool on) { c.set_remote_sound(on); }));
  QObject::connect(w, &W::save_voice_settings, w, weakly([](SessionWindowController& c) { c.save_voice_settings(); }));
  QObject::connect(w, &W::add_participant, w, weakly([](SessionWindowController& c) { c.open_add_to_call(); }));
  QObject::connect(w, &W::invite_by_id, w, weakly([](SessionWindowController& c, const QString& id) {
                     const std::string text = id.trimmed().toStdString();
                     if (text.empty() || !c.shared_->hooks.call_contact) return;
                     ZLOG_INFO(k_log, "звонок: добавить участника", log::kv("id", text));
                     c.shared_->hooks.call_contact(text);
                   }));
  if (auto pictures = shared_->pictures) {
    QObject::connect(w, &W::toggle_screen_window, w,
                     weakly([pictures](SessionWindowController& c) { pictures->toggle(c.key_); }));
  }
  QObject::connect(w, &W::call_state_changed, w,
                   weakly([](SessionWindowController& c) { c.call_timer_follows_state(); }));
  if (shared_->hooks.current_voice) {
    const settings::VoiceSettings v = shared_->hooks.current_voice();
    w->set_voice_mic_gain(v.mic_gain);
    w->set_voice_volume(v.volume);
    w->set_voice_pc_volume(v.pc_volume);
    w->set_voice_noise(v.noise);
    w->set_voice_agc(v.agc);
    w->set_voice_echo(v.echo);
  }
  refresh_sound_status();
  call_timer_follows_state();
}

void SessionWindowController::apply_call_state(const wire::hm::CallState& state) {
  SessionWindowFacade& w = facade();
  host_sound_native_ = state.sound_flag;
  // A switched-off sound counts as flowing: nothing is missing then.
  host_sound_flowing_ = state.sound || !w.remote_sound_on();
  // A state this build does not know reads as "no call".
  const model::CallPhase phase = model::call_phase(state.status);
  // The host knows of no call this side could not start: its "no call"
  // leaves the reason shown.
  if (call_failed_here_ && phase == model::CallPhase::None) return;
  call_failed_here_ = false;
  const CallTexts texts = call_texts(model::call_status(phase), !state.muted);
  change_call([&](model::CallState& c) {
    c.phase = phase;
    c.status_line = texts.row;
    if (phase != model::CallPhase::Running) c.mic = model::Microphone::On;
  });
  w.set_call_status_line(qtext(texts.line));
  if (phase == model::CallPhase::Running) call_connected_ = true;
  // The route is told with the state: the call view reads both at once.
  show_route();
  refresh_sound_status();
  refresh_call_rows();
  close_if_call_over();
}

void SessionWindowController::toggle_call() {
  if (call_.under_way()) {
    // One way to end a call, whichever window's button it was.
    if (!shared_->calls || !shared_->calls->hang_up(model::CallSide::Viewer, key_)) hang_up();
    return;
  }
  if (request_.call) {
    close();
    return;
  }
  ZLOG_INFO(k_log, "звонок в сеансе: начать");
  change_call([](model::CallState& c) {
    c.phase = model::CallPhase::Asking;
    c.status_line = "Звоним…";
    c.mic = model::Microphone::On;
  });
  join_call();
}

void SessionWindowController::join_call() {
  call_failed_here_ = false;
  auto join = ports_.set_call_joined;
  auto devices = ports_.call_devices;
  if (!join) return;
  run_blocking([weak = weak_from_this(), join, devices] {
    if (!devices || devices()) {
      join(true);
      return;
    }
    ui::post([weak] {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      ZLOG_WARN(k_log, "звонок не начат: здесь нет микрофона или вывода звука");
      // Nobody at the host was asked: the call ends here, and the button
      // tries again.
      self->call_failed_here_ = true;
      const std::string line = "Здесь нет микрофона или вывода звука";
      self->change_call([&](model::CallState& c) {
        c.phase = model::CallPhase::Failed;
        c.status_line = line;
        c.mic = model::Microphone::On;
      });
      self->facade().set_call_status_line(qtext(line));
    });
  });
}

void SessionWindowController::leave_call() {
  if (auto join = ports_.set_call_joined) run_blocking([join] { join(false); });
  change_call([](model::CallState& c) {
    c.phase = model::CallPhase::None;
    c.status_line.clear();
    c.mic = model::Microphone::On;
  });
  close_if_call_over();
}

void SessionWindowController::close_if_call_over() {
  if (closed_ || !request_.call || !call_connected_ || call_.under_way()) return;
  if (call_.frame_width > 0) return;
  close("Звонок завершён.");
}

void SessionWindowController::call_timer_follows_state() {
  const bool wanted = !closed_ && call_.under_way();
  if (!wanted) {
    call_timer_.reset();
    return;
  }
  if (call_timer_) return;
  call_timer_ = std::make_unique<QTimer>();
  call_timer_->setInterval(200);
  QObject::connect(call_timer_.get(), &QTimer::timeout, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refresh_call_rows();
  });
  call_timer_->start();
}

void SessionWindowController::refresh_call_rows() {
  const auto& rows = shared_->hooks.call_rows;
  if (!rows) return;
  CallRows now = rows();
  SessionWindowFacade& w = facade();
  // Only the rows that changed are redrawn.
  w.call_participants().set_rows(std::move(now.rows));
  w.set_voice_level(now.own_level);
  if (call_.phase == model::CallPhase::Running)
    change_call(
        [on = now.mic_on](model::CallState& c) { c.mic = on ? model::Microphone::On : model::Microphone::Off; });
}

void SessionWindowController::set_remote_sound(bool on) {
  SessionWindowFacade& w = facade();
  auto sound = ports_.set_remote_sound;
  // Without call audio there is nothing to play it: the switch stays off.
  w.set_remote_sound_on(on && sound);
  if (!sound) return;
  run_blocking([sound, on] { sound(on); });
  if (shared_->settings)
    shared_->settings->change([on](settings::Settings& s) { s.sound = on; }, "настройка звука не сохранена");
  refresh_sound_status();
}

void SessionWindowController::refresh_sound_status() {
  SessionWindowFacade& w = facade();
  const bool available = w.calls_supported() && static_cast<bool>(ports_.set_remote_sound);
  w.set_sound_status_text(
      qtext(sound_status_text({available, true, w.remote_sound_on(), host_sound_flowing_, host_sound_native_})));
}

void SessionWindowController::save_voice_settings() {
  const SessionWindowFacade& w = facade();
  settings::VoiceSettings v;
  v.mic_gain = static_cast<float>(w.voice_mic_gain());
  v.volume = static_cast<float>(w.voice_volume());
  v.pc_volume = static_cast<float>(w.voice_pc_volume());
  v.noise = w.voice_noise();
  v.agc = w.voice_agc();
  v.echo = w.voice_echo();
  if (shared_->hooks.apply_voice) shared_->hooks.apply_voice(v);
  // A slider raises this on every step: the writer folds the steps into
  // one write, and writes nothing when the values are the stored ones.
  if (shared_->settings)
    shared_->settings->change([v](settings::Settings& s) { s.voice = v; }, "настройки голоса не сохранены");
}

void SessionWindowController::open_add_to_call() {
  facade().open_add_to_call_popup();
  auto read = shared_->hooks.invite_candidates;
  if (!read) return;
  run_blocking([read, weak = weak_from_this()] {
    auto rows = std::make_shared<std::vector<ui::CallInviteRow>>(read());
    ui::post([weak, rows] {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      self->facade().invite_candidates().set_rows(std::move(*rows));
    });
  });
}

}  // namespace zavc::ui::session_window
