/*
 * Ties the call view's actions to the calls behind it: signals of the UiState and the registry go
 * to the chat, sharing and lifecycle parts, while placing, hanging up, the microphone, invitations
 * and voice settings are handled here. Actions that can change which call is shown end in refresh,
 * which fills the view again from the record and the registry. The address book is read on the
 * pool and the result posted back to the UI thread. Delayed work, such as clearing a status or
 * saving the voice settings, carries a serial and does nothing once a newer one was given.
 */
#include "ui/calls/call_ui.hpp"

#include <QImage>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "ui/calls/call_detail.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

// Picks the log line for on_hang_up. Viewer and leg calls share the text after the switch; having
// no default lets the compiler warn when a new side is added.
std::string_view ended_here_text(model::CallSide side) {
  switch (side) {
    case model::CallSide::Host:
      return "входящий звонок завершён в главном окне";
    case model::CallSide::Outgoing:
      return "вызов отменён в главном окне";
    case model::CallSide::Viewer:
    case model::CallSide::Leg:
      break;
  }
  return "звонок завершён в главном окне";
}

// Goes through the whole book, which can mean reading its file, so the callers run it on the pool.
BookPairs book_of(const model::AddressBook& book) {
  std::vector<BookEntry> entries;
  for (const auto& item : book.items()) entries.push_back({item.target, item.name});
  return book_pairs(entries);
}

// Runs on the pool, which in_call allows. Without sound nobody counts as being in the call
// already. Entries whose target is no device ID are left out, and one without a name shows its ID
// instead.
std::vector<CallInviteRow> invite_rows(const model::AddressBook& book, const CallSound* sound) {
  std::vector<CallInviteRow> rows;
  for (const auto& b : book.items()) {
    // Someone in the call already is not offered again.
    if (!device_id_number(b.target) || (sound && sound->in_call(b.target))) continue;
    const QString id = QString::fromStdString(b.target);
    rows.push_back({id, id, b.name.empty() ? id : QString::fromStdString(b.name)});
  }
  return rows;
}

// Empty text for a path that is missing, is no regular file or whose size cannot be read. The
// error codes keep these cases from throwing.
std::string file_size_text(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::string();
  const auto bytes = std::filesystem::file_size(path, ec);
  return ec ? std::string() : text::format_size(bytes);
}

using namespace detail;
using model::CallState;

// The actions are connected only once the shared_ptr owns the controller, because no weak
// reference to it can be had inside the constructor.
std::shared_ptr<CallController> CallController::create(UiState* state, CallPorts ports) {
  std::shared_ptr<CallController> c(new CallController(state, std::move(ports)));
  c->connect_actions();
  return c;
}

// The parts are handed core_, so it has to be constructed before them. They also get the
// controller while it is still being built and must not call into it from their constructors.
CallController::CallController(UiState* state, CallPorts ports)
    : core_(state, std::move(ports)), chat_(core_, *this), share_(core_, *this), lifecycle_(core_, *this) {}

