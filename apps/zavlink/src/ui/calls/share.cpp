/*
 * Turns each pass's list of session windows and host sessions into what the call view's stage
 * shows. track() chooses the screen session, keeps it in the shared CallUi record as call_session
 * and writes the UI state; the picture, input and control-request handlers read that record later,
 * so they act on the session the last pass chose. The record is touched only inside core_.ui.with,
 * while sessions, the window and the chat are called after it returns, because a property change
 * can raise another action at once.
 */
#include "ui/calls/share.hpp"

#include <QImage>
#include <algorithm>

#include "model/requests.hpp"
#include "ui/calls/call_detail.hpp"
#include "ui/calls/call_ui.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

using namespace detail;
using model::CallState;

void ShareTracking::track(const Phase& wanted, const std::vector<model::CallState>& windows,
                          const std::vector<model::CallState>& hosts) {
  UiState& s = *core_.state;
  auto window = [&](std::uint64_t key) { return find_call(windows, key); };
  // The session whose picture the call view shows.
  std::optional<std::uint64_t> screen;
  // A viewer call shows its own window's picture. A host call has none, so the first window that
  // is in the call view without being a call itself is taken. Other phases leave the stage without
  // a session.
  if (wanted.kind == PhaseKind::ViewerCall) {
    screen = wanted.key;
  } else if (wanted.kind == PhaseKind::HostCall) {
    for (const auto& w : windows) {
      if (w.in_call_view && !w.under_way()) {
        screen = w.id;
        break;
      }
    }
  }
  const CallState* shot = screen ? window(*screen) : nullptr;
  // A session alone is not enough: a picture must have arrived and the peer must be showing. A
  // 1920 wide frame with the screen paused is not live.
  const bool live = shot && shot->frame_width > 0 && shot->peer_screen == model::PeerScreen::Showing;

  // The main window's visibility reaches the windows it shows: the peer
  // stops sending a picture nobody sees, and sends it again once seen.
  const bool seen = !core_.ports.window || core_.ports.window->in_sight();
  // Collected under the record's hold and told after it.
  std::vector<std::uint64_t> tell;
  core_.ui.with([&](CallUi& u) {
    for (const auto& w : windows) {
      if (!w.in_call_view) continue;
      // A window starts out seen: only a change is told.
      const auto [mark, added] = u.peer_marks.try_emplace(w.id, true);
      // With the main window hidden, a new window's mark is true against false, so it is told
      // once; the next pass finds them equal.
      if (mark->second == seen) continue;
      mark->second = seen;
      tell.push_back(w.id);
    }
    std::erase_if(u.peer_marks, [&](const auto& m) { return !find_call(windows, m.first); });
  });
  for (std::uint64_t id : tell) {
    if (auto call = core_.viewer_call(id)) call->set_seen(seen);
  }

  // This computer's screen shown to the call's peer.
  std::vector<ShareRow> mine;
  bool own = false;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = window(wanted.key);
    for (const auto& h : hosts) {
      // An empty key matches nothing, or sessions without a key would pass for this peer's.
      if (w && !w->peer_key.empty() && h.peer_key == w->peer_key)
        mine.push_back({h.own_screen, h.own_source.caption, h.own_source.monitor, {}});
    }
    own = w && w->own_screen_shown() && !mine.empty();
  } else if (wanted.kind == PhaseKind::HostCall) {
    for (const auto& h : hosts) {
      // A session opened for the call counts even with its screen off, so the note can speak of
      // it; only a shown screen sets own.
      if (in_host_call(h) && (h.own_screen != model::OwnScreen::Off || h.call_session)) {
        mine.push_back({h.own_screen, h.own_source.caption, h.own_source.monitor, {}});
        own = own || h.own_screen_shown();
      }
    }
  }
  if (wanted.kind != PhaseKind::Outgoing) {
    s.set_sharing_screen(own);
    const ShareNotice n = share_notice(mine);
    // Without a source the previous name stays.
    if (n.source) s.set_shared_source_name(q(*n.source));
    s.set_share_note(q(n.notice));
  }
  if (wanted.kind == PhaseKind::HostCall) {
    // Control in effect in a host call: the banner's "take back" works here.
    s.set_session_flag(std::any_of(hosts.begin(), hosts.end(),
                                   [](const CallState& h) { return in_host_call(h) && h.control.peer_controls_mine; }));
  } else if (wanted.kind == PhaseKind::ViewerCall) {
    if (const CallState* w = window(wanted.key)) s.set_session_flag(w->control.peer_controls_mine);
  }

  // The code sums up the stage in one value; swapping it with the last one lets the notices below
  // run on a change, not on each pass.
  const ShareCode code = share_code(wanted.kind == PhaseKind::Outgoing, live, own);
  ShareCode old = ShareCode::None;
  core_.ui.with([&](CallUi& u) {
    u.call_session = screen;
    old = std::exchange(u.last_share_code, code);
  });
  size_for(screen);

  if (!live) {
    s.set_controlling_peer(false);
    s.set_stage_flag(false);
  } else {
    const std::string name = s.peer_name().toStdString();
    s.set_peer_share_caption(q(peer_share_caption(name, shot->shared_title)));
    const model::CallControl& c = shot->control;
    s.set_controlling_peer(c.granted && c.enabled);
    // Control can be asked for only while the whole screen is shown: a shared window comes with a
    // title.
    s.set_can_request_control(!c.granted && c.requestable && shot->shared_title.empty());
    s.set_control_request_state(static_cast<ui::ControlRequest::Value>(c.request));
    s.set_control_flag(c.host_has_mouse);
  }
  // The two halves are independent, so going straight from the peer's screen to this one gives
  // both the end notice and the start notice.
  if (code != old) {
    CallChat& chat = owner_.chat();
    if (code == ShareCode::PeerLive) {
      chat.pass_notice(s.peer_name().toStdString() + " показывает экран");
      if (core_.ports.window && !core_.ports.window->screen_focus()) {
        core_.ports.window->set_screen_focus(true);
        // Remembers that the pass, not the user, turned the focus on; only then does the end of
        // the showing turn it off.
        core_.ui.with([](CallUi& u) { u.one_shot = true; });
      }
    } else if (old == ShareCode::PeerLive) {
      chat.pass_notice("Показ экрана закончился");
      s.set_stage_flag(false);
      const bool mine_focus = core_.ui.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
      if (mine_focus && core_.ports.window) core_.ports.window->set_screen_focus(false);
    }
    if (code == ShareCode::OwnShown) {
      chat.pass_notice("Вы показываете свой экран");
      // Forgets the last start time, so the first thumbnail of a new showing need not wait out the
      // second.
      core_.ui.with([](CallUi& u) { u.preview_started.reset(); });
      if (s.chat_panel_open() && !s.full_screen()) {
        // The chat makes room for the preview and comes back when the showing ends.
        s.set_chat_panel_open(false);
        core_.ui.with([](CallUi& u) { u.open_chat_pending = true; });
      }
    } else if (old == ShareCode::OwnShown) {
      // The old thumbnail must not stand in for the next showing's.
      s.set_preview_ready(false);
      chat.pass_notice("Вы закончили показ экрана");
      const bool reopen =
          core_.ui.with([](CallUi& u) { return std::exchange(u.open_chat_pending, false); }).value_or(false);
      if (reopen) {
        s.set_chat_panel_open(true);
        // Lines that came while the chat was hidden count as read once it is back.
        chat.mark_read();
      }
    }
  }
  // Set last, so whoever follows the phase change finds the stage's focus and control flags
  // already written.
  s.set_call_phase(view_phase(code));
}

