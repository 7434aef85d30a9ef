// The messenger page's facade (`main.messenger`): the chat list, the open
// conversation, the composer and voice messages, and the page's actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QString>

#include "zavc/ui/messenger_rows.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// Which blocks the chat list shows below its (absent) rows.
struct ChatListParts {
  bool empty_state = false;   // "Чатов пока нет"
  bool search_empty = false;  // "Ничего не нашлось."
  bool suggestions = false;   // "ИЗ КОНТАКТОВ"
  bool operator==(const ChatListParts&) const = default;
};
ChatListParts chat_list_parts(int chat_rows, bool search_empty, int suggestion_rows);

class MessengerPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  // The server's mail service answers.
  ZAVC_UI_PROPERTY(bool, messenger_online, false)
  Q_PROPERTY(QAbstractItemModel* chat_list READ chat_list CONSTANT)
  Q_PROPERTY(QAbstractItemModel* conversation_messages READ conversation_messages CONSTANT)
  Q_PROPERTY(QAbstractItemModel* chat_contact_suggestions READ chat_contact_suggestions CONSTANT)
  // The chat list's filter field; QML writes it, then raises refresh_chats.
  ZAVC_UI_PROPERTY(QString, chat_search_text, {})
  Q_PROPERTY(bool chat_list_empty_shown READ chat_list_empty_shown NOTIFY chat_list_parts_changed)
  Q_PROPERTY(bool chat_search_empty_shown READ chat_search_empty_shown NOTIFY chat_list_parts_changed)
  Q_PROPERTY(bool chat_suggestions_shown READ chat_suggestions_shown NOTIFY chat_list_parts_changed)
  ZAVC_UI_PROPERTY(QString, open_chat_id, {})
  // Editing one of the own messages: its id and full text; both empty otherwise.
  ZAVC_UI_PROPERTY(QString, editing_message_id, {})
  ZAVC_UI_PROPERTY(QString, editing_message_text, {})
  // The composer's text: typing writes it, the controller clears or fills it.
  ZAVC_UI_PROPERTY(QString, composer_draft, {})
  // The open conversation's header.
  ZAVC_UI_PROPERTY(QImage, chat_peer_avatar, {})
  ZAVC_UI_PROPERTY(bool, chat_has_avatar, false)
  ZAVC_UI_PROPERTY(int, chat_avatar_hue, 0)
  ZAVC_UI_PROPERTY(QString, chat_title, {})
  ZAVC_UI_PROPERTY(QString, chat_subtitle, {})
  ZAVC_UI_PROPERTY(QString, chat_initials, {})
  ZAVC_UI_PROPERTY(QString, chat_status_text, {})
  ZAVC_UI_PROPERTY(bool, chat_is_group, false)
  ZAVC_UI_PROPERTY(bool, chat_left, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_online, false)
  ZAVC_UI_PROPERTY(bool, chat_is_own_group, false)
  ZAVC_UI_PROPERTY(bool, chat_is_request, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_is_staff, false)
  ZAVC_UI_PROPERTY(QString, conversation_notice_text, {})
  // Voice messages.
  ZAVC_UI_PROPERTY(QString, voice_recording_time_text, QStringLiteral("0:00"))
  ZAVC_UI_PROPERTY(bool, recording_voice, false)
  ZAVC_UI_PROPERTY(QString, voice_playing_message, {})
  ZAVC_UI_PROPERTY(double, voice_play_position, 0)

 public:
  explicit MessengerPageFacade(QObject* parent = nullptr);

  QAbstractItemModel* chat_list() { return &chats_; }
  QAbstractItemModel* conversation_messages() { return &messages_; }
  QAbstractItemModel* chat_contact_suggestions() { return &suggestions_; }
  ChatListModel& chat_rows() { return chats_; }
  MessageItemModel& message_rows() { return messages_; }
  PersonResultModel& suggestion_rows() { return suggestions_; }

  bool chat_list_empty_shown() const { return parts_.empty_state; }
  bool chat_search_empty_shown() const { return parts_.search_empty; }
  bool chat_suggestions_shown() const { return parts_.suggestions; }

  // Requests to the page (the controller raises them).
  Q_SIGNAL void scroll_to_end();
  Q_SIGNAL void focus_composer();

  // The conversation header's actions; chat_header_action accepts a request.
  Q_SIGNAL void chat_header_action();
  Q_SIGNAL void block_chat_peer();
  Q_SIGNAL void call_chat_peer();
  Q_SIGNAL void connect_to_chat_peer();
  Q_SIGNAL void delete_chat();
  Q_SIGNAL void show_group_members();
  Q_SIGNAL void leave_group();
  Q_SIGNAL void report_chat_peer();
  // Messages of the open conversation; message_action sends a failed one again.
  Q_SIGNAL void send_message(const QString& text);
  Q_SIGNAL void delete_message_for_everyone(const QString& id);
  Q_SIGNAL void edit_message(const QString& id);
  Q_SIGNAL void cancel_message_edit();
  Q_SIGNAL void message_action(const QString& id);
  // The chat list and the conversation.
  Q_SIGNAL void refresh_chats();
  Q_SIGNAL void new_chat();
  Q_SIGNAL void close_conversation();
  Q_SIGNAL void conversation_shown();
  Q_SIGNAL void open_conversation(const QString& id);
  // Voice messages.
  Q_SIGNAL void play_voice_message(const QString& id);
  Q_SIGNAL void start_voice_recording();
  Q_SIGNAL void cancel_voice_recording();
  Q_SIGNAL void send_voice_message();

 Q_SIGNALS:
  void chat_list_parts_changed();

 private:
  void update_parts();

  ChatListModel chats_{this};
  MessageItemModel messages_{this};
  PersonResultModel suggestions_{this};
  ChatListParts parts_;
};

}  // namespace zavc::ui
