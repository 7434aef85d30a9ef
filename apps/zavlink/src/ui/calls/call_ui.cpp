#include "ui/calls/call_ui.hpp"

#include <algorithm>
#include <ctime>

#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

QString q(const std::string& s) { return QString::fromStdString(s); }

bool in_a_call(PhaseKind k) { return k == PhaseKind::ViewerCall || k == PhaseKind::HostCall; }

// The 32-bit number of a target that is a device ID.
std::optional<std::uint32_t> device_id_number(std::string_view target) {
  std::uint32_t n = 0;
  int digits = 0;
  for (char c : zavc::text::trim(target)) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
      ++digits;
    } else if (c != ' ' && c != '-') {
      return std::nullopt;
    }
  }
  if (digits != 9) return std::nullopt;
  return n;
}

}  // namespace

bool in_host_call(const HostView& h) { return h.call_session || h.call_state == 2; }

std::shared_ptr<CallController> CallController::create(UiState* state, CallPorts ports) {
  std::shared_ptr<CallController> c(new CallController(state, std::move(ports)));
  c->connect_actions();
  return c;
}

CallController::CallController(UiState* state, CallPorts ports)
    : state_(state), ports_(std::move(ports)), ui_(std::string(k_log), "состояние звонка") {}

void CallController::connect_actions() {
  if (!state_) return;
  std::weak_ptr<CallController> weak = weak_from_this();
  auto on = [weak](auto f) {
    return [weak, f](auto&&... args) {
      if (auto self = weak.lock()) f(*self, args...);
    };
  };
  QObject::connect(state_, &UiState::hang_up, state_, on([](CallController& c) { c.on_hang_up(); }));
  QObject::connect(state_, &UiState::mic_toggled, state_, on([](CallController& c, bool v) { c.on_mic_switched(v); }));
  QObject::connect(state_, &UiState::send_chat, state_,
                   on([](CallController& c, const QString& t) { c.on_send_chat(t); }));
  QObject::connect(state_, &UiState::chat_panel_toggled, state_,
                   on([](CallController& c, bool shown) { c.on_chat_panel_toggled(shown); }));
}

core::SteadyTime CallController::now() const { return (ports_.clock ? *ports_.clock : core::system_clock()).now(); }

std::int64_t CallController::wall_s() const {
  const auto w = (ports_.clock ? *ports_.clock : core::system_clock()).wall();
  return std::chrono::duration_cast<std::chrono::seconds>(w.time_since_epoch()).count();
}