// Forgetting the share code gives no end notice, and a screen shown in the next call counts as a
// change again.
void ShareTracking::reset() {
  core_.ui.with([](CallUi& u) {
    u.call_session.reset();
    u.last_share_code = ShareCode::None;
  });
  size_for(std::nullopt);
}

void ShareTracking::stage_resized() {
  if (const auto session = core_.ui.with([](CallUi& u) { return u.call_session; })) size_for(*session);
}

// Decides under the hold, then calls the sessions. A 758x434 stage at scale 2 asks for 1516x868,
// and the same size again asks nothing. If the stage has no usable size, the current session keeps
// what it was last asked for.
void ShareTracking::size_for(std::optional<std::uint64_t> session) {
  if (!core_.state) return;
  const double scale = core_.ports.window ? core_.ports.window->pixel_ratio() : 1.0;
  const auto size = stage_picture_size(core_.state->stage_width(), core_.state->stage_height(), scale);
  std::optional<std::uint64_t> was;
  bool ask = false;
  const bool ok = core_.ui.with([&](CallUi& u) {
    was = u.sized_session;
    ask = session && size && (u.sized_session != session || u.sized != size);
    if (ask) {
      u.sized_session = session;
      // Another session, or none, with nothing to ask: the record is emptied, so a later size is
      // asked for afresh.
      u.sized = size;
    } else if (u.sized_session != session) {
      u.sized_session.reset();
      u.sized.reset();
    }
  });
  if (!ok) return;
  // The session sized before gets its own window's size back, also when no session follows it.
  if (was && was != session) {
    if (auto call = core_.viewer_call(*was)) call->set_shown_size(std::nullopt);
  }
  if (ask) {
    if (auto call = core_.viewer_call(*session)) call->set_shown_size(size);
  }
}