// The state is the context object of every connection, so Qt drops them all when it is destroyed.
// Run this once per controller: a second run would make each action happen twice.
void CallController::connect_actions() {
  UiState* state = core_.state;
  if (!state) return;
  QObject::connect(state, &UiState::hang_up, state, weakly([](CallController& c) { c.on_hang_up(); }));
  QObject::connect(state, &UiState::mic_toggled, state,
                   weakly([](CallController& c, bool v) { c.on_mic_switched(v); }));
  QObject::connect(state, &UiState::send_chat, state,
                   weakly([](CallController& c, const QString& t) { c.chat().on_send_chat(t); }));
  QObject::connect(state, &UiState::chat_panel_toggled, state,
                   weakly([](CallController& c, bool shown) { c.chat().on_chat_panel_toggled(shown); }));
  QObject::connect(state, &UiState::add_participant, state,
                   weakly([](CallController& c) { c.on_invite_list_requested(); }));
  QObject::connect(state, &UiState::invite, state, weakly([](CallController& c, const QString& t) { c.on_invite(t); }));
  QObject::connect(state, &UiState::chat_attach, state, weakly([](CallController& c) { c.chat().on_attach_files(); }));
  QObject::connect(state, &UiState::open_files_folder, state,
                   weakly([](CallController& c) { c.chat().on_open_files_folder(); }));
  QObject::connect(state, &UiState::full_screen_toggled, state,
                   weakly([](CallController& c, bool full) { c.on_fullscreen_toggled(full); }));
  QObject::connect(state, &UiState::request_control, state,
                   weakly([](CallController& c) { c.share().on_request_control(); }));
  QObject::connect(state, &UiState::release_control, state,
                   weakly([](CallController& c) { c.share().on_take_control(); }));
  QObject::connect(state, &UiState::share_screen_toggled, state,
                   weakly([](CallController& c) { c.share().on_share_from_call(); }));
  QObject::connect(state, &UiState::call_control_action, state,
                   weakly([](CallController& c) { c.share().on_change_share_source(); }));
  QObject::connect(state, &UiState::voice_setting_changed, state,
                   weakly([](CallController& c) { c.on_voice_setting(); }));
  // The stage's size, for the picture the peer sends it.
  QObject::connect(state, &UiState::stage_width_changed, state,
                   weakly([](CallController& c) { c.share().stage_resized(); }));
  QObject::connect(state, &UiState::stage_height_changed, state,
                   weakly([](CallController& c) { c.share().stage_resized(); }));
  // A call of the call view ended on this side, by whichever window's
  // "Завершить" or a closed session: its end is not the peer's leaving.
  if (core_.ports.calls) {
    model::CallRegistry* calls = core_.ports.calls.get();
    QObject::connect(
        calls, &model::CallRegistry::hanging_up, state,
        weakly([](CallController& c, model::CallSide side, quint64 id) { c.lifecycle().note_hang_up(side, id); }));
    QObject::connect(calls, &model::CallRegistry::call_ended, state,
                     weakly([](CallController& c, model::CallSide side, quint64 id, model::CallEnd how) {
                       c.lifecycle().note_end(side, id, how);
                     }));
    QObject::connect(calls, &model::CallRegistry::ending_here, state,
                     weakly([](CallController& c) { c.lifecycle().note_ended_here(); }));
    QObject::connect(calls, &model::CallRegistry::changed, state,
                     weakly([](CallController& c) { c.lifecycle().follow_legs(); }));
  }
  using Kind = model::StageInput::Kind;
  QObject::connect(state, &UiState::stage_pointer_moved, state, weakly([](CallController& c, float x, float y) {
                     c.share().on_stage_input({.kind = Kind::Move, .x = x, .y = y});
                   }));
  QObject::connect(state, &UiState::stage_pointer_button, state, weakly([](CallController& c, int button, bool down) {
                     c.share().on_stage_input({.kind = Kind::Button, .button = button, .down = down});
                   }));
  // A scroll carries distances in x and y, where a move carries a position.
  QObject::connect(state, &UiState::stage_pointer_scrolled, state, weakly([](CallController& c, float dx, float dy) {
                     c.share().on_stage_input({.kind = Kind::Scroll, .x = dx, .y = dy});
                   }));
}

// A copy of the record, or nothing while it is busy. The outgoing call in it is shared with the
// record, not copied.
std::optional<CallUi> CallController::snapshot() {
  return core_.ui.with([](CallUi& u) { return u; });
}

// ---- Starting and ending ----

void CallController::start_outgoing(const std::string& typed) {
  // The call is shown with the typed ID first and gets its name from the book later. Its start
  // time doubles as its mark, by which the late name finds the right call.
  const core::SteadyTime started = core_.now();
  std::shared_ptr<OutgoingCall> call;
  std::shared_ptr<OutgoingCall> replaced;
  core_.ui.with([&](CallUi& u) {
    // A call still being placed gives way to the new one. It is taken out of the record here and
    // leaves the registry after the access.
    replaced = std::move(u.outgoing);
    call = std::make_shared<OutgoingCall>(++u.outgoing_serial,
                                          zavc::account::forms::ids_with_spaces(zavc::text::trim(typed)), started,
                                          core_.ports.requests.connect_card);
    u.outgoing = call;
  });
  if (core_.ports.calls) {
    if (replaced) core_.ports.calls->remove(model::CallSide::Outgoing, replaced->state().id);
    // call is null if the record was busy: no call is placed then, though the page still opens and
    // the pass runs.
    if (call) core_.ports.calls->add(call);
  }
  if (core_.ports.window) core_.ports.window->show_call_page();
  // The ringing line's status: the call view's own, it stays until the call
  // is answered or given up.
  if (call) {
    // Set with set_status and not show_status, so no timer clears it and it is not published to
    // the registry. Its serial is kept so that refresh can later clear this status and no newer
    // one.
    const std::uint64_t serial = set_status("Звоним " + call->target() + "…");
    core_.ui.with([&](CallUi& u) { u.ringing_serial = serial; });
  }
  refresh();
  // The book's name replaces the typed ID once it has been read off the UI thread.
  if (!core_.ports.book || !core_.ports.services) return;
  auto rename = weakly([started](CallController& c, std::string& name) {
    const bool renamed = c.core_.ui
                             .with([&](CallUi& u) {
                               // If another call was placed while the book was being read, the
                               // start times differ and the name is dropped.
                               if (!u.outgoing || u.outgoing->started() != started) return false;
                               u.outgoing->rename(name);
                               return true;
                             })
                             .value_or(false);
    if (renamed) c.refresh();
  });
  // A copy for the pool job, which can outlive the caller's string.
  const std::string target = typed;
  core_.background([rename, book = core_.ports.book, post = core_.poster(), target] {
    auto name = book_name(target, book_of(*book));
    if (!name) return;
    post([rename, name = std::move(*name)]() mutable { rename(name); });
  });
}

