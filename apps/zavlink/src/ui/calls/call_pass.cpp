// The call controller's pass: the registry's calls, the host sessions and
// the call being placed turned into the call view's UiState.
#include <algorithm>

#include "model/address_book.hpp"
#include "model/call_registry.hpp"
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

// Works out the wanted phase from the registry's calls, settles the change from the old phase,
// stores it and then fills the UiState from it. The record is entered in short separate accesses
// and not held across a call to lifecycle_, chat_ or share_, since a nested access would find it
// busy.
void CallController::refresh() {
  if (!core_.state) return;
  const auto windows = core_.calls_of(model::CallSide::Viewer);
  const auto hosts = core_.calls_of(model::CallSide::Host);
  std::vector<WindowRow> rows;
  for (const auto& w : windows) rows.push_back({w.id, w.in_call_view, w.under_way()});
  const bool host_call = std::any_of(hosts.begin(), hosts.end(), in_host_call);
  const auto outgoing = core_.ui.with([](CallUi& u) { return static_cast<bool>(u.outgoing); });
  if (!outgoing) return;  // busy: the next pass repairs the view
  Phase wanted = wanted_phase(rows, *outgoing, host_call, !core_.added_calls().empty());
  const Phase old = phase();
  if (!(old == wanted)) {
    // call_over may answer with another phase than the one worked out above, so everything below
    // goes by its answer.
    if (in_a_call(old.kind)) wanted = lifecycle_.call_over(old, wanted, windows, hosts);
    ZLOG_INFO(k_log, "звонок в главном окне", log::kv("old", phase_text(old)), log::kv("new", phase_text(wanted)));
    lifecycle_.change_phase(old, wanted, windows);
    // The call is answered or given up: its ringing status goes.
    if (old.kind == PhaseKind::Outgoing && wanted.kind != PhaseKind::Outgoing) {
      // Serial 0 means no ringing status was set. A status set after it has a higher serial and
      // stays: with ringing 4 and status 5 nothing is cleared here.
      const bool ringing =
          core_.ui.with([](CallUi& u) { return u.ringing_serial != 0 && u.ringing_serial == u.status_serial; })
              .value_or(false);
      if (ringing) set_status("");
    }
  }
  // The placed call leaves the record inside the access but the registry only after it: the
  // registry's signals lead back into this controller, which then needs the record free.
  std::shared_ptr<OutgoingCall> placed;
  core_.ui.with([&](CallUi& u) {
    u.phase = wanted;
    // While the call is still being placed, or when none was, the phase is all that changes.
    if (wanted.kind == PhaseKind::Outgoing || !u.outgoing) return;
    // The call's session is there: the microphone chosen meanwhile goes to it.
    if (auto mic = u.outgoing->mic_choice()) u.mic_choice = mic;
    placed = std::move(u.outgoing);
  });
  if (placed && core_.ports.calls) core_.ports.calls->remove(model::CallSide::Outgoing, placed->state().id);
  lifecycle_.note_call(wanted, old == wanted, windows, hosts);
  if (core_.ports.calls) {
    core_.ports.calls->set_call_view_shows(wanted.kind == PhaseKind::ViewerCall ? std::optional(model::CallSide::Viewer)
                                           : wanted.kind == PhaseKind::HostCall ? std::optional(model::CallSide::Host)
                                           : wanted.kind == PhaseKind::AddedCall ? std::optional(model::CallSide::Leg)
                                                                                 : std::nullopt);
  }

  // The header.
  HeaderFacts facts;
  facts.phase = wanted;
  facts.windows = windows;
  facts.hosts = hosts;
  std::vector<CallState> added;
  // Declared outside the branch because facts.book keeps its address until header_of has run.
  BookPairs names;
  if (wanted.kind == PhaseKind::Outgoing) {
    facts.placed = placed_call();
  } else if (wanted.kind != PhaseKind::Idle) {
    names = book();
    facts.book = &names;
    const auto since = core_.ui.with([](CallUi& u) { return u.connected_since; });
    // Two optionals: the outer one is empty when the record was busy, the inner one while no
    // connection time is set. Either way the header counts 0 seconds.
    facts.connected_seconds = since && *since ? whole_seconds(core_.now() - **since) : 0;
    if (wanted.kind == PhaseKind::AddedCall) {
      added = core_.added_calls();
      facts.added = added;
      facts.viewer_mic_on = !core_.ports.sound || core_.ports.sound->mic_on(true);
    }
  }
  // When header_of has nothing to show, the header keeps its last values.
  if (const auto header = header_of(facts)) show_header(*header, names);

  UiState& s = *core_.state;
  // With no call the pass ends here, so the status lines, the chat and the preview below are left
  // alone.
  if (wanted.kind == PhaseKind::Idle) {
    s.set_call_phase(CallPhase::None);
    share_.reset();
    return;
  }
  const auto status = core_.ui.with([](CallUi& u) { return u.status_text; });
  show_status_lines(wanted.kind, status.value_or(std::string()));
  share_.track(wanted, windows, hosts);
  if (wanted.kind == PhaseKind::ViewerCall) chat_.deliver_deferred(wanted.key, windows);
  share_.start_preview(wanted, windows, hosts);
  // Lines count as read once the open chat is in sight.
  if (s.chat_panel_open() && s.unread_chat_count() > 0 && call_view_visible()) chat_.mark_read();
}

