// The call controller's pass: the registry's calls, the host sessions and
// the call being placed turned into the call view's UiState, and what a
// call's end takes along.
#include "ui/calls/call_ui.hpp"

#include <QImage>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/calls/call_detail.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

using namespace detail;
using model::CallState;

// ---- The pass ----

void CallController::refresh() {
  if (!state_) return;
  const auto windows = calls_of(model::CallSide::Viewer);
  const auto hosts = calls_of(model::CallSide::Host);
  std::vector<WindowRow> rows;
  for (const auto& w : windows) rows.push_back({w.id, w.in_call_view, w.under_way()});
  const bool host_call = std::any_of(hosts.begin(), hosts.end(), in_host_call);
  const auto outgoing = ui_.with([](CallUi& u) { return static_cast<bool>(u.outgoing); });
  if (!outgoing) return;  // busy: the next pass repairs the view
  Phase wanted = wanted_phase(rows, *outgoing, host_call, !added_calls().empty());
  const Phase old = phase();
  if (!(old == wanted)) {
    if (in_a_call(old.kind)) wanted = call_over(old, wanted, windows, hosts);
    ZLOG_INFO(k_log, "звонок в главном окне", log::kv("old", phase_text(old)), log::kv("new", phase_text(wanted)));
    change_phase(old, wanted, windows);
  }
  std::shared_ptr<OutgoingCall> placed;
  ui_.with([&](CallUi& u) {
    u.phase = wanted;
    if (wanted.kind == PhaseKind::Outgoing || !u.outgoing) return;
    // The call's session is there: the microphone chosen meanwhile goes to it.
    if (auto mic = u.outgoing->mic_choice()) u.mic_choice = mic;
    placed = std::move(u.outgoing);
  });
  if (placed && ports_.calls) ports_.calls->remove(model::CallSide::Outgoing, placed->state().id);
  note_call(wanted, old == wanted, windows, hosts);
  if (ports_.calls) {
    ports_.calls->set_call_view_shows(wanted.kind == PhaseKind::ViewerCall  ? std::optional(model::CallSide::Viewer)
                                      : wanted.kind == PhaseKind::HostCall  ? std::optional(model::CallSide::Host)
                                      : wanted.kind == PhaseKind::AddedCall ? std::optional(model::CallSide::Leg)
                                                                            : std::nullopt);
  }
  header(wanted, windows, hosts);
  UiState& s = *state_;
  if (wanted.kind == PhaseKind::Idle) {
    s.set_call_phase(CallPhase::None);
    ui_.with([](CallUi& u) {
      u.call_session.reset();
      u.last_share_code = ShareCode::None;
    });
    return;
  }
  const auto status = ui_.with([](CallUi& u) { return u.status_text; });
  s.set_info_text(status ? q(*status) : QString());
  track_share(wanted, windows, hosts);
  if (wanted.kind == PhaseKind::ViewerCall) deliver_deferred(wanted.key, windows);
  start_preview(wanted, windows, hosts);
  // Lines count as read once the open chat is in sight.
  const bool in_sight = call_view_visible();
  if (s.chat_panel_open() && s.unread_chat_count() > 0 && in_sight) {
    ui_.with([](CallUi& u) { u.unread = 0; });
    s.set_unread_chat_count(0);
  }
}

