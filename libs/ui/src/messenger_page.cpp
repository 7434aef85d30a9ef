/*
 * Decides which blocks stand in for an empty chat list and tells QML when that choice changes. The
 * facade follows the rows of both models and the filter text, and passes them through one pure
 * function.
 */
#include "zavc/ui/messenger_page.hpp"

namespace zavc::ui {

// The parameter search_empty means that the filter has no text, while the field of that name means
// that a search found nothing. Without chats exactly one of search_empty and empty_state is set.
ChatListParts chat_list_parts(int chat_rows, bool search_empty, int suggestion_rows) {
  ChatListParts p;
  if (chat_rows > 0) return p;
  p.search_empty = !search_empty;
  p.empty_state = search_empty;
  p.suggestions = search_empty && suggestion_rows > 0;
  return p;
}

MessengerPageFacade::MessengerPageFacade(QObject* parent) : QObject(parent) {
  // The blocks follow the row counts and the filter's text.
  for (QAbstractItemModel* m :
       {static_cast<QAbstractItemModel*>(&chats_), static_cast<QAbstractItemModel*>(&suggestions_)}) {
    connect(m, &QAbstractItemModel::rowsInserted, this, &MessengerPageFacade::update_parts);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &MessengerPageFacade::update_parts);
    connect(m, &QAbstractItemModel::modelReset, this, &MessengerPageFacade::update_parts);
  }
  connect(this, &MessengerPageFacade::chat_search_text_changed, this, &MessengerPageFacade::update_parts);
  update_parts();
}

void MessengerPageFacade::update_parts() {
  const ChatListParts next = chat_list_parts(chats_.size(), chat_search_text_.isEmpty(), suggestions_.size());
  // Adding a chat to a list that already has some leaves the parts equal, so QML is not notified.
  if (next == parts_) return;
  parts_ = next;
  Q_EMIT chat_list_parts_changed();
}

}  // namespace zavc::ui