// Collects the header's facts about the call being placed and also notes its ID among the recent
// ones. A target that is no device ID is neither remembered nor asked about.
std::optional<PlacedCall> CallController::placed_call() {
  auto call = core_.ui.with([](CallUi& u) { return u.outgoing; });
  if (!call || !*call) return std::nullopt;
  const OutgoingCall& c = **call;
  const auto id = device_id_number(c.target());
  std::optional<std::vector<std::uint32_t>> peers;
  if (id) {
    core_.ui.with([&](CallUi& u) {
      // peers stays empty when remember_call_id answers false, so the passes that follow for the
      // same call do not hand the registry the list again.
      if (remember_call_id(u.recent_call_ids, *id)) peers = u.recent_call_ids;
    });
  }
  // A new peer: presence watches it from now on (the ringing line below).
  if (peers && core_.ports.calls) core_.ports.calls->set_recent_peers(std::move(*peers));
  PlacedCall placed;
  placed.label = c.label();
  placed.target = c.target();
  placed.check_code = c.state().check_code;
  placed.seconds = whole_seconds(core_.now() - c.started());
  // While it rings: whether the called computer is online, as the server last said.
  if (id && core_.ports.presence) placed.seen = core_.ports.presence(*id);
  return placed;
}

// Answers at once with the cached pairs, however old, and starts a new reading when they are older
// than k_book_age. Until the first reading arrives the answer is empty, and the view does without
// the book's names.
BookPairs CallController::book() {
  const core::SteadyTime t = core_.now();
  bool read = false;
  auto pairs = core_.ui.with([&](CallUi& u) -> BookPairs {
    const bool fresh = u.book_cache && t - u.book_cache->first <= k_book_age;
    // One reading at a time: passes that come while it runs get the old pairs and start nothing.
    if (!fresh && !u.book_reading) {
      u.book_reading = true;
      read = true;
    }
    return u.book_cache ? u.book_cache->second : BookPairs{};
  });
  if (read && core_.ports.book && core_.ports.services) {
    // The pass runs several times a second: the file is read on the pool.
    auto take = weakly([](CallController& c, BookPairs& pairs) {
      const core::SteadyTime at = c.core_.now();
      c.core_.ui.with([&](CallUi& u) {
        u.book_reading = false;
        u.book_cache.emplace(at, std::move(pairs));
      });
      // Shows the new names without waiting for the next pass. The cache was stamped just above,
      // so this pass finds it fresh and does not start another reading.
      c.refresh();
    });
    core_.background([take, book = core_.ports.book, post = core_.poster()] {
      BookPairs pairs = book_of(*book);
      post([take, pairs = std::move(pairs)]() mutable { take(pairs); });
    });
  } else if (read) {
    // Without a book or services nothing will be read, so the flag set above is taken back; left
    // on, it would keep every later pass from reading.
    core_.ui.with([](CallUi& u) { u.book_reading = false; });
  }
  return pairs.value_or(BookPairs{});
}