// Runs in three steps: checks the rate, finds the host session whose screen is shown, then grabs
// on the pool and posts the picture back to on_share_preview().
void ShareTracking::start_preview(const Phase& wanted, const std::vector<model::CallState>& windows,
                                  const std::vector<model::CallState>& hosts) {
  // The added people see no screen of this computer's.
  if (!core_.ports.grab_preview || !core_.ports.services || wanted.kind == PhaseKind::AddedCall) return;
  const core::SteadyTime t = core_.now();
  const bool may = core_.ui
                       .with([&](CallUi& u) {
                         // After a start at 0 ms, a pass at 900 ms is refused and one at 1000 ms
                         // goes ahead, provided the earlier grab has come back.
                         return !u.preview_pending && (!u.preview_started || t - *u.preview_started >= k_preview_every);
                       })
                       .value_or(false);
  if (!may) return;
  const CallState* source = nullptr;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = find_call(windows, wanted.key);
    const std::string key = w ? w->peer_key : std::string();
    for (const auto& h : hosts) {
      // In a viewer call this screen is shown through a separate host session, found by the peer's
      // key.
      if (!key.empty() && h.peer_key == key && h.own_screen != model::OwnScreen::Off) {
        source = &h;
        break;
      }
    }
  } else {
    for (const auto& h : hosts) {
      if (h.own_screen != model::OwnScreen::Off && (h.call_session || h.phase == model::CallPhase::Running)) {
        source = &h;
        break;
      }
    }
  }
  if (!source) return;
  core_.ui.with([&](CallUi& u) {
    // Marked before the job is queued, so no later pass starts a second grab meanwhile.
    u.preview_pending = true;
    u.preview_started = t;
  });
  auto shown = owner_.weakly(
      [](CallController& c, std::optional<Thumbnail>& picture) { c.share().on_share_preview(std::move(picture)); });
  // The window and monitor are copied into the job: source points into the caller's list, which
  // may be gone when the pool runs it.
  core_.background([shown, grab = core_.ports.grab_preview, post = core_.poster(), window = source->own_source.window,
                    monitor = source->own_source.monitor] {
    auto picture = grab(window, monitor);
    post([shown, picture = std::move(picture)]() mutable { shown(picture); });
  });
}

void ShareTracking::on_share_preview(std::optional<Thumbnail> picture) {
  // Cleared before any early return; a failed grab would otherwise block all later thumbnails.
  core_.ui.with([](CallUi& u) { u.preview_pending = false; });
  if (!picture || !core_.state) return;
  const Thumbnail& t = *picture;
  // QImage reads the buffer by the given dimensions without checking its length, so 2x2 needs
  // exactly 16 bytes and 8 are dropped. Widening before multiplying keeps the product from
  // overflowing int.
  if (t.width <= 0 || t.height <= 0 ||
      t.rgba.size() != static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4) {
    return;
  }
  // The showing may have ended while the grab ran.
  if (core_.state->call_phase() != CallPhase::Sharing) return;
  QImage image(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888);
  // The image only wraps the thumbnail's bytes, which go with this call; the copy owns its pixels.
  core_.state->set_share_preview(image.copy());
  core_.state->set_preview_ready(true);
}

void ShareTracking::show_session_frame(std::uint64_t window_key, const QImage& picture) {
  if (!core_.state) return;
  const auto session = core_.ui.with([](CallUi& u) { return u.call_session; });
  // The outer optional is empty when the record could not be entered, the inner one when no
  // session is shown.
  if (!session || !*session || **session != window_key) return;
  core_.state->set_peer_frame(picture);
  core_.state->set_peer_frame_width(std::max(0, picture.width()));
  core_.state->set_peer_frame_height(std::max(0, picture.height()));
}

void ShareTracking::on_stage_input(const model::StageInput& input) {
  const auto session = core_.ui.with([](CallUi& u) { return u.call_session; });
  if (!session || !*session) return;
  if (auto call = core_.viewer_call(**session)) call->stage_input(input);
}

void ShareTracking::on_request_control() {
  const auto session = core_.ui.with([](CallUi& u) { return u.call_session; });
  if (!session || !*session) return;
  ZLOG_INFO(k_log, "прошу управление из главного окна");
  if (auto call = core_.viewer_call(**session)) call->request_control();
}

void ShareTracking::on_take_control() {
  const auto shown = owner_.shown_calls();
  if (!shown.empty()) shown.front()->take_control_back();
}

void ShareTracking::on_share_from_call() {
  const auto shown = owner_.shown_calls();
  if (shown.empty()) return;
  const auto& call = shown.front();
  // Toggles by the call's own state rather than by the view's flag.
  call->show_screen(!call->state().own_screen_shown());
}

void ShareTracking::on_change_share_source() {
  // The picker in its switch mode, for the sessions that show this screen;
  // it logs when nothing is shown.
  if (core_.ports.requests.picker) core_.ports.requests.picker->open(std::nullopt, true);
}

}  // namespace zavc::ui::calls_ui
