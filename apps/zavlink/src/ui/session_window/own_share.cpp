/*
 * Starts, watches and ends the showing of this computer's screen to the session's peer. A toggle
 * either ends a running show or asks the host for a pick, whose callback sends the invite over the
 * session link and arms a timer. The attempt then ends in one of two ways: a refresh sees the peer
 * watching, or the timer runs out first. `started_at_` is shared by both and is set only while an
 * attempt awaits its outcome.
 */
#include "ui/session_window/own_share.hpp"

#include <QTimer>

#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";
// Must stay the beginning of the failure notice in `check_opened`, whose second timer recognises
// the text by it.
constexpr std::string_view k_failed_prefix = "Собеседник не смог";

// "Ира" with "482 913 053" gives "Ира · 482 913 053"; if one is empty the other stands alone,
// without the separator.
std::string audience_of(const SessionWindowRequest& r) {
  if (r.peer_name.empty()) return r.peer_id_text;
  if (r.peer_id_text.empty()) return r.peer_name;
  return r.peer_name + " · " + r.peer_id_text;
}

}  // namespace

void OwnShare::toggle() {
  const auto& host = core_.shared->own_share;
  const auto& peer = core_.request.peer_key;
  // The buttons are inert then (my_screen_shareable); an action from
  // elsewhere (the call view) does nothing either.
  if (!peer || core_.closed || !host) return;
  if (host->watching(*peer)) {
    host->end(*peer);
    window_.call()->change([](model::CallState& c) { c.own_screen = model::OwnScreen::Off; });
    return;
  }
  // The pick may come after the window is gone, so the callback holds only a weak pointer.
  host->pick(core_.key, audience_of(core_.request), [weak = window_.weak_from_this()](const OwnPick& pick) {
    if (auto window = weak.lock()) window->own_share().start(pick);
  });
}

void OwnShare::start(const OwnPick& pick) {
  const auto& host = core_.shared->own_share;
  const auto& peer = core_.request.peer_key;
  if (core_.closed || !peer || !host) return;
  // Checked again because the state may have changed between the toggle and the pick.
  if (host->watching(*peer)) return;
  auto invite = host->start(*peer, core_.request.peer_name, core_.request.peer_id_text, pick);
  if (!invite) {
    ZLOG_WARN(k_log, "свой экран не показать", log::kv("error", invite.error().full()));
    set_notice("Не удалось начать демонстрацию: " + invite.error().full());
    return;
  }
  ZLOG_INFO(k_log, "показываю свой экран собеседнику — ждём, пока он подключится");
  core_.ports.link.send(std::move(*invite));
  const auto started = std::chrono::steady_clock::now();
  // The start time doubles as the attempt's identity: a timer from an earlier attempt carries
  // another value and does nothing.
  started_at_ = started;
  set_notice("Собеседник открывает ваш экран…");
  QTimer::singleShot(core_.shared->own_share_wait, [weak = window_.weak_from_this(), started] {
    if (auto window = weak.lock()) window->own_share().check_opened(started);
  });
}

void OwnShare::check_opened(std::chrono::steady_clock::time_point started) {
  const auto& host = core_.shared->own_share;
  const auto& peer = core_.request.peer_key;
  // Answered or replaced meanwhile.
  if (core_.closed || started_at_ != started || !peer || !host) return;
  if (host->watching(*peer)) return;
  started_at_.reset();
  // The cast drops fractions, so a wait of 1500 ms is logged as 1.
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(core_.shared->own_share_wait).count();
  ZLOG_WARN(k_log, "собеседник не открыл мой экран за " + std::to_string(waited) + " с");
  host->end(*peer);
  set_notice(
      "Собеседник не смог открыть ваш экран: похоже, у него сейчас проблемы со связью (VPN, сеть). "
      "Попробуйте ещё раз.");
  QTimer::singleShot(core_.shared->own_share_failure_shown, [weak = window_.weak_from_this()] {
    auto window = weak.lock();
    if (!window) return;
    const std::string& notice = window->call()->call().own_notice;
    // Another notice set meanwhile stays.
    if (notice.starts_with(k_failed_prefix) && notice.size() > k_failed_prefix.size())
      window->own_share().set_notice({});
  });
}

void OwnShare::refresh() {
  const auto& host = core_.shared->own_share;
  const auto& peer = core_.request.peer_key;
  if (core_.closed || !peer || !host) return;
  const bool showing = host->watching(*peer);
  // Control is asked about only during a show, so the flag falls to false when the show ends.
  const bool controls = showing && host->controls(*peer);
  window_.call()->change([&](model::CallState& c) {
    c.own_screen = showing ? model::OwnScreen::Shown : model::OwnScreen::Off;
    c.control.peer_controls_mine = controls;
  });
  if (!showing) return;
  // Only the first refresh that finds the peer watching gets here; later ones leave the notice
  // alone.
  if (started_at_) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *started_at_);
    started_at_.reset();
    ZLOG_INFO(k_log, "собеседник открыл мой экран", log::kv("ms", std::max<std::int64_t>(ms.count(), 0)));
    set_notice({});
  }
}

void OwnShare::set_notice(std::string text) {
  window_.call()->change([&](model::CallState& c) { c.own_notice = std::move(text); });
}

// Leaves the call state untouched; `refresh` picks up the change from the host.
void OwnShare::take_control_back() {
  const auto& host = core_.shared->own_share;
  const auto& peer = core_.request.peer_key;
  if (core_.closed || !peer || !host) return;
  ZLOG_INFO(k_log, "забираю управление у собеседника, показ продолжается");
  host->take_control(*peer);
}

}  // namespace zavc::ui::session_window
