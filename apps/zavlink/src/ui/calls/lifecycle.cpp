#include "ui/calls/lifecycle.hpp"

#include <algorithm>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/calls/call_detail.hpp"
#include "ui/calls/call_ui.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

using namespace detail;
using model::CallState;

void CallLifecycle::change_phase(const Phase& old_phase, const Phase& wanted,
                                 const std::vector<model::CallState>& windows) {
  UiState& s = *core_.state;
  CallChat& chat = owner_.chat();
  const PhaseKind from = old_phase.kind;
  const PhaseKind to = wanted.kind;
  if (from == PhaseKind::Idle && to == PhaseKind::Outgoing) {
    chat.clear();
    s.set_mic_on(true);
    return;
  }
  if (to == PhaseKind::AddedCall) {
    // The same call goes on with the people this computer added: its chat
    // stays and its clock runs on; what the peer that left showed goes.
    const core::SteadyTime t = core_.now();
    if (from == PhaseKind::Idle) {
      chat.clear();
      chat.add_start_line(false);
    }
    const auto ran = std::chrono::seconds(from == PhaseKind::ViewerCall ? std::max(0, s.call_seconds()) : 0);
    core_.ui.with([&](CallUi& u) {
      if (from == PhaseKind::ViewerCall || !u.connected_since) u.connected_since = t - ran;
    });
    if (from == PhaseKind::ViewerCall || from == PhaseKind::HostCall) leave_call(windows);
    return;
  }
  if (in_a_call(to)) {
    const bool fresh = from == PhaseKind::Idle || (in_a_call(from) && from != to);
    if (fresh) chat.clear();
    if (to == PhaseKind::HostCall) core_.ui.with([&](CallUi& u) { u.connected_since = core_.now(); });
    if (from == PhaseKind::Outgoing) core_.ui.with([&](CallUi& u) { u.waiting_since = core_.now(); });
    // Above the lines typed while calling.
    chat.add_start_line(from == PhaseKind::Outgoing);
    if (from == PhaseKind::Idle && to == PhaseKind::HostCall && core_.ports.window)
      core_.ports.window->show_call_page();
    return;
  }
  if (to == PhaseKind::Idle) {
    leave_call(windows);
    core_.ui.with([](CallUi& u) {
      u.open_chat_pending = false;
      u.connected_since.reset();
    });
    s.set_preview_ready(false);
    s.set_sharing_screen(false);
  }
}

void CallLifecycle::leave_call(const std::vector<model::CallState>& windows) {
  UiState& s = *core_.state;
  // The windows that were there only for the call that ended.
  for (const auto& w : windows) {
    if (w.in_call_view && !w.under_way() && core_.ports.session_list) core_.ports.session_list->close(w.id);
  }
  if (s.full_screen()) {
    s.set_full_screen(false);
    if (core_.ports.window) core_.ports.window->set_full_screen(false);
  }
  const bool one_shot = core_.ui.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
  if (one_shot && core_.ports.window) core_.ports.window->set_screen_focus(false);
  core_.ui.with([](CallUi& u) {
    u.deferred_texts.clear();
    u.deferred_files.clear();
    u.waiting_since.reset();
    u.mic_choice.reset();
    u.echo_skip = 0;
  });
  s.set_peer_frame({});
  s.set_peer_frame_width(0);
  s.set_peer_frame_height(0);
  s.set_session_flag(false);
}

void CallLifecycle::note_ended_here() {
  core_.ui.with([](CallUi& u) { u.ended_here = true; });
}

void CallLifecycle::note_hang_up(model::CallSide side, std::uint64_t id) {
  if (side == model::CallSide::Leg) {
    core_.ui.with([id](CallUi& u) { u.legs_ended_here.push_back(id); });
    return;
  }
  const Phase p = core_.phase();
  const bool ours = (p.kind == PhaseKind::ViewerCall && side == model::CallSide::Viewer && p.key == id) ||
                    (p.kind == PhaseKind::HostCall && side == model::CallSide::Host);
  if (ours) note_ended_here();
}

