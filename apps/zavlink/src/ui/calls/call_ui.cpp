#include "ui/calls/call_ui.hpp"

#include <QImage>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

QString q(const std::string& s) { return QString::fromStdString(s); }

bool in_a_call(PhaseKind k) { return k == PhaseKind::ViewerCall || k == PhaseKind::HostCall; }

using model::CallState;

const CallState* find_call(const std::vector<CallState>& windows, std::uint64_t key) {
  for (const auto& w : windows) {
    if (w.id == key) return &w;
  }
  return nullptr;
}

std::optional<int> index_of(const std::vector<std::string>& ids, const std::string& id) {
  auto i = std::find(ids.begin(), ids.end(), id);
  if (i == ids.end()) return std::nullopt;
  return static_cast<int>(i - ids.begin());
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
  QObject::connect(state_, &UiState::add_participant, state_,
                   on([](CallController& c) { c.on_invite_list_requested(); }));
  QObject::connect(state_, &UiState::invite, state_, on([](CallController& c, const QString& t) { c.on_invite(t); }));
  QObject::connect(state_, &UiState::chat_attach, state_, on([](CallController& c) { c.on_attach_files(); }));
  QObject::connect(state_, &UiState::open_files_folder, state_,
                   on([](CallController& c) { c.on_open_files_folder(); }));
  QObject::connect(state_, &UiState::full_screen_toggled, state_,
                   on([](CallController& c, bool full) { c.on_fullscreen_toggled(full); }));
  QObject::connect(state_, &UiState::request_control, state_, on([](CallController& c) { c.on_request_control(); }));
  QObject::connect(state_, &UiState::release_control, state_, on([](CallController& c) { c.on_take_control(); }));
  QObject::connect(state_, &UiState::share_screen_toggled, state_,
                   on([](CallController& c) { c.on_share_from_call(); }));
  QObject::connect(state_, &UiState::call_control_action, state_,
                   on([](CallController& c) { c.on_change_share_source(); }));
  QObject::connect(state_, &UiState::voice_setting_changed, state_,
                   on([](CallController& c) { c.on_voice_setting(); }));
  // A call of the call view ended on this side, by whichever window's
  // "Завершить" or a closed session: its end is not the peer's leaving.
  if (ports_.calls) {
    model::CallRegistry* calls = ports_.calls.get();
    QObject::connect(calls, &model::CallRegistry::hanging_up, state_,
                     on([](CallController& c, int side, quint64 id) { c.note_hang_up(side, id); }));
    QObject::connect(calls, &model::CallRegistry::ending_here, state_,
                     on([](CallController& c) { c.note_ended_here(); }));
  }
  using Kind = model::StageInput::Kind;
  QObject::connect(state_, &UiState::stage_pointer_moved, state_, on([](CallController& c, float x, float y) {
                     c.on_stage_input({.kind = Kind::Move, .x = x, .y = y});
                   }));
  QObject::connect(state_, &UiState::stage_pointer_button, state_, on([](CallController& c, int button, bool down) {
                     c.on_stage_input({.kind = Kind::Button, .button = button, .down = down});
                   }));
  QObject::connect(state_, &UiState::stage_pointer_scrolled, state_, on([](CallController& c, float dx, float dy) {
                     c.on_stage_input({.kind = Kind::Scroll, .x = dx, .y = dy});
                   }));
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

void CallController::set_call_starter(std::function<std::string(const std::string&)> start) {
  ports_.start_call = std::move(start);
}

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

CallChatItem CallController::file_item(bool mine, const QString& author, const std::string& name,
                                       const std::string& size, float progress, const std::string& status,
                                       int state) const {
  CallChatItem row;
  row.author = author;
  row.text = q(file_row_name(name));
  row.file_badge = q(file_badge(file_row_name(name)));
  row.size_text = q(size);
  row.status_text = q(status);
  row.time = q(now_hhmm());
  row.kind = 2;
  row.progress = progress;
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
  const bool file = row.kind == 2;
  const bool stored = ui_.with([&](CallUi& u) {
    if (file) u.file_ids.push_back(id);
    u.chat_ids.push_back(std::move(id));
  });
  if (!stored) return;
  if (file) state_->call_files().append(row);
  state_->call_messages().append(std::move(row));
  trim_rows();
}

void CallController::update_row(const std::string& id, CallChatItem row) {
  if (!state_) return;
  std::optional<int> chat_at, file_at;
  ui_.with([&](CallUi& u) {
    chat_at = index_of(u.chat_ids, id);
    file_at = index_of(u.file_ids, id);
  });
  if (!chat_at) {
    append_row(std::move(row), id);
    return;
  }
  if (file_at && *file_at < state_->call_files().size()) state_->call_files().set_row(*file_at, row);
  if (*chat_at < state_->call_messages().size()) state_->call_messages().set_row(*chat_at, std::move(row));
}

void CallController::remove_row(const std::string& id) {
  if (!state_) return;
  std::optional<int> chat_at, file_at;
  ui_.with([&](CallUi& u) {
    chat_at = index_of(u.chat_ids, id);
    file_at = index_of(u.file_ids, id);
    if (chat_at) u.chat_ids.erase(u.chat_ids.begin() + *chat_at);
    if (file_at) u.file_ids.erase(u.file_ids.begin() + *file_at);
  });
  if (chat_at && *chat_at < state_->call_messages().size()) state_->call_messages().remove(*chat_at);
  if (file_at && *file_at < state_->call_files().size()) state_->call_files().remove(*file_at);
}

void CallController::trim_rows() {
  // A long call would grow the chat without end: the oldest rows go, but not
  // the ones still waiting for the peer's answer.
  auto& model = state_->call_messages();
  while (model.size() > static_cast<int>(k_chat_rows_max)) {
    int drop = -1;
    for (int i = 0; i < model.size(); ++i) {
      if (model.rows()[static_cast<std::size_t>(i)].state != 4) {
        drop = i;
        break;
      }
    }
    if (drop < 0) return;
    std::string id;
    ui_.with([&](CallUi& u) {
      if (static_cast<std::size_t>(drop) < u.chat_ids.size()) id = u.chat_ids[static_cast<std::size_t>(drop)];
    });
    if (!id.empty()) {
      remove_row(id);
    } else {
      const bool dropped = ui_.with([&](CallUi& u) {
        if (static_cast<std::size_t>(drop) < u.chat_ids.size()) u.chat_ids.erase(u.chat_ids.begin() + drop);
      });
      if (!dropped) return;
      model.remove(drop);
    }
  }
  auto& files = state_->call_files();
  while (files.size() > static_cast<int>(k_chat_rows_max)) {
    const bool dropped = ui_.with([](CallUi& u) {
      if (!u.file_ids.empty()) u.file_ids.erase(u.file_ids.begin());
    });
    if (!dropped) return;
    files.remove(0);
  }
}

void CallController::pass_notice(const std::string& text) { append_row(notice(text), {}); }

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

void CallController::reopen_call_view() {
  if (ports_.show_call_page) ports_.show_call_page();
  if (ports_.raise_main_window) ports_.raise_main_window();
}

void CallController::forget_outgoing_call() {
  bool queued = false;
  ui_.with([&](CallUi& u) {
    u.outgoing.reset();
    queued = !u.deferred_texts.empty() || !u.deferred_files.empty() || u.mic_choice.has_value();
  });
  if (queued && phase().kind != PhaseKind::ViewerCall) {
    ui_.with([](CallUi& u) {
      u.deferred_texts.clear();
      u.deferred_files.clear();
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
  if (ports_.calls) ports_.calls->publish_status(q(text));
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

void CallController::mirror_session_chat_line(std::uint64_t window_key, bool mine, const std::string& text) {
  const Phase p = phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !state_) return;
  // A queued line the pass sent comes back from the window: it is shown already.
  const bool echo = mine && ui_.with([](CallUi& u) {
                                 if (u.echo_skip == 0) return false;
                                 --u.echo_skip;
                                 return true;
                               })
                                .value_or(false);
  if (echo) return;
  append_row(line(mine ? "Вы" : state_->peer_name().toStdString(), text, mine, 1), {});
  note_new_chat_message(mine);
}

void CallController::push_file_item(std::uint64_t window_key, const std::string& transfer_id, bool mine,
                                    const std::string& name, const std::string& status, float progress, int state) {
  const Phase p = phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !state_) return;
  const std::string id = "v" + std::to_string(window_key) + ":" + transfer_id;
  CallChatItem row =
      file_item(mine, mine ? QStringLiteral("Вы") : state_->peer_name(), name, {}, progress, status, state);
  std::optional<int> at;
  const bool ok = ui_.with([&](CallUi& u) {
    at = index_of(u.chat_ids, id);
    if (!mine && state == 1 && ports_.downloads_dir) u.received_files_dir = ports_.downloads_dir();
  });
  if (!ok) return;
  if (at && *at < state_->call_messages().size()) {
    const CallChatItem& old = state_->call_messages().rows()[static_cast<std::size_t>(*at)];
    row.time = old.time;
    // The window reports its rows again and again: an unchanged one redraws nothing.
    if (old == row) return;
    update_row(id, std::move(row));
    return;
  }
  append_row(std::move(row), id);
  note_new_chat_message(mine);
}

void CallController::show_session_frame(std::uint64_t window_key, const QImage& picture) {
  if (!state_) return;
  const auto session = ui_.with([](CallUi& u) { return u.call_session; });
  if (!session || !*session || **session != window_key) return;
  state_->set_peer_frame(picture);
  state_->set_peer_frame_width(std::max(0, picture.width()));
  state_->set_peer_frame_height(std::max(0, picture.height()));
}

void CallController::host_chat_received(const std::string& author, const std::string& text) {
  if (!state_ || phase().kind == PhaseKind::Idle) return;
  append_row(line(author, text, false, 1), {});
  note_new_chat_message(false);
}

void CallController::note_new_chat_message(bool mine) {
  if (!state_) return;
  const bool in_sight = !ports_.call_view_visible || ports_.call_view_visible();
  const bool unread = !mine && (!state_->chat_panel_open() || !in_sight);
  const std::uint32_t count = ui_.with([&](CallUi& u) {
                                   if (unread) ++u.unread;
                                   return u.unread;
                                 })
                                  .value_or(0);
  state_->set_unread_chat_count(static_cast<int>(count));
  const bool away = ports_.main_window_visible && !ports_.main_window_visible();
  if (unread && count == 1 && away && ports_.notify) {
    ports_.notify("Новое сообщение в звонке", "Откройте звонок значком у часов.");
  }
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
      const bool queued = ui_.with([&](CallUi& u) { u.deferred_texts.push_back(text); });
      if (queued) append_row(line("Вы", text, true, 4), {});
      return;
    }
    case PhaseKind::ViewerCall:
      // The window shows the line it sent, and hands it back here.
      if (auto call = viewer_call(p.key)) call->send_chat(text);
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
      ui_.with([](CallUi& u) { u.ended_here = true; });
      if (ports_.calls) ports_.calls->hang_up(model::CallSide::Viewer, p.key);
      break;
    case PhaseKind::HostCall:
      ZLOG_INFO(k_log, "входящий звонок завершён в главном окне");
      ui_.with([](CallUi& u) { u.ended_here = true; });
      for (const auto& h : ports_.host_sessions ? ports_.host_sessions() : std::vector<HostView>{}) {
        if (in_host_call(h) && ports_.calls) ports_.calls->hang_up(model::CallSide::Host, h.id);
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
      if (auto call = viewer_call(p.key)) call->set_mic(on);
      break;
    case PhaseKind::HostCall:
      if (ports_.host_mic) ports_.host_mic(on);
      break;
  }
  if (state_) state_->set_mic_on(on);
}

// ---- The call view's other actions ----

void CallController::on_invite_list_requested() {
  if (state_) state_->set_invite_status({});
  if (!ports_.invite_rows || !ports_.background || !ports_.post) return;
  // The book is a file: read on the pool, shown when it arrives.
  QPointer<UiState> state = state_;
  ports_.background([rows = ports_.invite_rows, post = ports_.post, state] {
    auto list = rows();
    post([state, list = std::move(list)]() mutable {
      if (state) state->invite_candidates().set_rows(std::move(list));
    });
  });
}

void CallController::on_invite(const QString& typed) {
  const std::string target(zavc::text::trim(typed.toStdString()));
  if (!state_) return;
  if (target.empty()) {
    state_->set_invite_status(QStringLiteral("Введите ID компьютера"));
    return;
  }
  if (!ports_.start_call) {
    state_->set_invite_status(QStringLiteral("Добавить участника сейчас нельзя"));
    return;
  }
  ZLOG_INFO(k_log, "зову в звонок", log::kv("target", target));
  state_->set_invite_status(q(ports_.start_call(target)));
}

void CallController::on_attach_files() {
  if (!ports_.pick_files) return;
  auto picked = ports_.pick_files();
  if (picked) send_call_files(std::move(*picked));
}

void CallController::send_call_files(std::vector<std::string> paths) {
  if (paths.empty() || !state_) return;
  const Phase p = phase();
  switch (p.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing: {
      for (const auto& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        update_row("q:" + path, file_item(true, QStringLiteral("Вы"), name, {}, 0, "ждёт ответа", 4));
        // The size needs the file: read on the pool, filled in when it comes.
        if (ports_.size_text && ports_.background && ports_.post) {
          std::weak_ptr<CallController> weak = weak_from_this();
          ports_.background([weak, path, size = ports_.size_text, post = ports_.post] {
            std::string text = size(path);
            if (text.empty()) return;
            post([weak, path, text = std::move(text)] {
              if (auto self = weak.lock()) self->fill_size("q:" + path, text);
            });
          });
        }
      }
      ui_.with([&](CallUi& u) { u.deferred_files.insert(u.deferred_files.end(), paths.begin(), paths.end()); });
      return;
    }
    case PhaseKind::ViewerCall:
      if (auto call = viewer_call(p.key)) call->send_files(std::move(paths));
      return;
    case PhaseKind::HostCall:
      if (ports_.offer_host_files) ports_.offer_host_files(std::move(paths));
      return;
  }
}

void CallController::push_host_item(std::optional<std::string> id, bool mine, const std::string& name,
                                    const std::string& size, float progress, const std::string& status, int state) {
  if (phase().kind != PhaseKind::HostCall || !state_) return;
  std::string key;
  std::optional<int> at;
  const bool ok = ui_.with([&](CallUi& u) {
    key = id ? "h:" + *id : "h:r" + std::to_string(++u.item_seq);
    at = index_of(u.chat_ids, key);
  });
  if (!ok) return;
  CallChatItem row =
      file_item(mine, mine ? QStringLiteral("Вы") : state_->peer_name(), name, size, progress, status, state);
  if (at && *at < state_->call_messages().size()) {
    const CallChatItem& old = state_->call_messages().rows()[static_cast<std::size_t>(*at)];
    row.time = old.time;
    if (name.empty()) {
      row.text = old.text;
      row.file_badge = old.file_badge;
    }
    if (size.empty()) row.size_text = old.size_text;
    update_row(key, std::move(row));
    return;
  }
  append_row(std::move(row), key);
  note_new_chat_message(mine);
}

void CallController::fill_size(const std::string& id, const std::string& size) {
  std::optional<int> at;
  ui_.with([&](CallUi& u) { at = index_of(u.chat_ids, id); });
  if (!at || !state_ || *at >= state_->call_messages().size()) return;
  CallChatItem row = state_->call_messages().rows()[static_cast<std::size_t>(*at)];
  row.size_text = q(size);
  update_row(id, std::move(row));
}

void CallController::on_open_files_folder() {
  auto dir = ui_.with([](CallUi& u) { return u.received_files_dir; });
  std::string folder = dir && *dir ? **dir : std::string();
  if (folder.empty() && ports_.downloads_dir) folder = ports_.downloads_dir();
  if (!folder.empty() && ports_.open_folder) ports_.open_folder(folder);
}

void CallController::set_last_received_folder(const std::string& dir) {
  ui_.with([&](CallUi& u) { u.received_files_dir = dir; });
}

void CallController::on_fullscreen_toggled(bool full) {
  if (!state_) return;
  state_->set_full_screen(full);
  if (ports_.set_full_screen) ports_.set_full_screen(full);
}

void CallController::on_stage_input(const model::StageInput& input) {
  const auto session = ui_.with([](CallUi& u) { return u.call_session; });
  if (!session || !*session) return;
  if (auto call = viewer_call(**session)) call->stage_input(input);
}

void CallController::on_request_control() {
  const auto session = ui_.with([](CallUi& u) { return u.call_session; });
  if (!session || !*session) return;
  ZLOG_INFO(k_log, "прошу управление из главного окна");
  if (auto call = viewer_call(**session)) call->request_control();
}

void CallController::on_take_control() {
  const Phase p = phase();
  if (p.kind == PhaseKind::ViewerCall) {
    if (auto call = viewer_call(p.key)) call->take_control_back();
    return;
  }
  if (p.kind != PhaseKind::HostCall || !ports_.host_sessions) return;
  ZLOG_INFO(k_log, "управление забрано в звонке (главное окно)");
  for (const auto& h : ports_.host_sessions()) {
    if (in_host_call(h) && h.control_in_effect && ports_.take_control_back) ports_.take_control_back(h.id);
  }
}

void CallController::on_share_from_call() {
  const Phase p = phase();
  if (p.kind == PhaseKind::ViewerCall) {
    if (auto call = viewer_call(p.key)) call->show_screen(call->state().own_screen == model::OwnScreen::Off);
    return;
  }
  if (p.kind != PhaseKind::HostCall) return;
  const bool start = !state_ || !state_->sharing_screen();
  ZLOG_INFO(k_log, "демонстрация из звонка в главном окне", log::kv("start", start));
  if (ports_.host_share) ports_.host_share(start);
}

void CallController::on_change_share_source() {
  if (ports_.change_source) ports_.change_source();
}

void CallController::on_voice_setting() {
  if (!state_) return;
  VoiceChoice v;
  v.mic_gain = state_->mic_gain();
  v.volume = state_->volume();
  v.noise = state_->noise_suppression();
  v.agc = state_->mic_auto_gain();
  v.echo = state_->echo_cancel();
  // The call hears the change at once; the file is written once the slider rests.
  if (ports_.apply_voice) ports_.apply_voice(v);
  const auto serial = ui_.with([&](CallUi& u) {
    u.voice_unsaved = v;
    return ++u.voice_serial;
  });
  if (!serial) return;
  if (!ports_.after) {
    flush_voice();
    return;
  }
  std::weak_ptr<CallController> weak = weak_from_this();
  ports_.after(k_voice_write_delay, [weak, serial = *serial] {
    auto self = weak.lock();
    if (!self) return;
    const bool last = self->ui_.with([&](CallUi& u) { return u.voice_serial == serial; }).value_or(false);
    if (last) self->flush_voice();
  });
}

void CallController::flush_voice() {
  auto v = ui_.with([](CallUi& u) { return std::exchange(u.voice_unsaved, std::nullopt); });
  if (v && *v && ports_.store_voice) ports_.store_voice(**v);
}

void CallController::on_share_preview(std::optional<Thumbnail> picture) {
  ui_.with([](CallUi& u) { u.preview_pending = false; });
  if (!picture || !state_) return;
  const Thumbnail& t = *picture;
  if (t.width <= 0 || t.height <= 0 ||
      t.rgba.size() != static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4) {
    return;
  }
  if (state_->call_phase() != CallPhase::Sharing) return;
  QImage image(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888);
  state_->set_share_preview(image.copy());
  state_->set_preview_ready(true);
}

// ---- The pass ----

void CallController::refresh() {
  if (!state_) return;
  const auto windows = viewer_calls();
  const auto hosts = ports_.host_sessions ? ports_.host_sessions() : std::vector<HostView>{};
  std::vector<WindowRow> rows;
  for (const auto& w : windows) rows.push_back({w.id, w.in_call_view, w.under_way()});
  const bool host_call = std::any_of(hosts.begin(), hosts.end(), in_host_call);
  const auto outgoing = ui_.with([](CallUi& u) { return u.outgoing.has_value(); });
  if (!outgoing) return;  // busy: the next pass repairs the view
  const Phase wanted = wanted_phase(rows, *outgoing, host_call);
  const Phase old = phase();
  if (!(old == wanted)) {
    ZLOG_INFO(k_log, "звонок в главном окне", log::kv("old", phase_text(old)), log::kv("new", phase_text(wanted)));
    if (in_a_call(old.kind)) call_over(old, wanted, windows, hosts);
    change_phase(old, wanted, windows);
  }
  ui_.with([&](CallUi& u) {
    u.phase = wanted;
    if (wanted.kind != PhaseKind::Outgoing) u.outgoing.reset();
  });
  note_call(wanted, windows, hosts);
  if (ports_.calls) {
    ports_.calls->set_call_view_shows(wanted.kind == PhaseKind::ViewerCall ? std::optional(model::CallSide::Viewer)
                                      : wanted.kind == PhaseKind::HostCall ? std::optional(model::CallSide::Host)
                                                                           : std::nullopt);
  }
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
  track_share(wanted, windows, hosts);
  if (wanted.kind == PhaseKind::ViewerCall) deliver_deferred(wanted.key, windows);
  start_preview(wanted, windows, hosts);
  // Lines count as read once the open chat is in sight.
  const bool in_sight = !ports_.call_view_visible || ports_.call_view_visible();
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
    if (from == PhaseKind::Idle && to == PhaseKind::HostCall && ports_.show_call_page) ports_.show_call_page();
    return;
  }
  if (to == PhaseKind::Idle) {
    // The windows that were there only for the call that ended.
    for (const auto& w : windows) {
      if (w.in_call_view && !w.under_way() && ports_.session_list) ports_.session_list->close(w.id);
    }
    if (s.full_screen()) {
      s.set_full_screen(false);
      if (ports_.set_full_screen) ports_.set_full_screen(false);
    }
    const bool one_shot = ui_.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
    if (one_shot && ports_.set_screen_focus) ports_.set_screen_focus(false);
    ui_.with([](CallUi& u) {
      u.open_chat_pending = false;
      u.deferred_texts.clear();
      u.deferred_files.clear();
      u.waiting_since.reset();
      u.mic_choice.reset();
      u.connected_since.reset();
      u.echo_skip = 0;
    });
    s.set_peer_frame({});
    s.set_peer_frame_width(0);
    s.set_peer_frame_height(0);
    s.set_preview_ready(false);
    s.set_sharing_screen(false);
    s.set_session_flag(false);
  }
}

void CallController::note_ended_here() {
  ui_.with([](CallUi& u) { u.ended_here = true; });
}

void CallController::note_hang_up(int side, std::uint64_t id) {
  const Phase p = phase();
  const bool ours =
      (p.kind == PhaseKind::ViewerCall && side == static_cast<int>(model::CallSide::Viewer) && p.key == id) ||
      (p.kind == PhaseKind::HostCall && side == static_cast<int>(model::CallSide::Host));
  if (ours) note_ended_here();
}

void CallController::call_over(const Phase& old_phase, const Phase& wanted,
                               const std::vector<model::CallState>& windows, const std::vector<HostView>& hosts) {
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
  if (!last) return;
  // What was shown in the call ends with it: this computer's screen shown
  // back to the peer of a viewer call, and the windows over the screens the
  // peers of a host call showed here.
  if (old_phase.kind == PhaseKind::ViewerCall && last->own_shown && !last->peer.empty() && ports_.close_host_session) {
    for (const auto& h : hosts) {
      if (h.peer_key == last->peer && !in_host_call(h)) ports_.close_host_session(h.id);
    }
  }
  if (old_phase.kind == PhaseKind::HostCall && ports_.session_list) {
    for (const auto& w : windows) {
      if (w.in_call_view || w.under_way() || w.peer_key.empty()) continue;
      if (std::ranges::find(last->host_peers, w.peer_key) != last->host_peers.end()) ports_.session_list->close(w.id);
    }
  }
  if (wanted.kind != PhaseKind::Idle) return;
  // The people this computer brought in were in this call: without it they
  // would talk to nobody here, with microphones open on both ends.
  if (ports_.calls) ports_.calls->hang_up_all(model::CallSide::Leg);
  if (last->running && !last->ended_here) {
    ZLOG_INFO(k_log, "звонок завершён собеседником");
    if (ports_.call_ended_notice) ports_.call_ended_notice(k_peer_left);
  }
}

void CallController::note_call(const Phase& wanted, const std::vector<model::CallState>& windows,
                               const std::vector<HostView>& hosts) {
  ui_.with([&](CallUi& u) {
    u.call_peer_key.clear();
    u.own_screen_shown = false;
    u.host_call_peers.clear();
    u.call_running = false;
    if (wanted.kind == PhaseKind::ViewerCall) {
      if (const CallState* w = find_call(windows, wanted.key)) {
        u.call_peer_key = w->peer_key;
        u.own_screen_shown = w->own_screen == model::OwnScreen::Shown;
        u.call_running = w->phase == model::CallPhase::Running;
      }
    } else if (wanted.kind == PhaseKind::HostCall) {
      for (const auto& h : hosts) {
        if (!in_host_call(h)) continue;
        if (!h.peer_key.empty()) u.host_call_peers.push_back(h.peer_key);
        u.call_running = u.call_running || h.call_state == 2;
      }
    } else {
      u.ended_here = false;
    }
  });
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

void CallController::header(const Phase& wanted, const std::vector<model::CallState>& windows,
                            const std::vector<HostView>& hosts) {
  UiState& s = *state_;
  switch (wanted.kind) {
    case PhaseKind::Idle:
      return;
    case PhaseKind::Outgoing: {
      auto call = ui_.with([](CallUi& u) { return u.outgoing; });
      if (!call || !*call) return;
      const OutgoingCall& c = **call;
      const auto id = device_id_number(c.target);
      if (id) ui_.with([&](CallUi& u) { remember_call_id(u.recent_call_ids, *id); });
      // While it rings: whether the called computer is online, as the server last said.
      const PeerSeen seen = id && ports_.presence ? ports_.presence(*id) : PeerSeen{};
      s.set_peer_status_text(q(seen.text));
      s.set_peer_online(seen.online);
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
      const CallState* w = find_call(windows, wanted.key);
      if (!w) return;
      const std::string id = zavc::account::forms::ids_with_spaces(w->peer_name);
      std::string name(zavc::text::trim(w->peer_name));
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
    if (row.kind == 1 && row.state == 4) {
      row.state = 1;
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
                                 const std::vector<HostView>& hosts) {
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

  // This computer's screen shown to the call's peer.
  std::vector<ShareRow> mine;
  bool own = false;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = window(wanted.key);
    for (const auto& h : hosts) {
      if (w && !w->peer_key.empty() && h.peer_key == w->peer_key)
        mine.push_back({h.share_state, h.share_caption, h.monitor, {}});
    }
    own = w && w->own_screen == model::OwnScreen::Shown && !mine.empty();
  } else if (wanted.kind == PhaseKind::HostCall) {
    for (const auto& h : hosts) {
      if (in_host_call(h) && (h.capturing || h.call_session)) {
        mine.push_back({h.share_state, h.share_caption, h.monitor, {}});
        own = own || h.share_state == 0 || h.share_state == 2;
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
                                   [](const HostView& h) { return in_host_call(h) && h.control_in_effect; }));
  } else if (wanted.kind == PhaseKind::ViewerCall) {
    if (const CallState* w = window(wanted.key)) s.set_session_flag(w->control.peer_controls_mine);
  }

  const int code = share_code(wanted.kind == PhaseKind::Outgoing, live, own);
  int old = 0;
  ui_.with([&](CallUi& u) {
    u.call_session = screen;
    old = std::exchange(u.last_share_state, code);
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
    s.set_control_request_state(c.request);
    s.set_control_flag(c.host_has_mouse);
  }
  if (code != old) {
    if (code == 3) {
      pass_notice(s.peer_name().toStdString() + " показывает экран");
      if (ports_.screen_focus && ports_.set_screen_focus && !ports_.screen_focus()) {
        ports_.set_screen_focus(true);
        ui_.with([](CallUi& u) { u.one_shot = true; });
      }
    } else if (old == 3) {
      pass_notice("Показ экрана закончился");
      s.set_stage_flag(false);
      const bool mine_focus = ui_.with([](CallUi& u) { return std::exchange(u.one_shot, false); }).value_or(false);
      if (mine_focus && ports_.set_screen_focus) ports_.set_screen_focus(false);
    }
    if (code == 4) {
      pass_notice("Вы показываете свой экран");
      ui_.with([](CallUi& u) { u.preview_started.reset(); });
      if (s.chat_panel_open() && !s.full_screen()) {
        // The chat makes room for the preview and comes back when the showing ends.
        s.set_chat_panel_open(false);
        ui_.with([](CallUi& u) { u.open_chat_pending = true; });
      }
    } else if (old == 4) {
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
  s.set_call_phase(static_cast<CallPhase>(code));
}

void CallController::start_preview(const Phase& wanted, const std::vector<model::CallState>& windows,
                                   const std::vector<HostView>& hosts) {
  if (!ports_.grab_preview || !ports_.background || !ports_.post) return;
  const core::SteadyTime t = now();
  const bool may = ui_.with([&](CallUi& u) {
                        return !u.preview_pending && (!u.preview_started || t - *u.preview_started >= k_preview_every);
                      })
                       .value_or(false);
  if (!may) return;
  const HostView* source = nullptr;
  if (wanted.kind == PhaseKind::ViewerCall) {
    const CallState* w = find_call(windows, wanted.key);
    const std::string key = w ? w->peer_key : std::string();
    for (const auto& h : hosts) {
      if (!key.empty() && h.peer_key == key && h.share_state != 3) {
        source = &h;
        break;
      }
    }
  } else {
    for (const auto& h : hosts) {
      if (h.share_state != 3 && (h.call_session || (h.call_state == 2 && h.capturing))) {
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
  ports_.background(
      [weak, grab = ports_.grab_preview, post = ports_.post, window = source->share_window, monitor = source->monitor] {
        auto picture = grab(window, monitor);
        post([weak, picture = std::move(picture)]() mutable {
          if (auto self = weak.lock()) self->on_share_preview(std::move(picture));
        });
      });
}

std::vector<model::CallState> CallController::viewer_calls() const {
  std::vector<CallState> out;
  if (!ports_.calls) return out;
  for (auto& c : ports_.calls->states()) {
    if (c.side == model::CallSide::Viewer) out.push_back(std::move(c));
  }
  return out;
}

std::shared_ptr<model::Call> CallController::viewer_call(std::uint64_t key) const {
  return ports_.calls ? ports_.calls->find(model::CallSide::Viewer, key) : nullptr;
}

}  // namespace zavc::ui::calls
