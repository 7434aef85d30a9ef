// The facade of the session chat window: the small window in which the
// person at this computer chats with whoever is connected and hands them
// files. The controller fills the rows and the header's detail; the window
// raises the three sends, the drop of files, and follows the drag's hover.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "zavc/ui/property.hpp"
#include "zavc/ui/rows.hpp"

namespace zavc::ui {

class ChatWindowFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the chat window's controller makes it")

  // The conversation (ChatMessageModel: meta is the detail line).
  Q_PROPERTY(QObject* messages READ messages CONSTANT)
  ZAVC_UI_PROPERTY(QString, detail_text, {})
  ZAVC_UI_PROPERTY(bool, files_allowed, true)
  ZAVC_UI_PROPERTY(bool, folders_allowed, false)
  // Files are dragged over the window; written by the window itself.
  ZAVC_UI_PROPERTY(bool, drop_hover, false)

 public:
  explicit ChatWindowFacade(QObject* parent = nullptr) : QObject(parent) {}

  QObject* messages() const { return rows_; }
  ChatMessageModel& rows() { return *rows_; }

 Q_SIGNALS:
  void send_message(const QString& text);
  void send_files();
  void send_folders();
  // Everything one drop carried.
  void files_dropped(const QList<QUrl>& urls);
  // From the controller: the message field takes the keyboard, the list
  // shows its newest row.
  void focus_message_field();
  void scroll_to_end();

 private:
  ChatMessageModel* rows_ = new ChatMessageModel(this);
};

}  // namespace zavc::ui