void CallController::reopen_call_view() {
  if (!core_.ports.window) return;
  core_.ports.window->show_call_page();
  core_.ports.window->raise();
}

// Drops the call being placed and what was queued for it, so that texts, files and a microphone
// choice meant for one computer do not reach the next one called. In a viewer call they are kept,
// as refresh still delivers them there.
void CallController::forget_outgoing_call() {
  bool queued = false;
  std::shared_ptr<OutgoingCall> gone;
  core_.ui.with([&](CallUi& u) {
    gone = std::move(u.outgoing);
    queued = !u.deferred_texts.empty() || !u.deferred_files.empty() || u.mic_choice.has_value();
  });
  if (gone && core_.ports.calls) core_.ports.calls->remove(model::CallSide::Outgoing, gone->state().id);
  // phase() enters the guard itself, so it is asked between the two accesses and not inside one.
  if (queued && phase().kind != PhaseKind::ViewerCall) {
    core_.ui.with([](CallUi& u) {
      u.deferred_texts.clear();
      u.deferred_files.clear();
      u.mic_choice.reset();
    });
  }
  refresh();
}

// Every text, the empty one included, gets a new serial, which disarms the timers of earlier
// statuses. Serials start at 1; 0 tells the caller that the record was busy and the text was not
// stored.
std::uint64_t CallController::set_status(const std::string& text) {
  std::uint64_t serial = 0;
  core_.ui.with([&](CallUi& u) {
    u.status_text = text;
    serial = ++u.status_serial;
  });
  show_status_lines(phase().kind, text);
  return serial;
}

// Both lines are written each time, so a text does not linger in a line that the current phase
// leaves empty.
void CallController::show_status_lines(PhaseKind kind, const std::string& status) {
  if (!core_.state) return;
  const StatusLines lines = status_lines(kind, status);
  core_.state->set_info_text(q(lines.info_text));
  core_.state->set_note_text(q(lines.note_text));
}

// Beyond what set_status does, this passes the text on through the registry and, for a text that
// expires, starts the timer that clears it.
void CallController::show_status(const std::string& text) {
  const std::uint64_t serial = set_status(text);
  if (core_.ports.calls) core_.ports.calls->publish_status(q(text));
  if (!status_expires(text) || !core_.ports.services || serial == 0) return;
  core_.after(k_status_time, weakly([serial](CallController& c) {
                // If status 7 started the timer and status 8 came meanwhile, 8 is not 7 and the
                // newer text stays. Clearing through show_status empties the published status too.
                const bool same = c.core_.ui.with([&](CallUi& u) { return u.status_serial == serial; }).value_or(false);
                if (same) c.show_status("");
              }));
}

// ---- Hang-up and microphone ----

void CallController::on_hang_up() {
  // The list is taken before anything is hung up, since hanging up changes the registry it is
  // built from. Its shared pointers keep the calls alive through the loop.
  const auto shown = shown_calls();
  if (!shown.empty()) {
    const model::CallState first = shown.front()->state();
    ZLOG_INFO(k_log, ended_here_text(first.side));
    const bool placing = first.side == model::CallSide::Outgoing;
    // Noted before the first hang-up, so that the ends which follow are taken as this side's doing
    // and not as the peers leaving.
    if (!placing) lifecycle_.note_ended_here();
    for (const auto& call : shown) {
      const model::CallState s = call->state();
      if (core_.ports.calls) core_.ports.calls->hang_up(s.side, s.id);
    }
    // A call being placed ends here: its session never comes.
    if (placing) {
      forget_outgoing_call();
      // forget_outgoing_call has already run the pass.
      return;
    }
  }
  // Runs with nothing to hang up as well, which clears a view still showing a call that is gone.
  refresh();
}

