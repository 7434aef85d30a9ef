// Showing this computer's screen back to the window's peer: the picker's
// pick becomes an invitation sent over the session; the peer then has a
// while to open it before the attempt is given up. The host's side is
// reached only through the run's hooks.
#include <QTimer>

#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";
constexpr std::string_view k_failed_prefix = "Собеседник не смог";

std::string audience_of(const SessionWindowRequest& r) {
  if (r.peer_name.empty()) return r.peer_id_text;
  if (r.peer_id_text.empty()) return r.peer_name;
  return r.peer_name + " · " + r.peer_id_text;
}

}  // namespace

void SessionWindowController::toggle_own_screen() {
  const SessionHooks& hooks = shared_->hooks;
  if (!request_.peer_key || closed_) {
    session_stand_in("screen_share_clicked");
    return;
  }
  if (hooks.has_session && hooks.has_session(*request_.peer_key)) {
    if (hooks.end_session) hooks.end_session(*request_.peer_key);
    change_call([](model::CallState& c) { c.own_screen = model::OwnScreen::Off; });
    return;
  }
  if (!hooks.pick_own_source) {
    session_stand_in("screen_share_clicked");
    return;
  }
  hooks.pick_own_source(key_, audience_of(request_),
                        weakly([](SessionWindowController& c, OwnShareStart start) { c.start_own_share(start); }));
}

void SessionWindowController::start_own_share(const OwnShareStart& start) {
  const SessionHooks& hooks = shared_->hooks;
  if (closed_ || !request_.peer_key || !start) return;
  if (hooks.has_session && hooks.has_session(*request_.peer_key)) return;
  auto invite = start(*request_.peer_key, request_.peer_name, request_.peer_id_text);
  if (!invite) {
    ZLOG_WARN(k_log, "свой экран не показать", log::kv("error", invite.error().full()));
    set_own_notice("Не удалось начать демонстрацию: " + invite.error().full());
    return;
  }
  ZLOG_INFO(k_log, "показываю свой экран собеседнику — ждём, пока он подключится");
  ports_.link.send(std::move(*invite));
  const auto started = std::chrono::steady_clock::now();
  share_started_at_ = started;
  set_own_notice("Собеседник открывает ваш экран…");
  QTimer::singleShot(shared_->own_share_wait,
                     weakly([started](SessionWindowController& c) { c.check_own_share_opened(started); }));
}

void SessionWindowController::check_own_share_opened(std::chrono::steady_clock::time_point started) {
  const SessionHooks& hooks = shared_->hooks;
  // Answered or replaced meanwhile.
  if (closed_ || share_started_at_ != started || !request_.peer_key) return;
  if (hooks.has_session && hooks.has_session(*request_.peer_key)) return;
  share_started_at_.reset();
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(shared_->own_share_wait).count();
  ZLOG_WARN(k_log, "собеседник не открыл мой экран за " + std::to_string(waited) + " с");
  if (hooks.end_session) hooks.end_session(*request_.peer_key);
  set_own_notice(
      "Собеседник не смог открыть ваш экран: похоже, у него сейчас проблемы со связью (VPN, сеть). "
      "Попробуйте ещё раз.");
  QTimer::singleShot(shared_->own_share_failure_shown, weakly([](SessionWindowController& c) {
                       const std::string& notice = c.call_.own_notice;
                       // Another notice set meanwhile stays.
                       if (notice.starts_with(k_failed_prefix) && notice.size() > k_failed_prefix.size())
                         c.set_own_notice({});
                     }));
}

void SessionWindowController::refresh_share_status() {
  const SessionHooks& hooks = shared_->hooks;
  if (closed_ || !request_.peer_key || !hooks.has_session) return;
  const bool showing = hooks.has_session(*request_.peer_key);
  const bool controls = showing && hooks.peer_has_control && hooks.peer_has_control(*request_.peer_key);
  change_call([&](model::CallState& c) {
    c.own_screen = showing ? model::OwnScreen::Shown : model::OwnScreen::Off;
    c.control.peer_controls_mine = controls;
  });
  if (!showing) return;
  if (share_started_at_) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *share_started_at_);
    share_started_at_.reset();
    ZLOG_INFO(k_log, "собеседник открыл мой экран", log::kv("ms", std::max<std::int64_t>(ms.count(), 0)));
    set_own_notice({});
  }
}

void SessionWindowController::set_own_notice(std::string text) {
  change_call([&](model::CallState& c) { c.own_notice = std::move(text); });
}

void SessionWindowController::take_control_back() {
  const SessionHooks& hooks = shared_->hooks;
  if (closed_ || !request_.peer_key || !hooks.take_control) return;
  ZLOG_INFO(k_log, "забираю управление у собеседника, показ продолжается");
  hooks.take_control(*request_.peer_key);
}

}  // namespace zavc::ui::session_window
