// The new-chat dialog's facade (`main.new_chat_dialog`): the group being
// made, the search and the two buttons.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class NewChatDialogFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its dialogs")

  ZAVC_UI_PROPERTY(bool, new_chat_edits_group, false)
  ZAVC_UI_PROPERTY(int, new_chat_selected_count, 0)
  ZAVC_UI_PROPERTY(QString, new_chat_group_name, {})
  ZAVC_UI_PROPERTY(QString, new_chat_search_text, {})
  ZAVC_UI_PROPERTY(bool, new_chat_searching, false)
  ZAVC_UI_PROPERTY(QString, new_chat_text, {})

 public:
  using QObject::QObject;

  Q_SIGNAL void close_new_chat();
  Q_SIGNAL void new_chat_send();
  // A chat of the list, or an ID typed into the field.
  Q_SIGNAL void chat_selected(const QString& id);
  Q_SIGNAL void write_to_id(const QString& id);
};

}  // namespace zavc::ui
