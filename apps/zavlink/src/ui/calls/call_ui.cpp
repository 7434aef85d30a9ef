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
#include "zavc/files/disk.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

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

BookPairs book_of(const model::AddressBook& book) {
  std::vector<BookEntry> entries;
  for (const auto& item : book.items()) entries.push_back({item.target, item.name});
  return book_pairs(entries);
}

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

std::string file_size_text(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::string();
  const auto bytes = std::filesystem::file_size(path, ec);
  return ec ? std::string() : files::size_text(bytes);
}

using namespace detail;
using model::CallState;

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
    QObject::connect(calls, &model::CallRegistry::changed, state_, on([](CallController& c) { c.follow_legs(); }));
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

core::SteadyTime CallController::now() const {
  return (ports_.services ? ports_.services->clock() : core::system_clock()).now();
}

bool CallController::background(std::function<void()> job) {
  return ports_.services && ports_.services->background(std::move(job));
}

std::function<bool(std::function<void()>)> CallController::poster() const {
  return [services = ports_.services](std::function<void()> fn) { return services && services->post(std::move(fn)); };
}

void CallController::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (ports_.services) ports_.services->after(delay, std::move(fn));
}

std::int64_t CallController::wall_s() const {
  const auto w = (ports_.services ? ports_.services->clock() : core::system_clock()).wall();
  return std::chrono::duration_cast<std::chrono::seconds>(w.time_since_epoch()).count();
}