std::int64_t CallController::utc_offset() const {
  if (ports_.utc_offset) return ports_.utc_offset();
  const std::time_t t = static_cast<std::time_t>(wall_s());
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

std::string CallController::now_hhmm() const { return clock_text(wall_s(), utc_offset()); }

Phase CallController::phase() const {
  // A read of a busy record answers Idle, as the guard's rule says.
  auto& self = const_cast<CallController&>(*this);
  return self.ui_.with([](CallUi& u) { return u.phase; }).value_or(Phase{});
}

std::optional<CallUi> CallController::snapshot() {
  return ui_.with([](CallUi& u) { return u; });
}

CallChatItem CallController::line(const std::string& author, const std::string& text, bool mine, int state) const {
  CallChatItem row;
  row.author = q(author);
  row.text = q(text);
  row.time = q(now_hhmm());
  row.kind = 1;
  row.state = state;
  row.outgoing = mine;
  return row;
}

CallChatItem CallController::notice(const std::string& text) const {
  CallChatItem row;
  row.text = q(text);
  row.kind = 0;
  row.state = 1;
  return row;
}

void CallController::append_row(CallChatItem row, std::string id) {
  if (!state_) return;
  const bool stored = ui_.with([&](CallUi& u) { u.chat_ids.push_back(std::move(id)); });
  if (!stored) return;
  state_->call_messages().append(std::move(row));
}

// ---- Starting and ending ----

void CallController::start_outgoing(const std::string& typed) {
  OutgoingCall call;
  call.target = zavc::account::forms::ids_with_spaces(zavc::text::trim(typed));
  call.label = call.target;
  call.started = now();
  const core::SteadyTime started = call.started;
  ui_.with([&](CallUi& u) { u.outgoing = std::move(call); });
  if (ports_.show_call_page) ports_.show_call_page();
  refresh();
  // The book's name replaces the typed ID once it has been read off the UI thread.
  if (!ports_.read_book || !ports_.background || !ports_.post) return;
  std::weak_ptr<CallController> weak = weak_from_this();
  const std::string target = typed;
  ports_.background([weak, read = ports_.read_book, post = ports_.post, started, target] {
    auto name = book_name(target, read());
    if (!name) return;
    post([weak, started, name = std::move(*name)] {
      auto self = weak.lock();
      if (!self) return;
      const bool renamed = self->ui_
                               .with([&](CallUi& u) {
                                 if (!u.outgoing || u.outgoing->started != started) return false;
                                 u.outgoing->label = name;
                                 return true;
                               })
                               .value_or(false);
      if (renamed) self->refresh();
    });
  });
}

void CallController::forget_outgoing_call() {
  bool queued = false;
  ui_.with([&](CallUi& u) {
    u.outgoing.reset();
    queued = !u.deferred_texts.empty() || u.mic_choice.has_value();
  });
  if (queued && phase().kind != PhaseKind::ViewerCall) {
    ui_.with([](CallUi& u) {
      u.deferred_texts.clear();
      u.mic_choice.reset();
    });
  }
  refresh();
}

void CallController::show_status(const std::string& text) {
  std::uint64_t serial = 0;
  ui_.with([&](CallUi& u) {
    u.status_text = text;
    serial = ++u.status_serial;
  });
  if (state_) state_->set_info_text(q(text));
  if (ports_.window_status) ports_.window_status(text);
  if (!status_expires(text) || !ports_.after || serial == 0) return;
  std::weak_ptr<CallController> weak = weak_from_this();
  ports_.after(k_status_time, [weak, serial] {
    auto self = weak.lock();
    if (!self) return;
    const bool same = self->ui_.with([&](CallUi& u) { return u.status_serial == serial; }).value_or(false);
    if (same) self->show_status("");
  });
}

// ---- Chat ----

void CallController::peer_chat(std::uint64_t window_key, const std::string& text) {
  const Phase p = phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !state_) return;
  host_chat_received(state_->peer_name().toStdString(), text);
}

void CallController::host_chat_received(const std::string& author, const std::string& text) {
  if (!state_ || phase().kind == PhaseKind::Idle) return;
  append_row(line(author, text, false, 1), {});
  if (state_->chat_panel_open()) return;
  const auto unread = ui_.with([](CallUi& u) { return ++u.unread; });
  if (unread) state_->set_unread_chat_count(static_cast<int>(*unread));
}

void CallController::on_send_chat(const QString& typed) {
  const std::string text(zavc::text::trim(typed.toStdString()));
  if (text.empty() || !state_) return;
  state_->set_chat_draft({});
  const Phase p = phase();
  switch (p.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing: {
      std::string id;
      const bool queued = ui_.with([&](CallUi& u) {
        u.deferred_texts.push_back(text);
        id = "h:r" + std::to_string(++u.item_seq);
      });
      if (queued) append_row(line("Вы", text, true, 4), std::move(id));
      return;
    }
    case PhaseKind::ViewerCall:
      if (ports_.window_action) ports_.window_action(p.key, {WindowAction::Kind::Chat, false, text});
      append_row(line("Вы", text, true, 1), {});
      return;
    case PhaseKind::HostCall: {
      const std::size_t took = ports_.host_chat ? ports_.host_chat(text) : 0;
      if (took > 0) {
        append_row(line("Вы", text, true, 1), {});
      } else {
        append_row(notice("Сообщение не отправлено: у собеседника нет чата"), {});
      }
      return;
    }
  }
}

void CallController::on_chat_panel_toggled(bool shown) {
  if (!shown) return;
  ui_.with([](CallUi& u) { u.unread = 0; });
  if (state_) state_->set_unread_chat_count(0);
}

// ---- Hang-up and microphone ----