void CallController::on_mic_switched(bool on) {
  UiState* state = core_.state;
  if (phase().kind == PhaseKind::AddedCall) {
    // The added people's calls run on the viewer hub, whose switch is theirs.
    if (core_.ports.sound) core_.ports.sound->set_mic(true, on);
    if (state) state->set_mic_on(on);
    return;
  }
  // While a call is being placed this list holds the OutgoingCall, which keeps the choice until
  // refresh moves it into the record for the session to come.
  const auto shown = shown_calls();
  if (shown.empty()) return;
  // One switch for the call: the host's microphone is one for all its calls.
  shown.front()->set_mic(on);
  // Shown at once, without waiting for the next pass to read the switch back.
  if (state) state->set_mic_on(on);
}

// ---- The call view's other actions ----

void CallController::on_invite_list_requested() {
  // Takes away the answer to an earlier invitation when the list is opened again.
  if (core_.state) core_.state->set_invite_status({});
  if (!core_.ports.book || !core_.ports.services) return;
  // Read on the pool, shown when it arrives.
  QPointer<UiState> state = core_.state;
  core_.background([book = core_.ports.book, sound = core_.ports.sound, post = core_.poster(), state] {
    auto list = invite_rows(*book, sound.get());
    post([state, list = std::move(list)]() mutable {
      // The pool job only carries the pointer. It is tested here on the UI thread, as the state
      // may have been destroyed while the book was read.
      if (state) state->invite_candidates().set_rows(std::move(list));
    });
  });
}

void CallController::on_invite(const QString& typed) {
  const std::string target(zavc::text::trim(typed.toStdString()));
  UiState* state = core_.state;
  if (!state) return;
  if (target.empty()) {
    state->set_invite_status(QStringLiteral("Введите ID компьютера"));
    return;
  }
  const auto& caller = core_.ports.requests.participants;
  if (!caller || !core_.ports.calls) {
    state->set_invite_status(QStringLiteral("Добавить участника сейчас нельзя"));
    return;
  }
  ZLOG_INFO(k_log, "зову в звонок", log::kv("target", target));
  auto told = weakly([](CallController& c, std::string& text) { c.show_status(text); });
  // The answer comes two ways: the returned text goes beside the invitation at once, and whatever
  // the callback brings goes to the call's status line.
  state->set_invite_status(q(caller->call(target, [told](std::string text) { told(text); })));
}

void CallController::on_fullscreen_toggled(bool full) {
  if (!core_.state) return;
  core_.state->set_full_screen(full);
  if (core_.ports.window) core_.ports.window->set_full_screen(full);
}

void CallController::on_voice_setting() {
  UiState* state = core_.state;
  if (!state) return;
  // The handler is not told which control moved, so all five are read and applied together.
  VoiceChoice v;
  v.mic_gain = state->mic_gain();
  v.volume = state->volume();
  v.noise = state->noise_suppression();
  v.agc = state->mic_auto_gain();
  v.echo = state->echo_cancel();
  // The call hears the change at once; the file is written once the slider rests.
  if (core_.ports.sound) core_.ports.sound->apply_voice(v);
  const auto serial = core_.ui.with([&](CallUi& u) {
    u.voice_unsaved = v;
    // Each change gets its own serial and timer. Twenty steps of a slider give serials 1 to 20,
    // and only the timer holding 20 still finds its serial current and writes.
    return ++u.voice_serial;
  });
  if (!serial) return;
  // Without services there are no timers, so each change is written straight away.
  if (!core_.ports.services) {
    flush_voice();
    return;
  }
  core_.after(k_voice_write_delay, weakly([serial = *serial](CallController& c) {
                const bool last = c.core_.ui.with([&](CallUi& u) { return u.voice_serial == serial; }).value_or(false);
                if (last) c.flush_voice();
              }));
}

// Takes the unsaved choice out of the record, so a second flush finds nothing and writes nothing.
// The settings are changed after the access, with the record free again. Without a settings port
// the choice is dropped.
void CallController::flush_voice() {
  auto v = core_.ui.with([](CallUi& u) { return std::exchange(u.voice_unsaved, std::nullopt); });
  if (!v || !*v || !core_.ports.settings) return;
  // Only the five voice fields are touched, on the settings as they are when the change runs. The
  // choice is captured by value and does not depend on this function's locals.
  core_.ports.settings->change(
      [v = **v](settings::Settings& s) {
        s.voice.mic_gain = v.mic_gain;
        s.voice.volume = v.volume;
        s.voice.noise = v.noise;
        s.voice.agc = v.agc;
        s.voice.echo = v.echo;
      },
      "настройки голоса не сохранены");
}

}  // namespace zavc::ui::calls_ui
