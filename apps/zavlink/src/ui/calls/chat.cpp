#include "ui/calls/chat.hpp"

#include <filesystem>

#include "ui/calls/call_detail.hpp"
#include "ui/calls/call_ui.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

using namespace detail;
using model::CallState;

CallChatItem CallChat::line(const std::string& author, const std::string& text, bool mine, FileItemState state) const {
  CallChatItem row;
  row.author = q(author);
  row.text = q(text);
  row.time = q(core_.now_hhmm());
  row.kind = static_cast<int>(ChatItemKind::Text);
  row.state = static_cast<int>(state);
  row.outgoing = mine;
  return row;
}

CallChatItem CallChat::file_item(bool mine, const QString& author, const std::string& name, const std::string& size,
                                 float progress, const std::string& status, FileItemState state) const {
  CallChatItem row;
  row.author = author;
  row.text = q(file_row_name(name));
  row.file_badge = q(file_badge(file_row_name(name)));
  row.size_text = q(size);
  row.status_text = q(status);
  row.time = q(core_.now_hhmm());
  row.kind = static_cast<int>(ChatItemKind::File);
  row.progress = progress;
  row.state = static_cast<int>(state);
  row.outgoing = mine;
  return row;
}

CallChatItem CallChat::notice(const std::string& text) const {
  CallChatItem row;
  row.text = q(text);
  row.kind = static_cast<int>(ChatItemKind::System);
  row.state = static_cast<int>(FileItemState::Done);
  return row;
}

void CallChat::append_row(CallChatItem row, std::string id) {
  if (!core_.state) return;
  const bool file = row.kind == static_cast<int>(ChatItemKind::File);
  const bool stored = core_.ui.with([&](CallUi& u) {
    if (file) u.file_ids.push_back(id);
    u.chat_ids.push_back(std::move(id));
  });
  if (!stored) return;
  if (file) core_.state->call_files().append(row);
  core_.state->call_messages().append(std::move(row));
  trim_rows();
}

void CallChat::update_row(const std::string& id, CallChatItem row) {
  if (!core_.state) return;
  std::optional<int> chat_at, file_at;
  core_.ui.with([&](CallUi& u) {
    chat_at = index_of(u.chat_ids, id);
    file_at = index_of(u.file_ids, id);
  });
  if (!chat_at) {
    append_row(std::move(row), id);
    return;
  }
  UiState& s = *core_.state;
  if (file_at && *file_at < s.call_files().size()) s.call_files().set_row(*file_at, row);
  if (*chat_at < s.call_messages().size()) s.call_messages().set_row(*chat_at, std::move(row));
}

void CallChat::remove_row(const std::string& id) {
  if (!core_.state) return;
  std::optional<int> chat_at, file_at;
  core_.ui.with([&](CallUi& u) {
    chat_at = index_of(u.chat_ids, id);
    file_at = index_of(u.file_ids, id);
    if (chat_at) u.chat_ids.erase(u.chat_ids.begin() + *chat_at);
    if (file_at) u.file_ids.erase(u.file_ids.begin() + *file_at);
  });
  UiState& s = *core_.state;
  if (chat_at && *chat_at < s.call_messages().size()) s.call_messages().remove(*chat_at);
  if (file_at && *file_at < s.call_files().size()) s.call_files().remove(*file_at);
}

void CallChat::trim_rows() {
  // A long call would grow the chat without end: the oldest rows go, but not
  // the ones still waiting for the peer's answer.
  auto& model = core_.state->call_messages();
  while (model.size() > static_cast<int>(k_rows_max)) {
    int drop = -1;
    for (int i = 0; i < model.size(); ++i) {
      if (model.rows()[static_cast<std::size_t>(i)].state != static_cast<int>(FileItemState::Queued)) {
        drop = i;
        break;
      }
    }
    if (drop < 0) return;
    std::string id;
    core_.ui.with([&](CallUi& u) {
      if (static_cast<std::size_t>(drop) < u.chat_ids.size()) id = u.chat_ids[static_cast<std::size_t>(drop)];
    });
    if (!id.empty()) {
      remove_row(id);
    } else {
      const bool dropped = core_.ui.with([&](CallUi& u) {
        if (static_cast<std::size_t>(drop) < u.chat_ids.size()) u.chat_ids.erase(u.chat_ids.begin() + drop);
      });
      if (!dropped) return;
      model.remove(drop);
    }
  }
  auto& files = core_.state->call_files();
  while (files.size() > static_cast<int>(k_rows_max)) {
    const bool dropped = core_.ui.with([](CallUi& u) {
      if (!u.file_ids.empty()) u.file_ids.erase(u.file_ids.begin());
    });
    if (!dropped) return;
    files.remove(0);
  }
}

void CallChat::clear() {
  if (!core_.state) return;
  UiState& s = *core_.state;
  core_.ui.with([](CallUi& u) {
    u.chat_ids.clear();
    u.file_ids.clear();
    u.unread = 0;
  });
  s.call_messages().set_rows({});
  s.call_files().set_rows({});
  s.set_chat_panel_open(true);
  s.set_chat_tab(ui::ChatTab::Messages);
  s.set_unread_chat_count(0);
}