void CallLifecycle::note_end(model::CallSide side, std::uint64_t id, model::CallEnd how) {
  if (side == model::CallSide::Leg) {
    if (how == model::CallEnd::Lost) core_.ui.with([id](CallUi& u) { u.legs_lost.push_back(id); });
    return;
  }
  // A host call is one over its sessions: the one of them that ends now is
  // the call's end when it was the last (a pass with the call going on
  // forgets it).
  const Phase p = core_.phase();
  const auto host =
      side == model::CallSide::Host && core_.ports.calls ? core_.ports.calls->state(side, id) : std::nullopt;
  const bool shown = (p.kind == PhaseKind::ViewerCall && side == model::CallSide::Viewer && p.key == id) ||
                     (p.kind == PhaseKind::HostCall && host && in_host_call(*host));
  if (shown) core_.ui.with([how](CallUi& u) { u.end_how = how; });
}

Phase CallLifecycle::call_over(const Phase& old_phase, const Phase& wanted,
                               const std::vector<model::CallState>& windows,
                               const std::vector<model::CallState>& hosts) {
  struct Last {
    std::string peer;
    bool own_shown = false;
    std::vector<std::string> host_peers;
    bool running = false;
    bool ended_here = false;
    model::CallEnd how = model::CallEnd::Left;
  };
  const auto last = core_.ui.with([](CallUi& u) {
    return Last{u.call_peer_key,
                u.own_screen_shown,
                u.host_call_peers,
                u.call_running,
                std::exchange(u.ended_here, false),
                std::exchange(u.end_how, std::nullopt).value_or(model::CallEnd::Left)};
  });
  if (!last) return wanted;
  // What was shown in the call ends with it: this computer's screen shown
  // back to the peer of a viewer call, and the windows over the screens the
  // peers of a host call showed here.
  if (old_phase.kind == PhaseKind::ViewerCall && last->own_shown && !last->peer.empty() && core_.ports.calls) {
    for (const auto& h : hosts) {
      if (h.peer_key != last->peer || in_host_call(h)) continue;
      if (auto call = core_.ports.calls->find(model::CallSide::Host, h.id)) call->close_session();
    }
  }
  if (old_phase.kind == PhaseKind::HostCall && core_.ports.session_list) {
    for (const auto& w : windows) {
      if (w.in_call_view || w.under_way() || w.peer_key.empty()) continue;
      if (std::ranges::find(last->host_peers, w.peer_key) != last->host_peers.end())
        core_.ports.session_list->close(w.id);
    }
  }
  // The people added to the call say themselves who of them left.
  if (old_phase.kind == PhaseKind::AddedCall) return wanted;
  const bool over = wanted.kind == PhaseKind::Idle || wanted.kind == PhaseKind::AddedCall;
  if (!over) return wanted;
  if (last->ended_here) {
    // Hung up here: the people this computer brought into the call leave it
    // with this side, rather than go on with microphones open at both ends.
    if (core_.ports.calls) core_.ports.calls->hang_up_all(model::CallSide::Leg);
    return Phase{};
  }
  if (!last->running) return wanted;
  // The peer left: those this computer brought in go on talking with it,
  // in the call view while one of them is still there.
  const std::vector<std::string> still_in = core_.legs_in_call();
  const std::string who = core_.state->peer_name().toStdString();
  const bool lost = last->how == model::CallEnd::Lost;
  ZLOG_INFO(k_log,
            lost                                  ? "связь с собеседником потеряна"
            : wanted.kind == PhaseKind::AddedCall ? "собеседник вышел, звонок продолжается"
                                                  : "звонок завершён собеседником",
            log::kv("peer", who), log::kv("still_in", still_in.size()));
  if (core_.ports.window) core_.ports.window->call_ended_notice(end_word(who, still_in, last->how));
  return wanted;
}

