/*
 * Carries out the user's actions on the open chat. The actions that need a chat ask the core for
 * the current engine and chat id and do nothing when there is none; failed sends, edits and
 * deletions become the page's notice. The editing id kept on the page decides whether send commits
 * an edit or sends a new message: start_edit sets it and cancel_edit clears it.
 */
#include "ui/messenger/composer.hpp"

#include <algorithm>

#include "ui/messenger/chat_list.hpp"
#include "ui/messenger/conversation_ops.hpp"
#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/ui/text.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

void Composer::send(const QString& text) {
  auto current = core_.current_chat();
  auto w = core_.window.upgrade();
  if (!current || !w) return;
  const auto& [e, chat_id] = *current;
  MessengerPageFacade& page = *w->messenger();
  const QString editing = page.editing_message_id();
  if (!editing.isEmpty()) {
    auto done = engine::edit_message(e, chat_id, editing.toStdString(), text.toStdString());
    // On failure the draft and the editing id stay, so the text is not lost and the same edit can
    // be sent again.
    if (!done) {
      page.set_conversation_notice_text(
          error_sentence(QStringLiteral("Не изменить: ") + QString::fromStdString(done.error().text())));
      return;
    }
    // Also the normal end of a successful edit: it leaves the editing state and empties the
    // composer.
    cancel_edit();
    return;
  }
  auto sent = engine::send_text(e, chat_id, text.toStdString());
  if (!sent) {
    page.set_conversation_notice_text(error_sentence(QString::fromStdString(sent.error().text())));
    return;
  }
  if (core_.focused()) page_.receipts().reading(chat_id);
  // Reached only after a successful send; a failed one returns above with the draft untouched.
  page.set_composer_draft({});
  page.set_conversation_notice_text(engine::server_has_mail(*e) ? QString() : waiting_for_server_text());
  page_.list().scroll_later();
}

void Composer::start_edit(const QString& id) {
  auto current = core_.current_chat();
  auto w = core_.window.upgrade();
  if (!current || !w) return;
  const auto& [e, chat_id] = *current;
  const auto snap = engine::snapshot(*e);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, chat_id);
  if (!chat) return;
  const bool exists = std::any_of(chat->messages.begin(), chat->messages.end(),
                                  [&](const zavc::messenger::Msg& m) { return m.id == id.toStdString(); });
  // An unknown message ends here silently, so the notice below appears only for one that exists
  // but may not be edited, such as another person's or one past the time limit.
  if (!exists) return;
  MessengerPageFacade& page = *w->messenger();
  auto text = editable_text(e, chat_id, id.toStdString(), core_.now_ms());
  if (!text) {
    page.set_conversation_notice_text(QStringLiteral("Изменить можно в течение 2 минут после отправки."));
    return;
  }
  page.set_editing_message_id(id);
  page.set_editing_message_text(QString::fromStdString(*text));
  page.set_composer_draft(QString::fromStdString(*text));
  Q_EMIT page.focus_composer();
}

void Composer::cancel_edit() {
  auto w = core_.window.upgrade();
  if (!w) return;
  MessengerPageFacade& page = *w->messenger();
  // Without this check, cancelling with no edit under way would wipe an ordinary draft.
  if (page.editing_message_id().isEmpty()) return;
  page.set_editing_message_id({});
  page.set_editing_message_text({});
  page.set_composer_draft({});
}

void Composer::delete_message(const QString& id) {
  auto current = core_.current_chat();
  if (!current) return;
  auto done = delete_for_everyone(current->first, current->second, id.toStdString(), core_.now_ms());
  if (done) return;
  if (auto w = core_.window.upgrade())
    w->messenger()->set_conversation_notice_text(
        error_sentence(QStringLiteral("Не удалить: ") + QString::fromStdString(done.error().text())));
}

void Composer::retry(const QString& id) {
  auto current = core_.current_chat();
  if (!current) return;
  retry_message(current->first, current->second, id.toStdString());
}

void Composer::peer_action(bool call) {
  auto current = core_.current_chat();
  if (!current) return;
  const auto snap = engine::snapshot(*current->first);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, current->second);
  if (!chat || without_peer(*chat)) return;
  const QString id = QString::fromStdString(zavc::messenger::profiles::format_id(chat->members.front()));
  const auto& hook = call ? core_.deps.call_device : core_.deps.connect_device;
  // Either hook may be unset; the action then does nothing.
  if (hook) hook(id);
}

}  // namespace zavc::ui::messenger_ui