std::int64_t CallController::utc_offset() const {
  if (ports_.services) return ports_.services->utc_offset();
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

CallChatItem CallController::line(const std::string& author, const std::string& text, bool mine,
                                  FileItemState state) const {
  CallChatItem row;
  row.author = q(author);
  row.text = q(text);
  row.time = q(now_hhmm());
  row.kind = static_cast<int>(ChatItemKind::Text);
  row.state = static_cast<int>(state);
  row.outgoing = mine;
  return row;
}

CallChatItem CallController::file_item(bool mine, const QString& author, const std::string& name,
                                       const std::string& size, float progress, const std::string& status,
                                       FileItemState state) const {
  CallChatItem row;
  row.author = author;
  row.text = q(file_row_name(name));
  row.file_badge = q(file_badge(file_row_name(name)));
  row.size_text = q(size);
  row.status_text = q(status);
  row.time = q(now_hhmm());
  row.kind = static_cast<int>(ChatItemKind::File);
  row.progress = progress;
  row.state = static_cast<int>(state);
  row.outgoing = mine;
  return row;
}

CallChatItem CallController::notice(const std::string& text) const {
  CallChatItem row;
  row.text = q(text);
  row.kind = static_cast<int>(ChatItemKind::System);
  row.state = static_cast<int>(FileItemState::Done);
  return row;
}

void CallController::append_row(CallChatItem row, std::string id) {
  if (!state_) return;
  const bool file = row.kind == static_cast<int>(ChatItemKind::File);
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
      if (model.rows()[static_cast<std::size_t>(i)].state != static_cast<int>(FileItemState::Queued)) {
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
  const core::SteadyTime started = now();
  std::shared_ptr<OutgoingCall> call;
  std::shared_ptr<OutgoingCall> replaced;
  ui_.with([&](CallUi& u) {
    replaced = std::move(u.outgoing);
    call = std::make_shared<OutgoingCall>(++u.outgoing_serial,
                                          zavc::account::forms::ids_with_spaces(zavc::text::trim(typed)), started,
                                          ports_.requests.connect_card);
    u.outgoing = call;
  });
  if (ports_.calls) {
    if (replaced) ports_.calls->remove(model::CallSide::Outgoing, replaced->state().id);
    if (call) ports_.calls->add(call);
  }
  if (ports_.window) ports_.window->show_call_page();
  refresh();
  // The book's name replaces the typed ID once it has been read off the UI thread.
  if (!ports_.book || !ports_.services) return;
  std::weak_ptr<CallController> weak = weak_from_this();
  const std::string target = typed;
  background([weak, book = ports_.book, post = poster(), started, target] {
    auto name = book_name(target, book_of(*book));
    if (!name) return;
    post([weak, started, name = std::move(*name)] {
      auto self = weak.lock();
      if (!self) return;
      const bool renamed = self->ui_
                               .with([&](CallUi& u) {
                                 if (!u.outgoing || u.outgoing->started() != started) return false;
                                 u.outgoing->rename(name);
                                 return true;
                               })
                               .value_or(false);
      if (renamed) self->refresh();
    });
  });
}

void CallController::reopen_call_view() {
  if (!ports_.window) return;
  ports_.window->show_call_page();
  ports_.window->raise();
}

void CallController::forget_outgoing_call() {
  bool queued = false;
  std::shared_ptr<OutgoingCall> gone;
  ui_.with([&](CallUi& u) {
    gone = std::move(u.outgoing);
    queued = !u.deferred_texts.empty() || !u.deferred_files.empty() || u.mic_choice.has_value();
  });
  if (gone && ports_.calls) ports_.calls->remove(model::CallSide::Outgoing, gone->state().id);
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
  if (!status_expires(text) || !ports_.services || serial == 0) return;
  std::weak_ptr<CallController> weak = weak_from_this();
  after(k_status_time, [weak, serial] {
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
  append_row(line(mine ? "Вы" : state_->peer_name().toStdString(), text, mine, FileItemState::Done), {});
  note_new_chat_message(mine);
}

void CallController::push_file_item(std::uint64_t window_key, const std::string& transfer_id, bool mine,
                                    const std::string& name, const std::string& status, float progress,
                                    FileItemState state) {
  const Phase p = phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !state_) return;
  const std::string id = "v" + std::to_string(window_key) + ":" + transfer_id;
  CallChatItem row =
      file_item(mine, mine ? QStringLiteral("Вы") : state_->peer_name(), name, {}, progress, status, state);
  std::optional<int> at;
  const bool ok = ui_.with([&](CallUi& u) {
    at = index_of(u.chat_ids, id);
    if (!mine && state == FileItemState::Done && ports_.services)
      u.received_files_dir = ports_.services->downloads_dir();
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
  append_row(line(author, text, false, FileItemState::Done), {});
  note_new_chat_message(false);
}

void CallController::note_new_chat_message(bool mine) {
  if (!state_) return;
  const bool in_sight = call_view_visible();
  const bool unread = !mine && (!state_->chat_panel_open() || !in_sight);
  const std::uint32_t count = ui_.with([&](CallUi& u) {
                                   if (unread) ++u.unread;
                                   return u.unread;
                                 })
                                  .value_or(0);
  state_->set_unread_chat_count(static_cast<int>(count));
  const bool away = ports_.window && !ports_.window->in_sight();
  if (unread && count == 1 && away && ports_.services) {
    ports_.services->notify("Новое сообщение в звонке", "Откройте звонок значком у часов.");
  }
}

void CallController::on_send_chat(const QString& typed) {
  const std::string text(zavc::text::trim(typed.toStdString()));
  if (text.empty() || !state_) return;
  state_->set_chat_draft({});
  const auto shown = shown_calls();
  if (shown.empty()) return;
  switch (shown.front()->send_chat(text)) {
    case model::Handed::Shown:
      // The window shows the line it sent, and hands it back here.
      return;
    case model::Handed::Sent:
      append_row(line("Вы", text, true, FileItemState::Done), {});
      return;
    case model::Handed::Queued:
      if (ui_.with([&](CallUi& u) { u.deferred_texts.push_back(text); }))
        append_row(line("Вы", text, true, FileItemState::Queued), {});
      return;
    case model::Handed::Refused:
      append_row(notice("Сообщение не отправлено: у собеседника нет чата"), {});
      return;
  }
}

void CallController::on_chat_panel_toggled(bool shown) {
  if (!shown) return;
  ui_.with([](CallUi& u) { u.unread = 0; });
  if (state_) state_->set_unread_chat_count(0);
}

// ---- Hang-up and microphone ----

void CallController::on_hang_up() {
  const auto shown = shown_calls();
  if (!shown.empty()) {
    const model::CallState first = shown.front()->state();
    ZLOG_INFO(k_log, ended_here_text(first.side));
    const bool placing = first.side == model::CallSide::Outgoing;
    if (!placing) ui_.with([](CallUi& u) { u.ended_here = true; });
    for (const auto& call : shown) {
      const model::CallState s = call->state();
      if (ports_.calls) ports_.calls->hang_up(s.side, s.id);
    }
    // A call being placed ends here: its session never comes.
    if (placing) {
      forget_outgoing_call();
      return;
    }
  }
  refresh();
}

void CallController::on_mic_switched(bool on) {
  if (phase().kind == PhaseKind::AddedCall) {
    // The added people's calls run on the viewer hub, whose switch is theirs.
    if (ports_.sound) ports_.sound->set_mic(true, on);
    if (state_) state_->set_mic_on(on);
    return;
  }
  const auto shown = shown_calls();
  if (shown.empty()) return;
  // One switch for the call: the host's microphone is one for all its calls.
  shown.front()->set_mic(on);
  if (state_) state_->set_mic_on(on);
}

// ---- The call view's other actions ----

void CallController::on_invite_list_requested() {
  if (state_) state_->set_invite_status({});
  if (!ports_.book || !ports_.services) return;
  // Read on the pool, shown when it arrives.
  QPointer<UiState> state = state_;
  background([book = ports_.book, sound = ports_.sound, post = poster(), state] {
    auto list = invite_rows(*book, sound.get());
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
  const auto& caller = ports_.requests.participants;
  if (!caller || !ports_.calls) {
    state_->set_invite_status(QStringLiteral("Добавить участника сейчас нельзя"));
    return;
  }
  ZLOG_INFO(k_log, "зову в звонок", log::kv("target", target));
  std::weak_ptr<CallController> weak = weak_from_this();
  state_->set_invite_status(q(caller->call(target, [weak](std::string text) {
    if (auto self = weak.lock()) self->show_status(text);
  })));
}

void CallController::on_attach_files() {
  if (!ports_.services) return;
  auto picked = ports_.services->pick_files();
  if (picked) send_call_files(std::move(*picked));
}

void CallController::send_call_files(std::vector<std::string> paths) {
  if (paths.empty() || !state_) return;
  const auto shown = shown_calls();
  if (shown.empty()) return;
  if (shown.front()->send_files(paths) != model::Handed::Queued) return;
  for (const auto& path : paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    update_row("q:" + path, file_item(true, QStringLiteral("Вы"), name, {}, 0, "ждёт ответа", FileItemState::Queued));
    // The size needs the file: read on the pool, filled in when it comes.
    if (ports_.services) {
      std::weak_ptr<CallController> weak = weak_from_this();
      background([weak, path, post = poster()] {
        std::string text = file_size_text(path);
        if (text.empty()) return;
        post([weak, path, text = std::move(text)] {
          if (auto self = weak.lock()) self->fill_size("q:" + path, text);
        });
      });
    }
  }
  ui_.with([&](CallUi& u) { u.deferred_files.insert(u.deferred_files.end(), paths.begin(), paths.end()); });
}

void CallController::push_host_item(std::optional<std::string> id, bool mine, const std::string& name,
                                    const std::string& size, float progress, const std::string& status,
                                    FileItemState state) {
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
  if (!ports_.services) return;
  if (folder.empty()) folder = ports_.services->downloads_dir();
  if (!folder.empty()) ports_.services->open_folder(folder);
}

void CallController::set_last_received_folder(const std::string& dir) {
  ui_.with([&](CallUi& u) { u.received_files_dir = dir; });
}

void CallController::on_fullscreen_toggled(bool full) {
  if (!state_) return;
  state_->set_full_screen(full);
  if (ports_.window) ports_.window->set_full_screen(full);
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
  const auto shown = shown_calls();
  if (!shown.empty()) shown.front()->take_control_back();
}

void CallController::on_share_from_call() {
  const auto shown = shown_calls();
  if (shown.empty()) return;
  const auto& call = shown.front();
  call->show_screen(!call->state().own_screen_shown());
}

void CallController::on_change_share_source() {
  // The picker in its switch mode, for the sessions that show this screen;
  // it logs when nothing is shown.
  if (ports_.requests.picker) ports_.requests.picker->open(std::nullopt, true);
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
  if (ports_.sound) ports_.sound->apply_voice(v);
  const auto serial = ui_.with([&](CallUi& u) {
    u.voice_unsaved = v;
    return ++u.voice_serial;
  });
  if (!serial) return;
  if (!ports_.services) {
    flush_voice();
    return;
  }
  std::weak_ptr<CallController> weak = weak_from_this();
  after(k_voice_write_delay, [weak, serial = *serial] {
    auto self = weak.lock();
    if (!self) return;
    const bool last = self->ui_.with([&](CallUi& u) { return u.voice_serial == serial; }).value_or(false);
    if (last) self->flush_voice();
  });
}

void CallController::flush_voice() {
  auto v = ui_.with([](CallUi& u) { return std::exchange(u.voice_unsaved, std::nullopt); });
  if (!v || !*v || !ports_.settings) return;
  ports_.settings->change(
      [v = **v](settings::Settings& s) {
        s.voice.mic_gain = v.mic_gain;
        s.voice.volume = v.volume;
        s.voice.noise = v.noise;
        s.voice.agc = v.agc;
        s.voice.echo = v.echo;
      },
      "настройки голоса не сохранены");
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

}  // namespace zavc::ui::calls_ui