void CallLifecycle::follow_legs() {
  if (!core_.ports.calls) return;
  std::map<std::uint64_t, CallUi::LegSeen> now_in;
  for (const auto& s : core_.ports.calls->states()) {
    if (s.side != model::CallSide::Leg) continue;
    now_in[s.id] = {zavc::account::forms::ids_with_spaces(s.peer_name), s.phase == model::CallPhase::Running};
  }
  std::vector<std::pair<std::string, model::CallEnd>> left;
  bool changed = false;
  core_.ui.with([&](CallUi& u) {
    for (const auto& [id, seen] : u.legs) {
      if (now_in.contains(id)) continue;
      const bool here = std::ranges::find(u.legs_ended_here, id) != u.legs_ended_here.end();
      const bool lost = std::ranges::find(u.legs_lost, id) != u.legs_lost.end();
      if (seen.running && !here) left.emplace_back(seen.name, lost ? model::CallEnd::Lost : model::CallEnd::Left);
    }
    std::erase_if(u.legs_ended_here, [&](std::uint64_t id) { return !now_in.contains(id); });
    std::erase_if(u.legs_lost, [&](std::uint64_t id) { return !now_in.contains(id); });
    changed = u.legs.size() != now_in.size() || !std::ranges::equal(u.legs, now_in, [](const auto& a, const auto& b) {
                return a.first == b.first && a.second.running == b.second.running;
              });
    u.legs = now_in;
  });
  // The call view follows at once, also while its pass does not run (no
  // call shown); after the registry's change, not inside it.
  if (changed && core_.ports.services) {
    core_.ports.services->post(owner_.weakly([](CallController& c) { c.refresh(); }));
  }
  if (left.empty()) return;
  // The call view's call goes on: one with a peer, or with added people left in it.
  const PhaseKind kind = core_.phase().kind;
  const bool in_call = kind == PhaseKind::ViewerCall || kind == PhaseKind::HostCall ||
                       (kind == PhaseKind::AddedCall && !core_.added_calls().empty());
  const std::vector<std::string> still_in = core_.legs_in_call();
  for (const auto& [who, how] : left) {
    ZLOG_INFO(k_log,
              how == model::CallEnd::Lost ? "связь с участником звонка потеряна" : "участник вышел из звонка сам",
              log::kv("peer", who), log::kv("still_in", still_in.size()));
    const LeftWord word = left_word(who, still_in, in_call, how);
    if (word.on_status_line) {
      owner_.show_status(word.text);
    } else if (core_.ports.window) {
      core_.ports.window->call_ended_notice(word.text);
    }
  }
}

void CallLifecycle::note_call(const Phase& wanted, bool same_call, const std::vector<model::CallState>& windows,
                              const std::vector<model::CallState>& hosts) {
  const auto added = wanted.kind == PhaseKind::AddedCall ? core_.added_calls() : std::vector<CallState>();
  core_.ui.with([&](CallUi& u) {
    u.call_peer_key.clear();
    u.own_screen_shown = false;
    u.host_call_peers.clear();
    // Once connected the call stays "was running" to its end: a call
    // session's state goes back to no call before the session closes.
    u.call_running = same_call && u.call_running;
    if (wanted.kind == PhaseKind::ViewerCall) {
      if (const CallState* w = find_call(windows, wanted.key)) {
        u.call_peer_key = w->peer_key;
        u.own_screen_shown = w->own_screen_shown();
        u.call_running = u.call_running || w->phase == model::CallPhase::Running;
      }
    } else if (wanted.kind == PhaseKind::HostCall) {
      // A session of the call ended as it goes on: its end is not the call's.
      if (same_call) u.end_how.reset();
      for (const auto& h : hosts) {
        if (!in_host_call(h)) continue;
        if (!h.peer_key.empty()) u.host_call_peers.push_back(h.peer_key);
        u.call_running = u.call_running || h.phase == model::CallPhase::Running;
      }
    } else if (wanted.kind == PhaseKind::AddedCall) {
      u.call_running = u.call_running || std::ranges::any_of(added, [](const CallState& a) {
                         return a.phase == model::CallPhase::Running;
                       });
    } else {
      u.ended_here = false;
      u.end_how.reset();
    }
  });
}

}  // namespace zavc::ui::calls_ui