void CallChat::add_start_line(bool above) {
  if (!core_.state) return;
  const std::string started = start_line(core_.wall_s(), core_.utc_offset());
  if (!above) {
    append_row(notice(started), {});
    return;
  }
  if (core_.ui.with([](CallUi& u) { u.chat_ids.insert(u.chat_ids.begin(), std::string()); })) {
    core_.state->call_messages().insert(0, notice(started));
  }
}

void CallChat::pass_notice(const std::string& text) { append_row(notice(text), {}); }

void CallChat::mirror_session_chat_line(std::uint64_t window_key, bool mine, const std::string& text) {
  const Phase p = core_.phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !core_.state) return;
  // A queued line the pass sent comes back from the window: it is shown already.
  const bool echo = mine && core_.ui
                                .with([](CallUi& u) {
                                  if (u.echo_skip == 0) return false;
                                  --u.echo_skip;
                                  return true;
                                })
                                .value_or(false);
  if (echo) return;
  append_row(line(mine ? "Вы" : core_.state->peer_name().toStdString(), text, mine, FileItemState::Done), {});
  note_new_chat_message(mine);
}

void CallChat::push_file_item(std::uint64_t window_key, const std::string& transfer_id, bool mine,
                              const std::string& name, const std::string& status, float progress, FileItemState state) {
  const Phase p = core_.phase();
  if (p.kind != PhaseKind::ViewerCall || p.key != window_key || !core_.state) return;
  const std::string id = "v" + std::to_string(window_key) + ":" + transfer_id;
  CallChatItem row =
      file_item(mine, mine ? QStringLiteral("Вы") : core_.state->peer_name(), name, {}, progress, status, state);
  std::optional<int> at;
  const bool ok = core_.ui.with([&](CallUi& u) {
    at = index_of(u.chat_ids, id);
    if (!mine && state == FileItemState::Done && core_.ports.services)
      u.received_files_dir = core_.ports.services->downloads_dir();
  });
  if (!ok) return;
  auto& messages = core_.state->call_messages();
  if (at && *at < messages.size()) {
    const CallChatItem& old = messages.rows()[static_cast<std::size_t>(*at)];
    row.time = old.time;
    // The window reports its rows again and again: an unchanged one redraws nothing.
    if (old == row) return;
    update_row(id, std::move(row));
    return;
  }
  append_row(std::move(row), id);
  note_new_chat_message(mine);
}

void CallChat::host_chat_received(const std::string& author, const std::string& text) {
  if (!core_.state || core_.phase().kind == PhaseKind::Idle) return;
  append_row(line(author, text, false, FileItemState::Done), {});
  note_new_chat_message(false);
}

