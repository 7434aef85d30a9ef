/*
 * Derives the texts and button states of the dialog that starts a chat or edits a group. The
 * facade feeds its inputs to one pure function on each change and emits a single signal when the
 * result differs.
 */
#include "zavc/ui/new_chat_dialog.hpp"

namespace zavc::ui {

NewChatParts new_chat_parts(bool edits_group, int selected, bool searching, bool search_empty) {
  NewChatParts p;
  p.title = edits_group ? QStringLiteral("Участники группы") : QStringLiteral("Новый чат");
  p.subtitle = edits_group
                   ? QStringLiteral("Отметьте, кто в группе (до 20 вместе с вами), и при желании смените название.")
                   : QStringLiteral("Один человек — личный чат, несколько — группа (до 20 участников).");
  // Editing outranks the selection count. For a new group the number includes the user: 3 selected
  // people give "(4)".
  if (edits_group)
    p.button_text = QStringLiteral("Сохранить");
  else if (selected <= 1)
    p.button_text = QStringLiteral("Написать");
  else
    p.button_text = QStringLiteral("Создать группу (%1)").arg(selected + 1);
  // A running search comes first, so "nobody found" is not claimed before it ends.
  if (searching)
    p.empty_text = QStringLiteral("Ищу…");
  else if (search_empty)
    p.empty_text = QStringLiteral("В контактах пока никого. Введите ник или ID.");
  else
    p.empty_text = QStringLiteral("Никого не нашлось. Ник — от 3 символов, ID — 9 цифр.");
  // Editing a group needs a selection too, even if just the name changes.
  p.can_send = selected > 0;
  // A name is for groups only: hidden for one selected person unless a group is being edited.
  p.name_shown = selected > 1 || edits_group;
  return p;
}

NewChatDialogFacade::NewChatDialogFacade(QObject* parent) : QObject(parent) {
  connect(this, &NewChatDialogFacade::new_chat_edits_group_changed, this, &NewChatDialogFacade::update_parts);
  connect(this, &NewChatDialogFacade::new_chat_selected_count_changed, this, &NewChatDialogFacade::update_parts);
  connect(this, &NewChatDialogFacade::new_chat_searching_changed, this, &NewChatDialogFacade::update_parts);
  connect(this, &NewChatDialogFacade::new_chat_search_text_changed, this, &NewChatDialogFacade::update_parts);
  update_parts();
}

void NewChatDialogFacade::update_parts() {
  // The search text is trimmed, so spaces alone count as no search.
  const NewChatParts next = new_chat_parts(new_chat_edits_group_, new_chat_selected_count_, new_chat_searching_,
                                           new_chat_search_text_.trimmed().isEmpty());
  if (next == parts_) return;
  parts_ = next;
  Q_EMIT new_chat_parts_changed();
}

}  // namespace zavc::ui