void CallController::on_hang_up() {
  const Phase p = phase();
  switch (p.kind) {
    case PhaseKind::Idle:
      break;
    case PhaseKind::Outgoing:
      ZLOG_INFO(k_log, "вызов отменён в главном окне");
      if (ports_.cancel_connection) ports_.cancel_connection();
      forget_outgoing_call();
      return;
    case PhaseKind::ViewerCall:
      ZLOG_INFO(k_log, "звонок завершён в главном окне");
      if (ports_.window_action) {
        ports_.window_action(p.key, {WindowAction::Kind::StopOwnShare, false, {}});
        ports_.window_action(p.key, {WindowAction::Kind::Close, false, {}});
      }
      break;
    case PhaseKind::HostCall:
      ZLOG_INFO(k_log, "входящий звонок завершён в главном окне");
      for (const auto& h : ports_.host_sessions ? ports_.host_sessions() : std::vector<HostView>{}) {
        if (h.call_session) {
          if (ports_.close_host_session) ports_.close_host_session(h.id);
        } else if (h.call_state == 2) {
          if (ports_.end_host_call) ports_.end_host_call(h.id);
        }
      }
      break;
  }
  refresh();
}

void CallController::on_mic_switched(bool on) {
  const Phase p = phase();
  switch (p.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing:
      ui_.with([on](CallUi& u) { u.mic_choice = on; });
      break;
    case PhaseKind::ViewerCall:
      if (ports_.window_action) ports_.window_action(p.key, {WindowAction::Kind::Mic, on, {}});
      break;
    case PhaseKind::HostCall:
      if (ports_.host_mic) ports_.host_mic(on);
      break;
  }
  if (state_) state_->set_mic_on(on);
}

// ---- The pass ----

void CallController::refresh() {
  if (!state_) return;
  const auto windows = ports_.windows ? ports_.windows() : std::vector<WindowView>{};
  const auto hosts = ports_.host_sessions ? ports_.host_sessions() : std::vector<HostView>{};
  std::vector<WindowRow> rows;
  for (const auto& w : windows) rows.push_back({w.key, w.shown_in_main, w.call_state == 1 || w.call_state == 2});
  const bool host_call = std::any_of(hosts.begin(), hosts.end(), in_host_call);
  const auto outgoing = ui_.with([](CallUi& u) { return u.outgoing.has_value(); });
  if (!outgoing) return;  // busy: the next pass repairs the view
  const Phase wanted = wanted_phase(rows, *outgoing, host_call);
  const Phase old = phase();
  if (!(old == wanted)) {
    ZLOG_INFO(k_log, "звонок в главном окне", log::kv("old", phase_text(old)), log::kv("new", phase_text(wanted)));
    change_phase(old, wanted, windows);
  }
  ui_.with([&](CallUi& u) {
    u.phase = wanted;
    if (wanted.kind != PhaseKind::Outgoing) u.outgoing.reset();
  });
  if (ports_.rebuild_menu) ports_.rebuild_menu();
  header(wanted, windows, hosts);
  UiState& s = *state_;
  if (wanted.kind == PhaseKind::Idle) {
    s.set_call_phase(CallPhase::None);
    ui_.with([](CallUi& u) {
      u.call_session.reset();
      u.last_share_state = 0;
    });
    return;
  }
  const auto status = ui_.with([](CallUi& u) { return u.status_text; });
  s.set_info_text(status ? q(*status) : QString());
  // Screens in a call are not followed yet: nobody shows one.
  const int code = share_code(wanted.kind == PhaseKind::Outgoing, false, false);
  ui_.with([&](CallUi& u) {
    u.call_session = wanted.kind == PhaseKind::ViewerCall ? std::optional(wanted.key) : std::nullopt;
    u.last_share_state = code;
  });
  s.set_call_phase(static_cast<CallPhase>(code));
  if (wanted.kind == PhaseKind::ViewerCall) deliver_deferred(wanted.key);
  if (s.chat_panel_open() && s.unread_chat_count() > 0) {
    ui_.with([](CallUi& u) { u.unread = 0; });
    s.set_unread_chat_count(0);
  }
}