void CallChat::push_host_item(std::optional<std::string> id, bool mine, const std::string& name,
                              const std::string& size, float progress, const std::string& status, FileItemState state) {
  if (core_.phase().kind != PhaseKind::HostCall || !core_.state) return;
  std::string key;
  std::optional<int> at;
  const bool ok = core_.ui.with([&](CallUi& u) {
    key = id ? "h:" + *id : "h:r" + std::to_string(++u.item_seq);
    at = index_of(u.chat_ids, key);
  });
  if (!ok) return;
  CallChatItem row =
      file_item(mine, mine ? QStringLiteral("Вы") : core_.state->peer_name(), name, size, progress, status, state);
  auto& messages = core_.state->call_messages();
  if (at && *at < messages.size()) {
    const CallChatItem& old = messages.rows()[static_cast<std::size_t>(*at)];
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

void CallChat::note_new_chat_message(bool mine) {
  if (!core_.state) return;
  const bool in_sight = core_.call_view_visible();
  const bool unread = !mine && (!core_.state->chat_panel_open() || !in_sight);
  const std::uint32_t count = core_.ui
                                  .with([&](CallUi& u) {
                                    if (unread) ++u.unread;
                                    return u.unread;
                                  })
                                  .value_or(0);
  core_.state->set_unread_chat_count(static_cast<int>(count));
  const bool away = core_.ports.window && !core_.ports.window->in_sight();
  if (unread && count == 1 && away && core_.ports.services) {
    core_.ports.services->notify("Новое сообщение в звонке", "Откройте звонок значком у часов.");
  }
}

void CallChat::mark_read() {
  core_.ui.with([](CallUi& u) { u.unread = 0; });
  if (core_.state) core_.state->set_unread_chat_count(0);
}

void CallChat::on_send_chat(const QString& typed) {
  const std::string text(zavc::text::trim(typed.toStdString()));
  if (text.empty() || !core_.state) return;
  core_.state->set_chat_draft({});
  const auto shown = owner_.shown_calls();
  if (shown.empty()) return;
  switch (shown.front()->send_chat(text)) {
    case model::Handed::Shown:
      // The window shows the line it sent, and hands it back here.
      return;
    case model::Handed::Sent:
      append_row(line("Вы", text, true, FileItemState::Done), {});
      return;
    case model::Handed::Queued:
      if (core_.ui.with([&](CallUi& u) { u.deferred_texts.push_back(text); }))
        append_row(line("Вы", text, true, FileItemState::Queued), {});
      return;
    case model::Handed::Refused:
      append_row(notice("Сообщение не отправлено: у собеседника нет чата"), {});
      return;
  }
}

void CallChat::on_chat_panel_toggled(bool shown) {
  // The user's own choice: the end of this side's showing no longer
  // brings back a chat the pass hid for it.
  core_.ui.with([](CallUi& u) { u.open_chat_pending = false; });
  if (shown) mark_read();
}

void CallChat::on_attach_files() {
  if (!core_.ports.services) return;
  auto picked = core_.ports.services->pick_files();
  if (picked) send_call_files(std::move(*picked));
}

void CallChat::send_call_files(std::vector<std::string> paths) {
  if (paths.empty() || !core_.state) return;
  const auto shown = owner_.shown_calls();
  if (shown.empty()) return;
  if (shown.front()->send_files(paths) != model::Handed::Queued) return;
  for (const auto& path : paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    update_row("q:" + path, file_item(true, QStringLiteral("Вы"), name, {}, 0, "ждёт ответа", FileItemState::Queued));
    // The size needs the file: read on the pool, filled in when it comes.
    if (core_.ports.services) {
      auto fill =
          owner_.weakly([path](CallController& c, const std::string& text) { c.chat().fill_size("q:" + path, text); });
      core_.background([fill, path, post = core_.poster()] {
        std::string text = file_size_text(path);
        if (text.empty()) return;
        post([fill, text = std::move(text)] { fill(text); });
      });
    }
  }
  core_.ui.with([&](CallUi& u) { u.deferred_files.insert(u.deferred_files.end(), paths.begin(), paths.end()); });
}

void CallChat::fill_size(const std::string& id, const std::string& size) {
  std::optional<int> at;
  core_.ui.with([&](CallUi& u) { at = index_of(u.chat_ids, id); });
  if (!at || !core_.state || *at >= core_.state->call_messages().size()) return;
  CallChatItem row = core_.state->call_messages().rows()[static_cast<std::size_t>(*at)];
  row.size_text = q(size);
  update_row(id, std::move(row));
}

void CallChat::on_open_files_folder() {
  auto dir = core_.ui.with([](CallUi& u) { return u.received_files_dir; });
  std::string folder = dir && *dir ? **dir : std::string();
  if (!core_.ports.services) return;
  if (folder.empty()) folder = core_.ports.services->downloads_dir();
  if (!folder.empty()) core_.ports.services->open_folder(folder);
}

void CallChat::set_last_received_folder(const std::string& dir) {
  core_.ui.with([&](CallUi& u) { u.received_files_dir = dir; });
}

void CallChat::deliver_deferred(std::uint64_t key, const std::vector<model::CallState>& windows) {
  std::vector<std::string> texts;
  std::optional<bool> mic;
  core_.ui.with([&](CallUi& u) {
    texts = std::exchange(u.deferred_texts, {});
    mic = std::exchange(u.mic_choice, std::nullopt);
  });
  auto call = core_.viewer_call(key);
  if (mic) {
    if (call) call->set_mic(*mic);
    core_.state->set_mic_on(*mic);
  }
  if (texts.empty()) {
    deliver_files(key, windows);
    return;
  }
  ZLOG_INFO(k_log, "отложенные сообщения — собеседнику", log::kv("n", texts.size()));
  auto& model = core_.state->call_messages();
  for (int i = 0; i < model.size(); ++i) {
    CallChatItem row = model.rows()[static_cast<std::size_t>(i)];
    if (row.kind == static_cast<int>(ChatItemKind::Text) && row.state == static_cast<int>(FileItemState::Queued)) {
      row.state = static_cast<int>(FileItemState::Done);
      model.set_row(i, std::move(row));
    }
  }
  for (auto& t : texts) {
    core_.ui.with([](CallUi& u) { ++u.echo_skip; });
    if (call) call->send_chat(t);
  }
  deliver_files(key, windows);
}

void CallChat::deliver_files(std::uint64_t key, const std::vector<model::CallState>& windows) {
  const CallState* w = find_call(windows, key);
  const bool takes_files = w && w->files == model::Files::Available;
  const core::SteadyTime t = core_.now();
  std::vector<std::string> files;
  const bool due = core_.ui
                       .with([&](CallUi& u) {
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
    if (auto call = core_.viewer_call(key)) call->send_files(std::move(files));
  } else {
    ZLOG_WARN(k_log, "отложенные файлы не отправлены: собеседник не принимает файлы");
    pass_notice("Файлы не отправлены: у собеседника старая версия — передача в звонке недоступна");
  }
}

}  // namespace zavc::ui::calls_ui
