/*
 * Changes or checks a single message directly in the engine's store. The store is touched only
 * while e->lock() is held, and the changing operations close that scope before they go on to
 * files, queued mail and changed(). changed() saves the store first, then calls the change hook
 * and kicks the engine.
 */
#include "ui/messenger/conversation_ops.hpp"

#include <filesystem>

#include "ui/messenger/logic.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
using zavc::messenger::Msg;

namespace {

void changed(const zavc::messenger::EnginePtr& e) {
  engine::save_store(*e);
  if (e->cfg.on_change) e->cfg.on_change();
  engine::kick(e);
}

}  // namespace

Result<void> delete_for_everyone(const zavc::messenger::EnginePtr& e, std::string_view chat_id, std::string_view msg_id,
                                 std::uint64_t now_ms) {
  const auto own = e->cfg.net->my_id();
  if (!own) return fail(Error("ещё нет ID — нет связи с сервером"));
  std::vector<Msg> removed;
  std::vector<std::uint32_t> recipients;
  {
    auto held = e->lock();
    auto* chat = zavc::messenger::store::find_chat(held->store.chats, chat_id);
    if (chat == nullptr) return fail(Error("чат не найден"));
    // Taken while the lock is held, because the chat pointer must not be used after this scope.
    recipients = engine::members_without(chat->members, *own);
    std::vector<std::string> ids;
    for (const auto& m : chat->messages)
      if (m.id == msg_id && is_recent(m, own, now_ms)) ids.push_back(m.id);
    // An unknown id and a message that is_recent refuses end here alike, before anything has
    // changed.
    if (ids.empty()) return fail(Error("удалить у всех можно только своё сообщение в течение 2 минут после отправки"));
    removed =
        zavc::messenger::store::remove_messages(held->store.chats, chat_id, *own, ids, now_ms, k_change_window_ms);
  }
  for (const auto& m : removed) {
    if (!m.voice) continue;
    if (auto path = engine::voice_file_path(*e, m.voice->file)) {
      // The overload with an error code does not throw when the file is missing or in use; the
      // message is already out of the store either way.
      std::error_code ec;
      std::filesystem::remove(*path, ec);
    }
  }
  // Only messages that reached someone need taking back there.
  proto::MailPlain plain;
  auto* del = plain.mutable_chat_delete();
  for (const auto& m : removed) {
    if (m.sent_to.empty()) continue;
    if (auto raw = engine::unhex(m.id)) del->add_msg_ids(*raw);
  }
  // When no removed message was handed to anyone, the deletion stays local and no mail is queued.
  if (del->msg_ids_size() > 0) {
    plain.set_sent_at_ms(now_ms);
    if (auto gid = engine::group_id_of(chat_id); gid && gid->size() == 16) plain.set_group_id(*gid);
    for (auto to : recipients) engine::queue_ctrl(*e, to, plain);
  }
  changed(e);
  return {};
}

void retry_message(const zavc::messenger::EnginePtr& e, std::string_view chat_id, std::string_view msg_id) {
  {
    auto held = e->lock();
    if (auto* chat = zavc::messenger::store::find_chat(held->store.chats, chat_id)) {
      for (auto& m : chat->messages) {
        if (m.id != msg_id) continue;
        m.state = zavc::messenger::MsgState::Pending;
        // message_items copies the error text whatever the state is, so an old one would remain on
        // the waiting row.
        m.error.clear();
        break;
      }
    }
  }
  // Runs even when nothing matched, so an engine pass starts in any case.
  changed(e);
}

std::optional<std::string> editable_text(const zavc::messenger::EnginePtr& e, std::string_view chat_id,
                                         std::string_view msg_id, std::uint64_t now_ms) {
  const auto own = e->cfg.net->my_id();
  if (!own) return std::nullopt;
  // Held until return, so the text is copied out before the store can change.
  auto held = e->lock();
  const auto* chat = zavc::messenger::store::find_chat(held->store.chats, chat_id);
  if (chat == nullptr) return std::nullopt;
  for (const auto& m : chat->messages)
    if (m.id == msg_id) return is_recent(m, own, now_ms) ? std::optional(m.text) : std::nullopt;
  return std::nullopt;
}

}  // namespace zavc::ui::messenger_ui
