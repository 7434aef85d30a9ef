// The messenger page's facade (`main.messenger`): the chat list, the open
// conversation, the composer and voice messages, and the page's actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class MessengerPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(bool, messenger_online, true)
  ZAVC_UI_MODEL_PROPERTY(chat_list)
  ZAVC_UI_PROPERTY(QString, open_chat_id, {})
  ZAVC_UI_PROPERTY(QString, editing_message_text, {})
  ZAVC_UI_PROPERTY(QString, composer_draft, {})
  ZAVC_UI_PROPERTY(QImage, chat_peer_avatar, {})
  ZAVC_UI_PROPERTY(bool, chat_is_group, false)
  ZAVC_UI_PROPERTY(bool, chat_extra_flag, false)
  ZAVC_UI_PROPERTY(bool, chat_left, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_online, false)
  ZAVC_UI_PROPERTY(bool, chat_is_own_group, false)
  ZAVC_UI_PROPERTY(bool, chat_is_request, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_is_staff, false)
  ZAVC_UI_PROPERTY(int, chat_extra_number, 0)
  ZAVC_UI_PROPERTY(QString, chat_extra_text, {})
  ZAVC_UI_PROPERTY(QString, chat_status_text, {})
  ZAVC_UI_PROPERTY(QString, chat_extra_text_2, {})
  ZAVC_UI_PROPERTY(QString, chat_extra_text_3, {})
  ZAVC_UI_PROPERTY(QString, conversation_notice_text, {})
  ZAVC_UI_MODEL_PROPERTY(conversation_messages)
  ZAVC_UI_MODEL_PROPERTY(chat_contact_suggestions)
  ZAVC_UI_PROPERTY(QString, voice_recording_time_text, QStringLiteral("0:00"))
  ZAVC_UI_PROPERTY(bool, recording_voice, false)
  ZAVC_UI_PROPERTY(QString, voice_playing_message, {})
  ZAVC_UI_PROPERTY(double, voice_play_position, 0)

 public:
  using QObject::QObject;

  // The conversation header's actions.
  Q_SIGNAL void chat_header_action();
  Q_SIGNAL void block_chat_peer();
  Q_SIGNAL void call_chat_peer();
  Q_SIGNAL void connect_to_chat_peer();
  Q_SIGNAL void delete_chat();
  Q_SIGNAL void show_group_members();
  Q_SIGNAL void leave_group();
  Q_SIGNAL void report_chat_peer();
  // Messages of the open conversation.
  Q_SIGNAL void delete_message_for_everyone(const QString& id);
  Q_SIGNAL void edit_message(const QString& id);
  Q_SIGNAL void cancel_message_edit();
  Q_SIGNAL void message_action(const QString& id);
  // The chat list and the conversation.
  Q_SIGNAL void refresh_chats();
  Q_SIGNAL void close_conversation();
  Q_SIGNAL void conversation_shown();
  Q_SIGNAL void open_conversation(const QString& id);
  // Voice messages.
  Q_SIGNAL void play_voice_message(const QString& id);
  Q_SIGNAL void start_voice_recording();
  Q_SIGNAL void cancel_voice_recording();
  Q_SIGNAL void send_voice_message();
};

}  // namespace zavc::ui
