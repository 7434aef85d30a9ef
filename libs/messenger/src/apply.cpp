// Applying one opened chat payload to the store.
#include <algorithm>

#include "internal.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::messenger {

namespace store {

// Splits the chat's messages in one pass: those that pass every test move to the returned list,
// the rest move to kept in their old order. A message goes only if the given author wrote it, it
// is not a system notice, its id is listed and its age is at most window. An unknown chat gives an
// empty list.
std::vector<Msg> remove_messages(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t author,
                                 const std::vector<std::string>& ids, std::uint64_t t, std::uint64_t window) {
  std::vector<Msg> removed;
  Chat* c = find_chat(chats, chat_id);
  if (c == nullptr) return removed;
  std::vector<Msg> kept;
  for (auto& m : c->messages) {
    // The subtraction is unsigned, so a t earlier than the message would wrap to a huge age. It
    // counts as age 0 instead: t 1000 against at_ms 1500 gives 0, not a wrapped number.
    const std::uint64_t age = t > m.at_ms ? t - m.at_ms : 0;
    if (m.from == author && !m.system && age <= window && std::find(ids.begin(), ids.end(), m.id) != ids.end()) {
      // A message not yet marked read_sent may still be in the unread count, so removing it takes
      // one off; the test for zero keeps the count from wrapping or going negative.
      if (!m.read_sent && c->unread > 0) --c->unread;
      removed.push_back(std::move(m));
    } else {
      kept.push_back(std::move(m));
    }
  }
  // The loop has moved from each element of c->messages, so the old list holds only hollow
  // messages and must be replaced.
  c->messages = std::move(kept);
  return removed;
}

// Adds the sender to the delivered list of each message named, and to the read list too when read
// is set. Ids that match no message are skipped, and a repeated receipt changes nothing because
// add refuses duplicates.
void apply_receipt(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender, bool read,
                   const std::vector<std::string>& ids) {
  Chat* c = find_chat(chats, chat_id);
  if (c == nullptr) return;
  // Only a member may confirm a group message.
  if (chat_id.starts_with("g:") && std::find(c->members.begin(), c->members.end(), sender) == c->members.end()) return;
  auto add = [](std::vector<std::uint32_t>& v, std::uint32_t x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
  };
  for (auto& m : c->messages) {
    if (std::find(ids.begin(), ids.end(), m.id) == ids.end()) continue;
    // Read implies delivered, so a read receipt that comes without an earlier delivery receipt
    // still fills both lists.
    add(m.delivered, sender);
    if (read) add(m.read, sender);
  }
}

// Replaces the text of one message in place. Anything that fails a check is dropped silently, so
// the caller learns nothing of the outcome.
void apply_edit(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender, std::string_view target,
                std::string_view text, std::uint64_t t) {
  Chat* c = find_chat(chats, chat_id);
  if (c == nullptr) return;
  auto it = std::find_if(c->messages.begin(), c->messages.end(), [&](const Msg& m) { return m.id == target; });
  if (it == c->messages.end()) return;
  const std::uint64_t age = t > it->at_ms ? t - it->at_ms : 0;
  // Only the author may edit, and only a plain text message. The limit is inclusive: an age of
  // 180000 ms (three minutes) passes and 180001 does not. An identical text is ignored so that it
  // does not set the edited mark.
  if (it->from != sender || it->system || it->voice || age > 180000 || it->text == text) return;
  it->text = std::string(text);
  it->edited = true;
}

// Handles three cases: a member's departure from a known group, the owner's new state for a known
// group, and an invitation to an unknown one. None means that nothing in the store was changed.
GroupOutcome apply_group_state(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender,
                               const proto::GroupState& state, std::uint32_t own, bool trusted, std::uint64_t now) {
  std::vector<std::uint32_t> members;
  // Keeps the first 20 distinct members in the order sent. Duplicates take no place, and the order
  // matters because the next owner is picked from the front.
  for (auto m : state.members()) {
    if (members.size() >= 20) break;
    if (std::find(members.begin(), members.end(), m) == members.end()) members.push_back(m);
  }
  // A title shows on one line, as peer names do.
  const std::string title = engine::first_chars(wire::clean_peer_text(state.title()), 48);
  auto has = [](const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  if (Chat* c = find_chat(chats, chat_id)) {
    if (state.left()) {
      // A departure carries no version check; membership does that work, since a second copy finds
      // the sender already gone and returns None.
      if (!has(c->members, sender)) return GroupOutcome::None;
      std::erase(c->members, sender);
      // Ownership passes to the first member left. With members {5, 7, 9} and owner 5 leaving, 7
      // becomes the owner, and devices holding the same list in the same order agree on it without
      // a further message.
      if (c->owner == sender && !c->members.empty()) c->owner = c->members.front();
      c->updated_ms = now;
      return GroupOutcome::Left;
    }
    // The sender must be the stored owner and name itself as owner, so a state cannot hand the
    // group to somebody else. The version must strictly rise: with version 4 stored, a state of
    // version 4 or 3 is ignored, which drops repeats and late arrivals.
    if (c->owner != sender || state.owner() != sender || state.version() <= c->version) return GroupOutcome::None;
    c->version = state.version();
    c->title = title;
    c->members = members;
    c->updated_ms = now;
    // A list that names this device also clears left, so being added back revives the chat.
    // Without this device the chat stays in the store, but accepts_message refuses further
    // messages for it.
    if (has(members, own)) {
      c->left = false;
      return GroupOutcome::Changed;
    }
    c->left = true;
    return GroupOutcome::Removed;
  }
  // An unknown group is created only by its owner's state, and only if the list holds both this
  // device and the sender. The list was already cut to 20, so a name beyond that does not count.
  if (state.left() || state.owner() != sender || !has(members, own) || !has(members, sender)) return GroupOutcome::None;
  Chat c;
  c.id = std::string(chat_id);
  c.title = title;
  c.members = members;
  c.owner = sender;
  c.version = state.version();
  // An invitation from someone not trusted becomes a request; store_message queues no receipts for
  // such a chat.
  c.request = !trusted;
  c.updated_ms = now;
  chats.push_back(std::move(c));
  return GroupOutcome::Invited;
}

// Builds one line from up to three parts: new title, members added, members removed. An empty by
// means that this device made the change. Equal shapes give an empty string, which apply_group
// takes as no note.
std::string group_change_note(std::optional<std::uint32_t> by, std::uint32_t own, const GroupShape& before,
                              const GroupShape& after) {
  // Returns the entries of list that from lacks, so swapping the before and after lists turns
  // additions into removals.
  auto missing_from = [](const std::vector<std::uint32_t>& from, const std::vector<std::uint32_t>& list) {
    std::vector<std::uint32_t> out;
    for (auto m : list)
      if (std::find(from.begin(), from.end(), m) == from.end()) out.push_back(m);
    return out;
  };
  // "{ID}, {ID}": the screens put names in; this device is "вас".
  auto people = [own](const std::vector<std::uint32_t>& ids) {
    std::string out;
    for (auto id : ids)
      out += (out.empty() ? "" : ", ") + (id == own ? std::string("вас") : "{" + std::to_string(id) + "}");
    return out;
  };
  const bool mine = !by;
  std::vector<std::string> parts;
  if (after.title != before.title)
    parts.push_back((mine ? "переименовали группу в «" : "переименовал(а) группу в «") + after.title + "»");
  if (const auto added = missing_from(before.members, after.members); !added.empty())
    parts.push_back((mine ? "добавили " : "добавил(а) ") + people(added));
  // Another's removal says what became of those removed, in words that
  // need nobody's gender: "{1}: {2} больше не в группе".
  const auto removed = missing_from(after.members, before.members);
  if (!removed.empty() && mine) parts.push_back("убрали " + people(removed) + " из группы");
  if (!removed.empty() && !mine) parts.push_back(people(removed) + " больше не в группе");
  if (parts.empty()) return {};
  std::string text = mine ? "Вы" : "{" + std::to_string(*by) + "}";
  // A lone removal by another follows a colon, as in "{7}: {3} больше не в группе". With a new
  // title as well, the first part follows a space and the second a semicolon: "{7} переименовал(а)
  // группу в «A»; {3} больше не в группе".
  const bool only_removal = !mine && parts.size() == 1 && !removed.empty();
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? (only_removal ? ": " : " ") : "; ") + parts[i];
  return text;
}

}  // namespace store