// An optional field that is empty leaves its property as it was. The other fields are written on
// each pass, empty text included.
void CallController::show_header(const HeaderView& h, const BookPairs& book) {
  UiState& s = *core_.state;
  if (h.presence) {
    s.set_peer_status_text(q(h.presence->text));
    s.set_peer_online(h.presence->online);
  }
  s.set_peer_name(q(h.peer_name));
  s.set_peer_detail(q(h.peer_detail));
  s.set_peer_initials(q(h.initials));
  s.set_route_text(q(h.route_text));
  s.set_call_seconds(h.seconds);
  if (h.link_status) s.set_link_status(q(*h.link_status));
  if (h.connected) s.set_link_indicator(*h.connected);
  if (h.mic_on) s.set_mic_on(*h.mic_on);
  if (h.people_of_viewer) show_participants(*h.people_of_viewer, book);
  s.set_chat_available(h.chat_available);
  s.set_call_files_available(h.files_available);
  if (h.files_note) s.set_call_files_note(q(*h.files_note));
  s.set_can_share_screen(h.can_share_screen);
  s.set_can_add_participant(h.can_add_participant);
  s.set_verification_code(q(h.verification_code));
}

// The level and the people come from the same hub, the viewer's or the host's. Without the sound
// port the rows shown before stay.
void CallController::show_participants(bool viewer, const BookPairs& book) {
  UiState& s = *core_.state;
  if (!core_.ports.sound) return;
  s.set_mic_level(core_.ports.sound->mic_level(viewer));
  const ParticipantRows people = participant_rows(core_.ports.sound->participants(viewer), book);
  std::vector<CallParticipantItem> rows;
  for (const auto& r : people.rows) rows.push_back({q(r.label), q(r.name), r.speaking});
  s.set_peer_speaking(people.speaking);
  // set_rows sends only the rows that changed: a steady call redraws nothing.
  s.participants().set_rows(std::move(rows));
}

// Turns the phase back into the call objects behind it: at most one for a call being placed or a
// viewer call, possibly several for a host call or added people. Host and added calls are listed
// first and then looked up by id, so one that went in between is skipped.
std::vector<std::shared_ptr<model::Call>> CallController::shown_calls() {
  std::vector<std::shared_ptr<model::Call>> out;
  const Phase p = phase();
  if (p.kind == PhaseKind::Outgoing) {
    if (auto call = core_.ui.with([](CallUi& u) { return u.outgoing; }); call && *call) out.push_back(*call);
  } else if (p.kind == PhaseKind::ViewerCall) {
    if (auto call = core_.viewer_call(p.key)) out.push_back(std::move(call));
  } else if (p.kind == PhaseKind::HostCall && core_.ports.calls) {
    for (const auto& h : core_.calls_of(model::CallSide::Host)) {
      // The same test by which refresh decides that there is a host call, so a host session
      // outside the call is not hung up or muted along with it.
      if (!in_host_call(h)) continue;
      if (auto call = core_.ports.calls->find(model::CallSide::Host, h.id)) out.push_back(std::move(call));
    }
  } else if (p.kind == PhaseKind::AddedCall && core_.ports.calls) {
    for (const auto& a : core_.added_calls()) {
      if (auto call = core_.ports.calls->find(model::CallSide::Leg, a.id)) out.push_back(std::move(call));
    }
  }
  return out;
}

}  // namespace zavc::ui::calls_ui