void CallController::change_phase(const Phase& old_phase, const Phase& wanted, const std::vector<WindowView>& windows) {
  UiState& s = *state_;
  auto clear_chat = [&] {
    ui_.with([](CallUi& u) {
      u.chat_ids.clear();
      u.unread = 0;
    });
    s.call_messages().set_rows({});
    s.call_files().set_rows({});
    s.set_chat_panel_open(true);
    s.set_chat_tab(0);
    s.set_unread_chat_count(0);
  };
  const PhaseKind from = old_phase.kind;
  const PhaseKind to = wanted.kind;
  if (from == PhaseKind::Idle && to == PhaseKind::Outgoing) {
    clear_chat();
    s.set_mic_on(true);
    return;
  }
  if (in_a_call(to)) {
    const bool fresh = from == PhaseKind::Idle || (in_a_call(from) && from != to);
    if (fresh) clear_chat();
    if (to == PhaseKind::HostCall) ui_.with([&](CallUi& u) { u.connected_since = now(); });
    const std::string started = start_line(wall_s(), utc_offset());
    if (from == PhaseKind::Outgoing) {
      // Above the lines typed while calling.
      if (ui_.with([](CallUi& u) { u.chat_ids.insert(u.chat_ids.begin(), std::string()); })) {
        s.call_messages().insert(0, notice(started));
      }
    } else {
      append_row(notice(started), {});
    }
    if (from == PhaseKind::Idle && to == PhaseKind::HostCall && ports_.show_call_page) ports_.show_call_page();
    return;
  }
  if (to == PhaseKind::Idle) {
    // The windows that were there only for the call that ended.
    for (const auto& w : windows) {
      const bool active = w.call_state == 1 || w.call_state == 2;
      if (w.shown_in_main && !active && ports_.window_action) ports_.window_action(w.key, {WindowAction::Kind::Close});
    }
    if (s.full_screen()) s.set_full_screen(false);
    ui_.with([](CallUi& u) {
      u.deferred_texts.clear();
      u.mic_choice.reset();
      u.connected_since.reset();
    });
    s.set_peer_frame_width(0);
    s.set_peer_frame_height(0);
    s.set_preview_ready(false);
    s.set_sharing_screen(false);
    s.set_session_flag(false);
  }
}