namespace engine {
namespace {

// Converts raw ids to the hex form that stored message ids are compared in. Ids past limit are
// ignored, which bounds the work one payload can cause.
std::vector<std::string> hex_ids(const google::protobuf::RepeatedPtrField<std::string>& raw, int limit) {
  std::vector<std::string> out;
  for (int i = 0; i < raw.size() && i < limit; ++i) out.push_back(hex(raw.Get(i)));
  return out;
}

// The callback is optional; without one nobody counts as a contact.
bool is_contact(const MessengerEngine& e, std::uint32_t id) { return e.cfg.is_contact && e.cfg.is_contact(id); }

bool has_message(const Store& s, std::string_view chat_id, std::string_view msg_id) {
  const Chat* c = store::find_chat(s.chats, chat_id);
  return c != nullptr &&
         std::any_of(c->messages.begin(), c->messages.end(), [&](const Msg& m) { return m.id == msg_id; });
}

// False when nothing was stored.
bool store_message(MessengerEngine& e, const ItemContext& ctx, std::string text, std::optional<Voice> voice,
                   std::vector<ReceiptDue>& receipts, std::vector<MessageNotice>& notices) {
  // Asked before the lock is taken, so the configured callback does not run while the store is
  // held.
  const bool contact = ctx.group_id.empty() && is_contact(e, ctx.from);
  auto held = e.lock();
  if (!accepts_message(held->store, ctx)) {
    ZLOG_DEBUG(k_engine_target, "сообщение в незнакомую группу — пропущено", log::kv("from", ctx.from));
    return false;
  }
  Chat* chat = nullptr;
  // A group chat is sure to be found here, because accepts_message has just found it under the
  // same lock. A direct chat may be new, and it starts as a request only when the sender is no
  // contact and had no chat before.
  if (!ctx.group_id.empty()) {
    chat = store::find_chat(held->store.chats, ctx.chat_id);
  } else {
    const bool request = !contact && store::find_chat(held->store.chats, ctx.chat_id) == nullptr;
    chat = &store::direct_chat(held->store.chats, ctx.from, request, now_ms(e));
  }
  Msg m;
  m.id = ctx.message_id;
  m.from = ctx.from;
  m.at_ms = ctx.at_ms;
  m.text = text;
  m.state = MsgState::Sent;
  m.voice = std::move(voice);
  const bool request = chat->request;
  // A message that lands in the chat on screen is read there and then, as
  // opening the chat would have read it; a request is answered by neither.
  const bool read = ctx.open && !request;
  m.read_sent = read;
  // When the append reports false, the function stops before any receipt or notice is added.
  if (!store::append_message(held->store.chats, ctx.chat_id, std::move(m), ctx.open)) return false;
  if (!request) {
    // Receipts are gathered by recipient, group and kind. Three unread messages from one sender in
    // a direct chat end up as one entry with three ids.
    auto it = std::find_if(receipts.begin(), receipts.end(), [&](const ReceiptDue& r) {
      return r.to == ctx.from && r.group_id == ctx.group_id && r.read == read;
    });
    if (it == receipts.end()) {
      receipts.push_back(ReceiptDue{ctx.from, ctx.group_id, {}, read});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      it = receipts.end() - 1;
    }
    it->msg_ids.push_back(ctx.msg_id);
  }
  if (ctx.open) return true;
  // One notice per chat: the newest message stands for the others.
  auto it =
      std::find_if(notices.begin(), notices.end(), [&](const MessageNotice& n) { return n.chat_id == ctx.chat_id; });
  if (it == notices.end())
    notices.push_back(MessageNotice{ctx.chat_id, std::move(text), ctx.from});
  else
    *it = MessageNotice{ctx.chat_id, std::move(text), ctx.from};
  return true;
}

void apply_group(MessengerEngine& e, const ItemContext& ctx, const proto::GroupState& state) {
  // Group ids are 16 raw bytes, the same length that group_id_of demands when the state is sent
  // on.
  if (ctx.group_id.size() != 16) return;
  auto own = e.cfg.net->my_id();
  if (!own) return;
  bool trusted = is_contact(e, ctx.from);
  // Someone who is no contact is still trusted if a direct chat with them exists. The inner lock
  // ends with this block, before the function locks again below.
  if (!trusted) {
    auto held = e.lock();
    trusted = store::find_chat(held->store.chats, store::direct_id(ctx.from)) != nullptr;
  }
  auto held = e.lock();
  // Copied first because apply_group_state overwrites the title and members in place, and the note
  // needs both shapes to compare.
  store::GroupShape before;
  if (const Chat* c = store::find_chat(held->store.chats, ctx.chat_id)) before = {c->title, c->members};
  const auto outcome =
      store::apply_group_state(held->store.chats, ctx.chat_id, ctx.from, state, *own, trusted, now_ms(e));
  if (outcome == store::GroupOutcome::None) return;
  const std::string who = "{" + std::to_string(ctx.from) + "}";
  std::string text;
  switch (outcome) {
    case store::GroupOutcome::Invited:
      text = who + " позвал(а) вас в группу «" + engine::first_chars(wire::clean_peer_text(state.title()), 48) + "»";
      break;
    case store::GroupOutcome::Changed: {
      const Chat* c = store::find_chat(held->store.chats, ctx.chat_id);
      if (c != nullptr) text = store::group_change_note(ctx.from, *own, before, {c->title, c->members});
      // A state that changed nothing shown (the new owner's, after a
      // departure) leaves no note.
      if (text.empty()) return;
      break;
    }
    case store::GroupOutcome::Removed:
      text = who + ": вы больше не в группе";
      break;
    case store::GroupOutcome::Left:
      text = who + " вышел(ла) из группы";
      break;
    case store::GroupOutcome::None:
      break;
  }
  // The final true stands where store_message passes ctx.open, so the note is appended as if the
  // chat were on screen.
  store::append_message(held->store.chats, ctx.chat_id, system_message(e, ctx.message_id, std::move(text)), true);
  if (outcome != store::GroupOutcome::Left) return;
  const Chat* c = store::find_chat(held->store.chats, ctx.chat_id);
  const bool now_owner = c != nullptr && c->owner == *own;
  // edit_group takes the lock itself, so it must be released first. With no change given,
  // edit_group only raises the version and sends the state, which the others accept once they too
  // have recorded the new owner.
  held.unlock();
  if (now_owner) edit_group(e, ctx.chat_id, *own, std::nullopt);
}

}  // namespace

// Reads the store directly, so callers hold the lock while asking. For voice notes it is asked
// twice, before the file is saved and again in store_message.
bool accepts_message(const Store& s, const ItemContext& ctx) {
  if (ctx.group_id.empty()) return true;
  const Chat* chat = store::find_chat(s.chats, ctx.chat_id);
  return chat != nullptr && !chat->left &&
         std::find(chat->members.begin(), chat->members.end(), ctx.from) != chat->members.end();
}

// Picks the handler by the kind of body. Only text and voice messages can add to receipts and
// notices; the other kinds just change the store or queue a group state.
void apply_payload(MessengerEngine& e, const ItemContext& ctx, const proto::MailPlain& plain,
                   std::vector<ReceiptDue>& receipts, std::vector<MessageNotice>& notices) {
  switch (plain.body_case()) {
    case proto::MailPlain::kChatText: {
      // A line keeps its line breaks; no control or bidirectional formatting
      // character reaches the window or a notice.
      std::string text = first_chars(wire::clean_peer_text(plain.chat_text().text(), /*keep_lines=*/true), 2000);
      // A text that is blank once cleaned and trimmed is dropped, though a text that passes is
      // stored untrimmed.
      if (zavc::text::trim(text).empty()) return;
      store_message(e, ctx, std::move(text), std::nullopt, receipts, notices);
      return;
    }
    case proto::MailPlain::kChatVoice: {
      // Nothing reaches the disk for a message that would not be stored.
      {
        auto held = e.lock();
        if (!accepts_message(held->store, ctx)) {
          held.unlock();
          ZLOG_DEBUG(k_engine_target, "сообщение в незнакомую группу — пропущено", log::kv("from", ctx.from));
          return;
        }
        // A message that is already stored ends here, before a second voice file is saved for it.
        if (has_message(held->store, ctx.chat_id, ctx.message_id)) return;
      }
      auto note = save_voice_note(e, ctx.from, ctx.msg_id, plain.chat_voice());
      if (!note) return;
      // Copied now because note->voice is moved away in the call below, while both outcomes still
      // need the file name.
      const std::string file = note->voice.file;
      // The group may have changed meanwhile: no file without its message.
      if (store_message(e, ctx, note->label, std::move(note->voice), receipts, notices))
        note_stored(e, file);
      else
        drop_voice_file(e, file);
      return;
    }
    case proto::MailPlain::kChatReceipt: {
      const auto ids = hex_ids(plain.chat_receipt().msg_ids(), 500);
      const bool read = plain.chat_receipt().kind() == proto::ChatReceipt::Read;
      auto held = e.lock();
      store::apply_receipt(held->store.chats, ctx.chat_id, ctx.from, read, ids);
      return;
    }
    case proto::MailPlain::kGroupState:
      apply_group(e, ctx, plain.group_state());
      return;
    case proto::MailPlain::kChatEdit: {
      const std::string text = first_chars(wire::clean_peer_text(plain.chat_edit().text(), /*keep_lines=*/true), 2000);
      if (zavc::text::trim(text).empty()) return;
      const std::string target = hex(plain.chat_edit().msg_id());
      auto held = e.lock();
      // The edit's age is measured from the message's at_ms to the at_ms of this payload, not to
      // the current time. The delete case below does the same.
      store::apply_edit(held->store.chats, ctx.chat_id, ctx.from, target, text, ctx.at_ms);
      return;
    }
    case proto::MailPlain::kChatDelete: {
      // A removed note's file goes once the store without it is written.
      const auto ids = hex_ids(plain.chat_delete().msg_ids(), 100);
      auto held = e.lock();
      store::remove_messages(held->store.chats, ctx.chat_id, ctx.from, ids, ctx.at_ms, 180000);
      return;
    }
    case proto::MailPlain::BODY_NOT_SET:
      return;
  }
}

// Applies a change that only the group's owner may make, then sends the full new state to the
// members. An empty change still raises the version and sends.
void edit_group(MessengerEngine& e, std::string_view chat_id, std::uint32_t own,
                const std::optional<GroupChange>& change) {
  std::vector<std::uint32_t> removed;
  {
    auto held = e.lock();
    Chat* c = store::find_chat(held->store.chats, chat_id);
    if (c == nullptr || c->owner != own) return;
    if (change) {
      if (change->title) c->title = first_chars(zavc::text::trim(*change->title), 48);
      // Additions run before removals, so an id in both lists ends up outside the group, and
      // places freed by removals do not count towards the limit of 20 here.
      for (auto id : change->add)
        if (c->members.size() < 20 && std::find(c->members.begin(), c->members.end(), id) == c->members.end())
          c->members.push_back(id);
      for (auto id : change->remove) {
        // The owner cannot be removed this way, since the state must keep its sender on the list.
        if (id == own) continue;
        if (std::erase(c->members, id) > 0) removed.push_back(id);
      }
    }
    // Raised on each call, because receivers ignore a state whose version is not above their own.
    ++c->version;
    c->updated_ms = now_ms(e);
  }
  // Runs after the lock's block has ended, as it locks again. Those removed are passed along
  // because the new member list no longer reaches them, and they must learn that they are out.
  send_group_state(e, chat_id, own, removed);
}

}  // namespace engine
}  // namespace zavc::messenger
