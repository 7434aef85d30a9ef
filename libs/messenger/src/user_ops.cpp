// The user's actions on the messenger: each checks its input, changes the
// store, queues what other devices must learn, marks the store for its
// writer and starts a pass. None writes a file on the caller's thread.
#include <algorithm>
#include <map>

#include "zavc/core/text.hpp"
#include "internal.hpp"

namespace zavc::messenger::engine {

namespace {

// Applies user actions to the shared store in short lock scopes, and queues payloads and calls
// finish only after the lock is released. New texts and voice notes are just appended to their
// chat, where a sync pass picks up pending ones; edits, read receipts and group changes travel as
// service payloads instead. A voice note takes a longer path: it is held back through
// voice_writing until note_written settles the outcome of its file. Actions that return a Result
// give the refusal as text for the user, while the others quietly return when there is no own ID.
constexpr std::size_t k_max_text_chars = 2000;
constexpr std::uint64_t k_edit_window_ms = 120000;
constexpr std::uint32_t k_max_voice_ms = 180000;
// Counts the user too, so at most 19 others can be invited.
constexpr std::size_t k_max_group = 20;
constexpr std::size_t k_title_chars = 48;

Error refuse(std::string text) { return Error(std::move(text)); }

// Call it once the change is in the store and its payloads are queued, so that the pass it starts
// finds them. Pass false when there is nothing to send.
void finish(const EnginePtr& e, bool start_pass = true) {
  save_store(*e);
  if (e->cfg.on_change) e->cfg.on_change();
  if (start_pass) kick(e);
}

// The caller fills in the text or voice. The message is born with read_sent set, as no receipt is
// ever due for one's own line.
Msg own_message(MessengerEngine& e, std::string id, std::uint32_t own) {
  Msg m;
  m.id = std::move(id);
  m.from = own;
  m.at_ms = now_ms(e);
  m.read_sent = true;
  return m;
}

// The checks before writing into a chat; the store lock is held.
std::optional<Error> check_chat(const Store& s, std::string_view chat_id) {
  const Chat* c = store::find_chat(s.chats, chat_id);
  if (c == nullptr) return refuse("чат не найден");
  if (c->left) return refuse("вы больше не в этой группе");
  // Only a direct chat is closed by a block, judged by its first member. A group stays writable
  // even if it has a blocked member.
  if (!chat_id.starts_with("g:") && !c->members.empty() &&
      std::find(s.blocked.begin(), s.blocked.end(), c->members.front()) != s.blocked.end())
    return refuse("собеседник заблокирован");
  return std::nullopt;
}

// Expects text already trimmed, so a message of spaces alone is refused as empty. The limit counts
// characters, not bytes: 2000 Cyrillic letters pass although they take 4000 bytes in UTF-8.
std::optional<Error> check_text(std::string_view trimmed, const char* empty_text) {
  if (trimmed.empty()) return refuse(empty_text);
  if (zavc::text::count_chars(trimmed) > k_max_text_chars)
    return refuse("сообщение — не длиннее " + std::to_string(k_max_text_chars) + " символов");
  return std::nullopt;
}

Error no_id() { return refuse("ещё нет ID — нет связи с сервером"); }

}  // namespace

// Steps by whole characters, so a multi-byte one is never cut in half: 3 characters of "Группа"
// give "Гру", 6 bytes. A shorter string comes back whole.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    zavc::text::decode_one(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

// A local line with no sender set. The system flag and the Sent state keep it out of
// pending_messages, and read_sent keeps it out of receipts.
Msg system_message(MessengerEngine& e, std::string id, std::string text) {
  Msg m;
  m.id = std::move(id);
  m.at_ms = now_ms(e);
  m.text = std::move(text);
  m.system = true;
  m.state = MsgState::Sent;
  m.read_sent = true;
  return m;
}

// Takes the store lock itself; update_group calls it after its own lock scopes have closed.
void add_notice(MessengerEngine& e, std::string_view chat_id, std::string text) {
  Msg m = system_message(e, hex(new_id(e.clock())), std::move(text));
  auto held = e.lock();
  store::append_message(held->store.chats, chat_id, std::move(m), true);
}

Result<void> send_text(const EnginePtr& e, std::string_view chat_id, std::string_view text) {
  const std::string_view trimmed = zavc::text::trim(text);
  if (auto err = check_text(trimmed, "пустое сообщение")) return std::unexpected(*err);
  auto own = e->cfg.net->my_id();
  if (!own) return std::unexpected(no_id());
  Msg m = own_message(*e, hex(new_id(e->clock())), *own);
  m.text = std::string(trimmed);
  {
    auto held = e->lock();
    // Checked under the same lock as the append, so the chat cannot be left or blocked between the
    // two.
    if (auto err = check_chat(held->store, chat_id)) return std::unexpected(*err);
    store::append_own(held->store.chats, chat_id, std::move(m));
  }
  finish(e);
  return {};
}

namespace {

// After an own note's file is written (or not): the message may go out, or
// shows why it cannot; a note whose message is gone meanwhile leaves no file.
void note_written(const EnginePtr& e, const std::string& chat_id, const std::string& msg_id, const std::string& file,
                  const Result<void>& written) {
  bool kept = false;
  {
    auto held = e->lock();
    // Lifts the hold that send_phase respects. It is done for a failed write as well, or the name
    // would stay in the set for good.
    held->voice_writing.erase(file);
    if (const Chat* c = store::find_chat(held->store.chats, chat_id))
      kept = std::any_of(c->messages.begin(), c->messages.end(), [&](const Msg& m) { return m.id == msg_id; });
  }
  if (!written) {
    fail_message(*e, chat_id, msg_id, written.error().text());
  } else if (!kept) {
    std::error_code ec;
    // A failed removal is ignored through ec, as the message is already gone and there is nothing
    // left to show the user.
    if (auto path = voice_file_path(*e, file)) std::filesystem::remove(*path, ec);
  } else {
    note_stored(*e, file);
  }
  finish(e);
}

// Everything is taken by value because the coroutine may run after send_voice has returned, when
// the caller's string views may no longer be valid.
core::Task<void> write_own_note(EnginePtr e, std::string chat_id, std::string msg_id, std::string file,
                                std::string bytes) {
  auto job = [e, file, bytes = std::move(bytes)] { return write_voice_file(*e, file, bytes); };
  const Result<void> written = co_await core::spawn_blocking(job);
  note_written(e, chat_id, msg_id, file, written);
}

}  // namespace

Result<void> send_voice(const EnginePtr& e, std::string_view chat_id, std::string_view note, std::uint32_t duration_ms,
                        std::vector<std::uint8_t> waveform) {
  if (note.empty()) return std::unexpected(refuse("слишком короткое"));
  // Exactly 180000 ms still passes.
  if (duration_ms > k_max_voice_ms) return std::unexpected(refuse("не длиннее 3 минут"));
  auto own = e->cfg.net->my_id();
  if (!own) return std::unexpected(no_id());
  // One id serves as both the message id and the file name, so the file can be matched to its
  // message.
  const std::string stem = hex(new_id(e->clock()));
  const std::string file = stem + ".opus";
  Msg m = own_message(*e, stem, *own);
  m.text = voice_label(duration_ms);
  m.voice = Voice{file, duration_ms, std::move(waveform)};
  {
    auto held = e->lock();
    if (auto err = check_chat(held->store, chat_id)) return std::unexpected(*err);
    store::append_own(held->store.chats, chat_id, std::move(m));
    // Must happen in the same lock scope as the append. Otherwise a pass could see the pending
    // message and try to send it before its file exists.
    held->voice_writing.insert(file);
  }
  // The message shows at once; its file is written on the pool, and no pass
  // sends it before that.
  const std::string chat(chat_id);
  // Without a runtime there is nothing to spawn on, so the file is written and settled before
  // returning.
  if (!e->cfg.runtime) {
    note_written(e, chat, stem, file, write_voice_file(*e, file, note));
  } else if (!e->tasks().spawn(e->cfg.runtime, write_own_note(e, chat, stem, file, std::string(note)))) {
    // A refused spawn takes the same path as a failed write, so the message shows the error and
    // does not stay on hold forever. The call itself still returns success.
    note_written(e, chat, stem, file, fail(Error("голосовое не сохранилось: сообщения остановлены")));
  } else {
    // Only the screen is refreshed now; saving and the pass come from finish once the file is
    // settled.
    if (e->cfg.on_change) e->cfg.on_change();
  }
  return {};
}

Result<void> edit_message(const EnginePtr& e, std::string_view chat_id, std::string_view msg_id,
                          std::string_view text) {
  const std::string_view trimmed = zavc::text::trim(text);
  if (auto err = check_text(trimmed, "пустое сообщение — его можно удалить")) return std::unexpected(*err);
  auto own = e->cfg.net->my_id();
  if (!own) return std::unexpected(no_id());
  const std::uint64_t now = now_ms(*e);
  std::vector<std::uint32_t> sent_to;
  {
    auto held = e->lock();
    Chat* c = store::find_chat(held->store.chats, chat_id);
    if (c == nullptr) return std::unexpected(refuse("чат не найден"));
    auto it = std::find_if(c->messages.begin(), c->messages.end(), [&](const Msg& m) { return m.id == msg_id; });
    if (it == c->messages.end()) return std::unexpected(refuse("сообщение не найдено"));
    if (it->from != *own || it->system || it->voice) return std::unexpected(refuse("изменить можно только свой текст"));
    // An original time ahead of our clock counts as zero age. The window includes its end: at
    // 120000 ms an edit passes, at 120001 it is refused.
    const std::uint64_t age = now > it->at_ms ? now - it->at_ms : 0;
    if (age > k_edit_window_ms) return std::unexpected(refuse("изменить можно в течение 2 минут после отправки"));
    // Unchanged text succeeds without setting the edited mark or sending anything.
    if (it->text == trimmed) return {};
    it->text = std::string(trimmed);
    it->edited = true;
    // Copied under the lock for use after it. The edit goes only to these recipients; if the list
    // is empty, nothing is queued.
    sent_to = it->sent_to;
  }
  proto::MailPlain plain;
  auto* edit = plain.mutable_chat_edit();
  // The store keeps message ids as hex, while the payload carries the raw bytes.
  edit->set_msg_id(unhex(msg_id).value_or(""));
  edit->set_text(std::string(trimmed));
  plain.set_sent_at_ms(now);
  plain.set_group_id(group_id_of(chat_id).value_or(""));
  for (auto to : sent_to) queue_ctrl(*e, to, plain);
  finish(e);
  return {};
}

void mark_read(const EnginePtr& e, std::optional<std::string> chat_id) {
  {
    auto held = e->lock();
    // Recorded even without an own ID. An empty value means no chat is on screen, and then nothing
    // else is done.
    held->open_chat = chat_id;
  }
  if (!chat_id) return;
  auto own = e->cfg.net->my_id();
  if (!own) return;
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> receipts;
  {
    auto held = e->lock();
    Chat* c = store::find_chat(held->store.chats, *chat_id);
    if (c != nullptr) {
      c->unread = 0;
      // Opening a chat that is still a request clears its counter but tells the sender nothing.
      // Its messages keep read_sent unset, so their receipts can go out after the request is
      // accepted.
      if (!c->request) {
        for (auto& m : c->messages) {
          if (m.system || m.from == *own || m.read_sent) continue;
          // Set under the lock as the id is collected, so a repeated call does not queue the same
          // receipt again.
          m.read_sent = true;
          // Gathers ids by sender, as each one is told only about their own messages. Messages
          // from 7, 9 and 7 make two receipts: two ids for 7 and one for 9.
          auto it = std::find_if(receipts.begin(), receipts.end(), [&](const auto& r) { return r.first == m.from; });
          if (it == receipts.end()) {
            receipts.push_back({m.from, {}});
            it = receipts.end() - 1;
          }
          it->second.push_back(m.id);
        }
      }
    }
  }
  // No payload was queued, so no pass is needed.
  if (receipts.empty()) {
    if (e->cfg.on_change) e->cfg.on_change();
    return;
  }
  const std::string gid = group_id_of(*chat_id).value_or("");
  for (const auto& [sender, ids] : receipts) {
    proto::MailPlain plain;
    plain.set_group_id(gid);
    auto* r = plain.mutable_chat_receipt();
    r->set_kind(proto::ChatReceipt::Read);
    for (const auto& id : ids)
      if (auto raw = unhex(id)) r->add_msg_ids(*raw);
    queue_ctrl(*e, sender, plain);
  }
  finish(e);
}

Result<std::string> create_group(const EnginePtr& e, std::string_view title,
                                 const std::vector<std::uint32_t>& members) {
  auto own = e->cfg.net->my_id();
  if (!own) return std::unexpected(no_id());
  const std::string_view trimmed = zavc::text::trim(title);
  if (trimmed.empty()) return std::unexpected(refuse("назовите группу"));
  const auto others = members_without(members, *own);
  if (others.empty()) return std::unexpected(refuse("выберите, кого позвать"));
  if (others.size() > k_max_group - 1)
    return std::unexpected(refuse("в группе не больше " + std::to_string(k_max_group) + " участников"));
  const std::string chat_id = "g:" + hex(new_id(e->clock()));
  Chat c;
  c.id = chat_id;
  c.title = first_chars(trimmed, k_title_chars);
  // The creator comes first and is also the owner. The loop skips repeats: own 1 with 5, 5 and 8
  // gives 1, 5, 8.
  c.members = {*own};
  for (auto m : others)
    if (c.members.size() < k_max_group && std::find(c.members.begin(), c.members.end(), m) == c.members.end())
      c.members.push_back(m);
  c.owner = *own;
  c.version = 1;
  c.updated_ms = now_ms(*e);
  Msg notice = system_message(*e, hex(new_id(e->clock())), "Вы создали группу");
  {
    auto held = e->lock();
    // The chat must be in the store before the notice is appended, since the append finds it by
    // id.
    held->store.chats.push_back(std::move(c));
    store::append_message(held->store.chats, chat_id, std::move(notice), true);
  }
  send_group_state(*e, chat_id, *own, {});
  finish(e);
  return chat_id;
}

void update_group(const EnginePtr& e, std::string_view chat_id, std::optional<std::string> title,
                  const std::vector<std::uint32_t>& add, const std::vector<std::uint32_t>& remove) {
  auto own = e->cfg.net->my_id();
  if (!own) return;
  // Copies the title and members under the lock, so they can be compared after it is released.
  auto shape = [&]() -> std::optional<store::GroupShape> {
    auto held = e->lock();
    const Chat* c = store::find_chat(held->store.chats, chat_id);
    if (c == nullptr) return std::nullopt;
    return store::GroupShape{c->title, c->members};
  };
  const auto before = shape();
  edit_group(*e, chat_id, *own, GroupChange{std::move(title), add, remove});
  const auto after = shape();
  // The note is built from the difference between the two snapshots, not from the request, so it
  // tells what really changed. If the chat was missing either time, there is no note.
  if (before && after) {
    std::string note = store::group_change_note(std::nullopt, *own, *before, *after);
    if (!note.empty()) add_notice(*e, chat_id, std::move(note));
  }
  finish(e);
}

void leave_group(const EnginePtr& e, std::string_view chat_id) {
  auto own = e->cfg.net->my_id();
  if (!own) return;
  auto gid = group_id_of(chat_id);
  if (!gid) return;
  std::vector<std::uint32_t> to;
  Msg notice = system_message(*e, hex(new_id(e->clock())), "Вы вышли из группы");
  {
    auto held = e->lock();
    Chat* c = store::find_chat(held->store.chats, chat_id);
    if (c == nullptr) return;
    // The chat stays in the store with its history; check_chat refuses new messages from now on.
    c->left = true;
    // The recipients are copied under the lock, because the farewell payloads are queued after it
    // is released.
    to = members_without(c->members, *own);
    store::append_message(held->store.chats, chat_id, std::move(notice), true);
  }
  proto::MailPlain plain;
  plain.set_group_id(*gid);
  plain.mutable_group_state()->set_left(true);
  for (auto r : to) queue_ctrl(*e, r, plain);
  finish(e);
}

std::string open_direct_chat(const EnginePtr& e, std::uint32_t peer) {
  std::string id;
  {
    auto held = e->lock();
    // Opening a chat with someone also unblocks them, so check_chat will not refuse the next
    // message for a block.
    std::erase(held->store.blocked, peer);
    // The id is copied while the lock is held, as the chat belongs to the shared store.
    id = store::direct_chat(held->store.chats, peer, false, now_ms(*e)).id;
  }
  finish(e, false);
  return id;
}

}  // namespace zavc::messenger::engine