void CallController::change_phase(const Phase& old_phase, const Phase& wanted,
                                  const std::vector<model::CallState>& windows) {
  UiState& s = *state_;
  auto clear_chat = [&] {
    ui_.with([](CallUi& u) {
      u.chat_ids.clear();
      u.file_ids.clear();
      u.unread = 0;
    });
    s.call_messages().set_rows({});
    s.call_files().set_rows({});
    s.set_chat_panel_open(true);
    s.set_chat_tab(ui::ChatTab::Messages);
    s.set_unread_chat_count(0);
  };
  const PhaseKind from = old_phase.kind;
  const PhaseKind to = wanted.kind;
  if (from == PhaseKind::Idle && to == PhaseKind::Outgoing) {
    clear_chat();
    s.set_mic_on(true);
    return;
  }
  if (to == PhaseKind::AddedCall) {
    // The same call goes on with the people this computer added: its chat
    // stays and its clock runs on; what the peer that left showed goes.
    const core::SteadyTime t = now();
    if (from == PhaseKind::Idle) {
      clear_chat();
      append_row(notice(start_line(wall_s(), utc_offset())), {});
    }
    const auto ran = std::chrono::seconds(from == PhaseKind::ViewerCall ? std::max(0, s.call_seconds()) : 0);
    ui_.with([&](CallUi& u) {
      if (from == PhaseKind::ViewerCall || !u.connected_since) u.connected_since = t - ran;
    });
    if (from == PhaseKind::ViewerCall || from == PhaseKind::HostCall) leave_call(windows);
    return;
  }
  if (in_a_call(to)) {
    const bool fresh = from == PhaseKind::Idle || (in_a_call(from) && from != to);
    if (fresh) clear_chat();
    if (to == PhaseKind::HostCall) ui_.with([&](CallUi& u) { u.connected_since = now(); });
    if (from == PhaseKind::Outgoing) ui_.with([&](CallUi& u) { u.waiting_since = now(); });
    const std::string started = start_line(wall_s(), utc_offset());
    if (from == PhaseKind::Outgoing) {
      // Above the lines typed while calling.
      if (ui_.with([](CallUi& u) { u.chat_ids.insert(u.chat_ids.begin(), std::string()); })) {
        s.call_messages().insert(0, notice(started));
      }
    } else {
      append_row(notice(started), {});
    }
    if (from == PhaseKind::Idle && to == PhaseKind::HostCall && ports_.window) ports_.window->show_call_page();
    return;
  }
  if (to == PhaseKind::Idle) {
    leave_call(windows);
    ui_.with([](CallUi& u) {
      u.open_chat_pending = false;
      u.connected_since.reset();
    });
    s.set_preview_ready(false);
    s.set_sharing_screen(false);
  }
}