std::string CallController::host_name(const std::string& name) {
  const core::SteadyTime t = now();
  bool read = false;
  auto found = ui_.with([&](CallUi& u) -> std::optional<std::string> {
    if (u.book_cache && t - u.book_cache->first <= k_book_age) return book_name(name, u.book_cache->second);
    if (!u.book_reading) {
      u.book_reading = true;
      read = true;
    }
    return u.book_cache ? book_name(name, u.book_cache->second) : std::nullopt;
  });
  if (read && ports_.read_book && ports_.background && ports_.post) {
    // The pass runs several times a second: the file is read on the pool.
    std::weak_ptr<CallController> weak = weak_from_this();
    ports_.background([weak, read_book = ports_.read_book, post = ports_.post] {
      BookPairs pairs = read_book();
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

void CallController::header(const Phase& wanted, const std::vector<WindowView>& windows,
                            const std::vector<HostView>& hosts) {
  UiState& s = *state_;
  switch (wanted.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing: {
      auto call = ui_.with([](CallUi& u) { return u.outgoing; });
      if (!call || !*call) return;
      const OutgoingCall& c = **call;
      if (auto id = device_id_number(c.target)) ui_.with([&](CallUi& u) { remember_call_id(u.recent_call_ids, *id); });
      s.set_peer_name(q(c.label));
      s.set_peer_detail(c.target == c.label ? QString() : q(c.target));
      s.set_peer_initials(q(avatar_letter(c.label)));
      s.set_route_text({});
      s.set_call_seconds(whole_seconds(now() - c.started));
      s.set_can_share_screen(false);
      s.set_can_add_participant(false);
      s.set_chat_available(true);
      s.set_call_files_available(true);
      s.set_verification_code(ports_.check_code ? q(ports_.check_code()) : QString());
      return;
    }
    case PhaseKind::ViewerCall: {
      const WindowView* w = nullptr;
      for (const auto& v : windows) {
        if (v.key == wanted.key) w = &v;
      }
      if (!w) return;
      const std::string id = zavc::account::forms::ids_with_spaces(w->peer_name);
      std::string name(zavc::text::trim(w->peer_name));
      if (name.empty()) name = id;
      s.set_peer_name(q(name));
      s.set_peer_detail(id == name ? QString() : q(id));
      s.set_peer_initials(q(avatar_letter(name)));
      s.set_route_text(w->connecting ? QStringLiteral("соединение…")
                       : w->relayed  ? QStringLiteral("через сервер")
                                     : QStringLiteral("напрямую"));
      s.set_call_seconds(w->seconds);
      const auto [state_text, connected] = call_state_text(w->call_state, w->status_line);
      s.set_link_status(q(state_text));
      s.set_link_indicator(connected);
      s.set_mic_on(w->mic_on);
      participants(true);
      s.set_chat_available(w->chat);
      s.set_call_files_available(w->files);
      s.set_can_share_screen(true);
      s.set_can_add_participant(connected);
      s.set_verification_code({});
      return;
    }
    case PhaseKind::HostCall: {
      std::vector<const HostView*> call;
      for (const auto& h : hosts) {
        if (in_host_call(h)) call.push_back(&h);
      }
      if (call.empty()) return;
      HostHeader h = host_header(call.front()->label);
      h.name = host_name(zavc::account::forms::ids_with_spaces(h.name));
      s.set_peer_name(q(h.name));
      s.set_peer_detail(q(h.id));
      s.set_peer_initials(q(avatar_letter(h.name)));
      s.set_route_text(h.route.empty() ? QStringLiteral("через сервер") : q(h.route));
      const auto since = ui_.with([](CallUi& u) { return u.connected_since; });
      s.set_call_seconds(since && *since ? whole_seconds(now() - **since) : 0);
      const bool connected =
          std::any_of(call.begin(), call.end(), [](const HostView* v) { return v->call_state == 2; });
      s.set_link_status(connected ? QStringLiteral("Связь установлена") : QStringLiteral("Соединяю…"));
      s.set_link_indicator(connected);
      s.set_mic_on(std::all_of(call.begin(), call.end(), [](const HostView* v) { return v->mic_on; }));
      participants(false);
      s.set_note_text({});
      s.set_chat_available(true);
      s.set_call_files_available(false);
      s.set_can_share_screen(connected);
      s.set_can_add_participant(connected);
      s.set_verification_code({});
      return;
    }
  }
}

void CallController::participants(bool viewer) {
  UiState& s = *state_;
  if (ports_.mic_level) s.set_mic_level(ports_.mic_level(viewer));
  if (!ports_.participants) return;
  std::vector<CallParticipantItem> rows;
  bool speaking = false;
  for (const auto& p : ports_.participants(viewer)) {
    const bool speaks = p.level > 0.02f;
    speaking = speaking || speaks;
    rows.push_back({q(zavc::account::forms::ids_with_spaces(p.id)), q(p.name), speaks});
  }
  s.set_peer_speaking(speaking);
  // set_rows sends only the rows that changed: a steady call redraws nothing.
  s.participants().set_rows(std::move(rows));
}

void CallController::deliver_deferred(std::uint64_t key) {
  std::vector<std::string> texts;
  std::optional<bool> mic;
  ui_.with([&](CallUi& u) {
    texts = std::exchange(u.deferred_texts, {});
    mic = std::exchange(u.mic_choice, std::nullopt);
  });
  if (mic) {
    if (ports_.window_action) ports_.window_action(key, {WindowAction::Kind::Mic, *mic, {}});
    state_->set_mic_on(*mic);
  }
  if (texts.empty()) return;
  ZLOG_INFO(k_log, "отложенные сообщения — собеседнику", log::kv("n", texts.size()));
  auto& model = state_->call_messages();
  for (int i = 0; i < model.size(); ++i) {
    CallChatItem row = model.rows()[static_cast<std::size_t>(i)];
    if (row.kind == 1 && row.state == 4) {
      row.state = 1;
      model.set_row(i, std::move(row));
    }
  }
  for (auto& t : texts) {
    if (ports_.window_action) ports_.window_action(key, {WindowAction::Kind::Chat, false, std::move(t)});
  }
}

}  // namespace zavc::ui::calls