void CallController::leave_call(const std::vector<model::CallState>& windows) {
  UiState& s = *state_;
  // The windows that were there only for the call that ended.
  for (const auto& w : windows) {
    if (w.in_call_view && !w.under_way() && ports_.session_list) ports_.session_list->close(w.id);
  }
  if (s.full_screen()) {
    s.set_full_screen(false);
    if (ports_.window) ports_.window->set_full_screen(false);
  }
  const bool one_shot = ui_.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
  if (one_shot && ports_.window) ports_.window->set_screen_focus(false);
  ui_.with([](CallUi& u) {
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

void CallController::note_ended_here() {
  ui_.with([](CallUi& u) { u.ended_here = true; });
}

void CallController::note_hang_up(int side, std::uint64_t id) {
  if (side == static_cast<int>(model::CallSide::Leg)) {
    ui_.with([id](CallUi& u) { u.legs_ended_here.push_back(id); });
    return;
  }
  const Phase p = phase();
  const bool ours =
      (p.kind == PhaseKind::ViewerCall && side == static_cast<int>(model::CallSide::Viewer) && p.key == id) ||
      (p.kind == PhaseKind::HostCall && side == static_cast<int>(model::CallSide::Host));
  if (ours) note_ended_here();
}

Phase CallController::call_over(const Phase& old_phase, const Phase& wanted,
                                const std::vector<model::CallState>& windows,
                                const std::vector<model::CallState>& hosts) {
  struct Last {
    std::string peer;
    bool own_shown = false;
    std::vector<std::string> host_peers;
    bool running = false;
    bool ended_here = false;
  };
  const auto last = ui_.with([](CallUi& u) {
    return Last{u.call_peer_key, u.own_screen_shown, u.host_call_peers, u.call_running,
                std::exchange(u.ended_here, false)};
  });
  if (!last) return wanted;
  // What was shown in the call ends with it: this computer's screen shown
  // back to the peer of a viewer call, and the windows over the screens the
  // peers of a host call showed here.
  if (old_phase.kind == PhaseKind::ViewerCall && last->own_shown && !last->peer.empty() && ports_.calls) {
    for (const auto& h : hosts) {
      if (h.peer_key != last->peer || in_host_call(h)) continue;
      if (auto call = ports_.calls->find(model::CallSide::Host, h.id)) call->close_session();
    }
  }
  if (old_phase.kind == PhaseKind::HostCall && ports_.session_list) {
    for (const auto& w : windows) {
      if (w.in_call_view || w.under_way() || w.peer_key.empty()) continue;
      if (std::ranges::find(last->host_peers, w.peer_key) != last->host_peers.end()) ports_.session_list->close(w.id);
    }
  }
  // The people added to the call say themselves who of them left.
  if (old_phase.kind == PhaseKind::AddedCall) return wanted;
  const bool over = wanted.kind == PhaseKind::Idle || wanted.kind == PhaseKind::AddedCall;
  if (!over) return wanted;
  if (last->ended_here) {
    // Hung up here: the people this computer brought into the call leave it
    // with this side, rather than go on with microphones open at both ends.
    if (ports_.calls) ports_.calls->hang_up_all(model::CallSide::Leg);
    return Phase{};
  }
  if (!last->running) return wanted;
  // The peer left: those this computer brought in go on talking with it,
  // in the call view while one of them is still there.
  const std::vector<std::string> still_in = legs_in_call();
  const std::string who = state_->peer_name().toStdString();
  ZLOG_INFO(
      k_log,
      wanted.kind == PhaseKind::AddedCall ? "собеседник вышел, звонок продолжается" : "звонок завершён собеседником",
      log::kv("peer", who), log::kv("still_in", still_in.size()));
  if (ports_.window)
    ports_.window->call_ended_notice(still_in.empty() ? call_over_text(who) : left_call_text(who, still_in));
  return wanted;
}

std::vector<model::CallState> CallController::added_calls() const {
  std::vector<model::CallState> out;
  if (!ports_.calls) return out;
  auto& self = const_cast<CallController&>(*this);
  const auto ended = self.ui_.with([](CallUi& u) { return u.legs_ended_here; }).value_or(std::vector<std::uint64_t>{});
  for (auto& s : ports_.calls->states()) {
    if (s.side == model::CallSide::Leg && s.under_way() && std::ranges::find(ended, s.id) == ended.end())
      out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> CallController::legs_in_call() const {
  std::vector<std::string> names;
  if (!ports_.calls) return names;
  for (const auto& s : ports_.calls->states()) {
    if (s.side == model::CallSide::Leg && s.phase == model::CallPhase::Running)
      names.push_back(zavc::account::forms::ids_with_spaces(s.peer_name));
  }
  return names;
}

void CallController::follow_legs() {
  if (!ports_.calls) return;
  std::map<std::uint64_t, CallUi::LegSeen> now_in;
  for (const auto& s : ports_.calls->states()) {
    if (s.side != model::CallSide::Leg) continue;
    now_in[s.id] = {zavc::account::forms::ids_with_spaces(s.peer_name), s.phase == model::CallPhase::Running};
  }
  std::vector<std::string> left;
  bool changed = false;
  ui_.with([&](CallUi& u) {
    for (const auto& [id, seen] : u.legs) {
      if (now_in.contains(id)) continue;
      const bool here = std::ranges::find(u.legs_ended_here, id) != u.legs_ended_here.end();
      if (seen.running && !here) left.push_back(seen.name);
    }
    std::erase_if(u.legs_ended_here, [&](std::uint64_t id) { return !now_in.contains(id); });
    changed = u.legs.size() != now_in.size() || !std::ranges::equal(u.legs, now_in, [](const auto& a, const auto& b) {
                return a.first == b.first && a.second.running == b.second.running;
              });
    u.legs = now_in;
  });
  // The call view follows at once, also while its pass does not run (no
  // call shown); after the registry's change, not inside it.
  if (changed && ports_.services) {
    std::weak_ptr<CallController> weak = weak_from_this();
    ports_.services->post([weak] {
      if (auto self = weak.lock()) self->refresh();
    });
  }
  if (left.empty()) return;
  // The call view's call goes on: one with a peer, or with added people left in it.
  const PhaseKind kind = phase().kind;
  const bool in_call = kind == PhaseKind::ViewerCall || kind == PhaseKind::HostCall ||
                       (kind == PhaseKind::AddedCall && !added_calls().empty());
  const std::vector<std::string> still_in = legs_in_call();
  for (const auto& who : left) {
    ZLOG_INFO(k_log, "участник вышел из звонка сам", log::kv("peer", who), log::kv("still_in", still_in.size()));
    if (in_call) {
      // The call view's call goes on: its status line says who left.
      show_status(left_call_text(who));
    } else if (ports_.window) {
      ports_.window->call_ended_notice(still_in.empty() ? call_over_text(who) : left_call_text(who, still_in));
    }
  }
}

void CallController::note_call(const Phase& wanted, bool same_call, const std::vector<model::CallState>& windows,
                               const std::vector<model::CallState>& hosts) {
  const auto added = wanted.kind == PhaseKind::AddedCall ? added_calls() : std::vector<CallState>();
  ui_.with([&](CallUi& u) {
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
    }
  });
}

std::string CallController::host_name(const std::string& name, const std::string& id) {
  const core::SteadyTime t = now();
  bool read = false;
  // The book's name for the peer's ID first: the name a peer sends is its
  // computer's ("vm"), the one in the book is the person's.
  const auto lookup = [&](const BookPairs& book) {
    auto found = book_name(id, book);
    return found ? found : book_name(name, book);
  };
  auto found = ui_.with([&](CallUi& u) -> std::optional<std::string> {
    if (u.book_cache && t - u.book_cache->first <= k_book_age) return lookup(u.book_cache->second);
    if (!u.book_reading) {
      u.book_reading = true;
      read = true;
    }
    return u.book_cache ? lookup(u.book_cache->second) : std::nullopt;
  });
  if (read && ports_.book && ports_.services) {
    // The pass runs several times a second: the file is read on the pool.
    std::weak_ptr<CallController> weak = weak_from_this();
    background([weak, book = ports_.book, post = poster()] {
      BookPairs pairs = book_of(*book);
      post([weak, pairs = std::move(pairs)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        const core::SteadyTime at = self->now();
        self->ui_.with([&](CallUi& u) {
          u.book_reading = false;
          u.book_cache.emplace(at, std::move(pairs));
        });
        self->refresh();
      });
    });
  } else if (read) {
    ui_.with([](CallUi& u) { u.book_reading = false; });
  }
  return found && *found ? **found : name;
}

void CallController::header(const Phase& wanted, const std::vector<model::CallState>& windows,
                            const std::vector<model::CallState>& hosts) {
  UiState& s = *state_;
  switch (wanted.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing: {
      auto call = ui_.with([](CallUi& u) { return u.outgoing; });
      if (!call || !*call) return;
      const OutgoingCall& c = **call;
      const auto id = device_id_number(c.target());
      std::optional<std::vector<std::uint32_t>> peers;
      if (id) {
        ui_.with([&](CallUi& u) {
          if (remember_call_id(u.recent_call_ids, *id)) peers = u.recent_call_ids;
        });
      }
      // A new peer: presence watches it from now on (the ringing line below).
      if (peers && ports_.calls) ports_.calls->set_recent_peers(std::move(*peers));
      // While it rings: whether the called computer is online, as the server last said.
      const PeerSeen seen = id && ports_.presence ? ports_.presence(*id) : PeerSeen{};
      s.set_peer_status_text(q(seen.text));
      s.set_peer_online(seen.online);
      s.set_peer_name(q(c.label()));
      // The ID as every window writes it, once the book's name stands above it.
      const std::string detail = zavc::account::forms::normalize_target(c.target());
      s.set_peer_detail(detail == c.label() ? QString() : q(detail));
      s.set_peer_initials(q(avatar_letter(c.label())));
      s.set_route_text({});
      s.set_call_seconds(whole_seconds(now() - c.started()));
      s.set_can_share_screen(false);
      s.set_can_add_participant(false);
      s.set_chat_available(true);
      s.set_call_files_available(true);
      s.set_verification_code(q(c.state().check_code));
      return;
    }
    case PhaseKind::ViewerCall: {
      const CallState* w = find_call(windows, wanted.key);
      if (!w) return;
      const std::string id = zavc::account::forms::ids_with_spaces(w->peer_name);
      std::string name(zavc::text::trim(host_name(id)));
      if (name.empty()) name = id;
      s.set_peer_name(q(name));
      s.set_peer_detail(id == name ? QString() : q(id));
      s.set_peer_initials(q(avatar_letter(name)));
      s.set_route_text(w->link == model::CallLink::Connecting ? QStringLiteral("соединение…")
                       : w->link == model::CallLink::Relayed  ? QStringLiteral("через сервер")
                                                              : QStringLiteral("напрямую"));
      s.set_call_seconds(w->seconds);
      const auto [state_text, connected] = call_state_text(static_cast<int>(w->phase), w->status_line);
      s.set_link_status(q(state_text));
      s.set_link_indicator(connected);
      s.set_mic_on(w->mic == model::Microphone::On);
      participants(true);
      s.set_chat_available(w->chat);
      s.set_call_files_available(w->files == model::Files::Available);
      s.set_call_files_note(QStringLiteral("у собеседника старая версия"));
      s.set_can_share_screen(true);
      s.set_can_add_participant(connected);
      s.set_verification_code({});
      return;
    }
    case PhaseKind::HostCall: {
      std::vector<const CallState*> call;
      for (const auto& h : hosts) {
        if (in_host_call(h)) call.push_back(&h);
      }
      if (call.empty()) return;
      HostHeader h = host_header(call.front()->peer_name);
      h.name = host_name(zavc::account::forms::ids_with_spaces(h.name), h.id);
      s.set_peer_name(q(h.name));
      s.set_peer_detail(q(zavc::account::forms::ids_with_spaces(h.id)));
      s.set_peer_initials(q(avatar_letter(h.name)));
      s.set_route_text(h.route.empty() ? QStringLiteral("через сервер") : q(h.route));
      const auto since = ui_.with([](CallUi& u) { return u.connected_since; });
      s.set_call_seconds(since && *since ? whole_seconds(now() - **since) : 0);
      const bool connected = std::any_of(call.begin(), call.end(),
                                         [](const CallState* v) { return v->phase == model::CallPhase::Running; });
      s.set_link_status(connected ? QStringLiteral("Связь установлена") : QStringLiteral("Соединяю…"));
      s.set_link_indicator(connected);
      s.set_mic_on(
          std::all_of(call.begin(), call.end(), [](const CallState* v) { return v->mic == model::Microphone::On; }));
      participants(false);
      s.set_note_text({});
      s.set_chat_available(true);
      // Files go to the call's viewers through the host's offer, where a
      // session may send them and its viewer takes them.
      const bool right = std::any_of(call.begin(), call.end(),
                                     [](const CallState* v) { return v->files != model::Files::NotAllowed; });
      const bool files =
          std::any_of(call.begin(), call.end(), [](const CallState* v) { return v->files == model::Files::Available; });
      s.set_call_files_available(files);
      s.set_call_files_note(right ? QStringLiteral("у собеседника старая версия")
                                  : QStringLiteral("передача файлов в этом сеансе не разрешена"));
      s.set_can_share_screen(connected);
      s.set_can_add_participant(connected);
      s.set_verification_code({});
      return;
    }
    case PhaseKind::AddedCall: {
      const auto added = added_calls();
      if (added.empty()) return;
      // The first of them who answered stands for the call in the header;
      // the participants' list names them all.
      const auto answered = std::ranges::find(added, model::CallPhase::Running, &CallState::phase);
      const AddedPeer peer = added_peer((answered != added.end() ? *answered : added.front()).peer_name);
      std::string name = peer.name;
      if (name.empty()) name = std::string(zavc::text::trim(host_name(peer.id, peer.id)));
      if (name.empty()) name = peer.id;
      s.set_peer_name(q(name));
      s.set_peer_detail(peer.id == name ? QString() : q(peer.id));
      s.set_peer_initials(q(avatar_letter(name)));
      s.set_route_text({});
      const auto since = ui_.with([](CallUi& u) { return u.connected_since; });
      s.set_call_seconds(since && *since ? whole_seconds(now() - **since) : 0);
      const bool connected = answered != added.end();
      s.set_link_status(connected ? QStringLiteral("Связь установлена") : QStringLiteral("Соединяю…"));
      s.set_link_indicator(connected);
      // Their calls have no switch of their own: the viewer hub's microphone is theirs.
      s.set_mic_on(!ports_.sound || ports_.sound->mic_on(true));
      participants(true);
      s.set_note_text({});
      // They carry the call's voices only: no chat, files or screens.
      s.set_chat_available(false);
      s.set_call_files_available(false);
      s.set_call_files_note(QStringLiteral("только голос"));
      s.set_can_share_screen(false);
      s.set_can_add_participant(connected);
      s.set_verification_code({});
      return;
    }
  }
}

void CallController::participants(bool viewer) {
  UiState& s = *state_;
  if (!ports_.sound) return;
  s.set_mic_level(ports_.sound->mic_level(viewer));
  std::vector<CallParticipantItem> rows;
  bool speaking = false;
  for (const auto& p : ports_.sound->participants(viewer)) {
    const bool speaks = p.level > 0.02f;
    speaking = speaking || speaks;
    const std::string id = zavc::account::forms::ids_with_spaces(p.id);
    rows.push_back({q(id), q(host_name(p.name, id)), speaks});
  }
  s.set_peer_speaking(speaking);
  // set_rows sends only the rows that changed: a steady call redraws nothing.
  s.participants().set_rows(std::move(rows));
}

void CallController::deliver_deferred(std::uint64_t key, const std::vector<model::CallState>& windows) {
  std::vector<std::string> texts;
  std::optional<bool> mic;
  ui_.with([&](CallUi& u) {
    texts = std::exchange(u.deferred_texts, {});
    mic = std::exchange(u.mic_choice, std::nullopt);
  });
  auto call = viewer_call(key);
  if (mic) {
    if (call) call->set_mic(*mic);
    state_->set_mic_on(*mic);
  }
  if (texts.empty()) {
    deliver_files(key, windows);
    return;
  }
  ZLOG_INFO(k_log, "отложенные сообщения — собеседнику", log::kv("n", texts.size()));
  auto& model = state_->call_messages();
  for (int i = 0; i < model.size(); ++i) {
    CallChatItem row = model.rows()[static_cast<std::size_t>(i)];
    if (row.kind == static_cast<int>(ChatItemKind::Text) && row.state == static_cast<int>(FileItemState::Queued)) {
      row.state = static_cast<int>(FileItemState::Done);
      model.set_row(i, std::move(row));
    }
  }
  for (auto& t : texts) {
    ui_.with([](CallUi& u) { ++u.echo_skip; });
    if (call) call->send_chat(t);
  }
  deliver_files(key, windows);
}

void CallController::deliver_files(std::uint64_t key, const std::vector<model::CallState>& windows) {
  const CallState* w = find_call(windows, key);
  const bool takes_files = w && w->files == model::Files::Available;
  const core::SteadyTime t = now();
  std::vector<std::string> files;
  const bool due = ui_.with([&](CallUi& u) {
                        const bool timed_out = u.waiting_since && t - *u.waiting_since > k_files_wait;
                        if (!takes_files && !timed_out) return false;
                        u.waiting_since.reset();
                        files = std::exchange(u.deferred_files, {});
                        return true;
                      })
                       .value_or(false);
  if (!due || files.empty()) return;
  for (const auto& path : files) remove_row("q:" + path);
  if (takes_files) {
    ZLOG_INFO(k_log, "отложенные файлы — собеседнику", log::kv("n", files.size()));
    if (auto call = viewer_call(key)) call->send_files(std::move(files));
  } else {
    ZLOG_WARN(k_log, "отложенные файлы не отправлены: собеседник не принимает файлы");
    pass_notice("Файлы не отправлены: у собеседника старая версия — передача в звонке недоступна");
  }
}

void CallController::set_own_shown(bool shown) { state_->set_sharing_screen(shown); }

void CallController::track_share(const Phase& wanted, const std::vector<model::CallState>& windows,
                                 const std::vector<model::CallState>& hosts) {
  UiState& s = *state_;
  auto window = [&](std::uint64_t key) { return find_call(windows, key); };
  // The session whose picture the call view shows.
  std::optional<std::uint64_t> screen;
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
  const bool live = shot && shot->frame_width > 0 && shot->peer_screen == model::PeerScreen::Showing;

  // The main window's visibility reaches the windows it shows: the peer
  // stops sending a picture nobody sees, and sends it again once seen.
  const bool seen = !ports_.window || ports_.window->in_sight();
  std::vector<std::uint64_t> tell;
  ui_.with([&](CallUi& u) {
    for (const auto& w : windows) {
      if (!w.in_call_view) continue;
      // A window starts out seen: only a change is told.
      const auto [mark, added] = u.peer_marks.try_emplace(w.id, true);
      if (mark->second == seen) continue;
      mark->second = seen;
      tell.push_back(w.id);
    }
    std::erase_if(u.peer_marks, [&](const auto& m) { return !find_call(windows, m.first); });
  });
  for (std::uint64_t id : tell) {
    if (auto call = viewer_call(id)) call->set_seen(seen);
  }

  // This computer's screen shown to the call's peer.
  std::vector<ShareRow> mine;
  bool own = false;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = window(wanted.key);
    for (const auto& h : hosts) {
      if (w && !w->peer_key.empty() && h.peer_key == w->peer_key)
        mine.push_back({h.own_screen, h.own_source.caption, h.own_source.monitor, {}});
    }
    own = w && w->own_screen_shown() && !mine.empty();
  } else if (wanted.kind == PhaseKind::HostCall) {
    for (const auto& h : hosts) {
      if (in_host_call(h) && (h.own_screen != model::OwnScreen::Off || h.call_session)) {
        mine.push_back({h.own_screen, h.own_source.caption, h.own_source.monitor, {}});
        own = own || h.own_screen_shown();
      }
    }
  }
  if (wanted.kind != PhaseKind::Outgoing) {
    set_own_shown(own);
    const ShareNotice n = share_notice(mine);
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

  const ShareCode code = share_code(wanted.kind == PhaseKind::Outgoing, live, own);
  ShareCode old = ShareCode::None;
  ui_.with([&](CallUi& u) {
    u.call_session = screen;
    old = std::exchange(u.last_share_code, code);
  });

  if (!live) {
    s.set_controlling_peer(false);
    s.set_stage_flag(false);
  } else {
    const std::string name = s.peer_name().toStdString();
    s.set_peer_share_caption(q(peer_share_caption(name, shot->shared_title)));
    const model::CallControl& c = shot->control;
    s.set_controlling_peer(c.granted && c.enabled);
    s.set_can_request_control(!c.granted && c.requestable && shot->shared_title.empty());
    s.set_control_request_state(static_cast<ui::ControlRequest::Value>(c.request));
    s.set_control_flag(c.host_has_mouse);
  }
  if (code != old) {
    if (code == ShareCode::PeerLive) {
      pass_notice(s.peer_name().toStdString() + " показывает экран");
      if (ports_.window && !ports_.window->screen_focus()) {
        ports_.window->set_screen_focus(true);
        ui_.with([](CallUi& u) { u.one_shot = true; });
      }
    } else if (old == ShareCode::PeerLive) {
      pass_notice("Показ экрана закончился");
      s.set_stage_flag(false);
      const bool mine_focus = ui_.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
      if (mine_focus && ports_.window) ports_.window->set_screen_focus(false);
    }
    if (code == ShareCode::OwnShown) {
      pass_notice("Вы показываете свой экран");
      ui_.with([](CallUi& u) { u.preview_started.reset(); });
      if (s.chat_panel_open() && !s.full_screen()) {
        // The chat makes room for the preview and comes back when the showing ends.
        s.set_chat_panel_open(false);
        ui_.with([](CallUi& u) { u.open_chat_pending = true; });
      }
    } else if (old == ShareCode::OwnShown) {
      s.set_preview_ready(false);
      pass_notice("Вы закончили показ экрана");
      const bool reopen = ui_.with([](CallUi& u) { return std::exchange(u.open_chat_pending, false); }).value_or(false);
      if (reopen) {
        s.set_chat_panel_open(true);
        ui_.with([](CallUi& u) { u.unread = 0; });
        s.set_unread_chat_count(0);
      }
    }
  }
  s.set_call_phase(view_phase(code));
}

void CallController::start_preview(const Phase& wanted, const std::vector<model::CallState>& windows,
                                   const std::vector<model::CallState>& hosts) {
  // The added people see no screen of this computer's.
  if (!ports_.grab_preview || !ports_.services || wanted.kind == PhaseKind::AddedCall) return;
  const core::SteadyTime t = now();
  const bool may = ui_.with([&](CallUi& u) {
                        return !u.preview_pending && (!u.preview_started || t - *u.preview_started >= k_preview_every);
                      })
                       .value_or(false);
  if (!may) return;
  const CallState* source = nullptr;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = find_call(windows, wanted.key);
    const std::string key = w ? w->peer_key : std::string();
    for (const auto& h : hosts) {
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
  ui_.with([&](CallUi& u) {
    u.preview_pending = true;
    u.preview_started = t;
  });
  std::weak_ptr<CallController> weak = weak_from_this();
  background([weak, grab = ports_.grab_preview, post = poster(), window = source->own_source.window,
              monitor = source->own_source.monitor] {
    auto picture = grab(window, monitor);
    post([weak, picture = std::move(picture)]() mutable {
      if (auto self = weak.lock()) self->on_share_preview(std::move(picture));
    });
  });
}

std::vector<model::CallState> CallController::calls_of(model::CallSide side) const {
  std::vector<CallState> out;
  if (!ports_.calls) return out;
  for (auto& c : ports_.calls->states()) {
    if (c.side == side) out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::shared_ptr<model::Call>> CallController::shown_calls() {
  std::vector<std::shared_ptr<model::Call>> out;
  const Phase p = phase();
  if (p.kind == PhaseKind::Outgoing) {
    if (auto call = ui_.with([](CallUi& u) { return u.outgoing; }); call && *call) out.push_back(*call);
  } else if (p.kind == PhaseKind::ViewerCall) {
    if (auto call = viewer_call(p.key)) out.push_back(std::move(call));
  } else if (p.kind == PhaseKind::HostCall && ports_.calls) {
    for (const auto& h : calls_of(model::CallSide::Host)) {
      if (!in_host_call(h)) continue;
      if (auto call = ports_.calls->find(model::CallSide::Host, h.id)) out.push_back(std::move(call));
    }
  } else if (p.kind == PhaseKind::AddedCall && ports_.calls) {
    for (const auto& a : added_calls()) {
      if (auto call = ports_.calls->find(model::CallSide::Leg, a.id)) out.push_back(std::move(call));
    }
  }
  return out;
}

std::shared_ptr<model::Call> CallController::viewer_call(std::uint64_t key) const {
  return ports_.calls ? ports_.calls->find(model::CallSide::Viewer, key) : nullptr;
}

}  // namespace zavc::ui::calls_ui
