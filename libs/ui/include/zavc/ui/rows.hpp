// Row records of the list models that the controllers fill and the QML
// delegates show (each field is a role of the same name).
#pragma once

#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"

namespace zavc::ui {

// One message of a session chat.
struct ChatMessage {
  QString meta;  // line under the text; empty for none
  QString text;
  bool mine = false;

  bool operator==(const ChatMessage&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("meta", &ChatMessage::meta), field("text", &ChatMessage::text),
                      field("mine", &ChatMessage::mine)};
  }
};
using ChatMessageModel = RowListModel<ChatMessage>;

// One entry of the call chat or of the call's file list; all texts ready to show.
struct CallChatItem {
  QString author;
  QString file_badge;
  QString size_text;
  QString status_text;
  QString text;
  QString time;
  int kind = 0;  // a states::ChatItemKind: 0 system line, 1 text message, 2 file
  float progress = 0;
  int state = 0;  // a states::FileItemState: 0 transferring, 1 done, 2 failed, 4 queued until the peer answers
  bool outgoing = false;

  bool operator==(const CallChatItem&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("author", &CallChatItem::author),       field("file_badge", &CallChatItem::file_badge),
                      field("size_text", &CallChatItem::size_text), field("status_text", &CallChatItem::status_text),
                      field("text", &CallChatItem::text),           field("time", &CallChatItem::time),
                      field("kind", &CallChatItem::kind),           field("progress", &CallChatItem::progress),
                      field("state", &CallChatItem::state),         field("outgoing", &CallChatItem::outgoing)};
  }
};
using CallChatModel = RowListModel<CallChatItem>;

// One participant of a call.
struct CallParticipantItem {
  QString label;  // the participant's ID or name as shown
  QString name;   // the second text
  bool speaking = false;

  bool operator==(const CallParticipantItem&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("label", &CallParticipantItem::label), field("name", &CallParticipantItem::name),
                      field("speaking", &CallParticipantItem::speaking)};
  }
};
using CallParticipantModel = RowListModel<CallParticipantItem>;

// One person who can be added to the call.
struct CallInviteRow {
  QString key;
  QString id;
  QString name;

  bool operator==(const CallInviteRow&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("key", &CallInviteRow::key), field("id", &CallInviteRow::id),
                      field("name", &CallInviteRow::name)};
  }
};
using CallInviteModel = RowListModel<CallInviteRow>;

// One file transfer of a session window: sent or received, running or done.
struct FileTransferItem {
  QString detail;  // "2,5 МБ из 10,0 МБ", "сохранено: …"
  QString name;
  float progress = 0;        // 0 … 1
  int state = 0;             // a states::FileItemState: 0 running, 1 done, 2 failed, 3 waiting
  int key = 0;               // names the row in cancel_transfer
  bool cancellable = false;  // "Отменить" is offered

  bool operator==(const FileTransferItem&) const = default;
  static constexpr auto fields() {
    return std::tuple{
        field("detail", &FileTransferItem::detail),     field("name", &FileTransferItem::name),
        field("progress", &FileTransferItem::progress), field("state", &FileTransferItem::state),
        field("key", &FileTransferItem::key),           field("cancellable", &FileTransferItem::cancellable)};
  }
};
using FileTransferModel = RowListModel<FileTransferItem>;

// One card of the recent computers on the home page.
struct RecentComputerRow {
  QString target_label;  // the ID in display form when the name is a contact's
  QString initial;
  QString presence_text;
  QString last_connection_text;  // "{route} · {ago}"
  QString target;                // what a click puts into the connect field
  QString name;
  bool online = false;

  bool operator==(const RecentComputerRow&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("target_label", &RecentComputerRow::target_label),
                      field("initial", &RecentComputerRow::initial),
                      field("presence_text", &RecentComputerRow::presence_text),
                      field("last_connection_text", &RecentComputerRow::last_connection_text),
                      field("target", &RecentComputerRow::target),
                      field("name", &RecentComputerRow::name),
                      field("online", &RecentComputerRow::online)};
  }
};
using RecentComputerModel = RowListModel<RecentComputerRow>;

}  // namespace zavc::ui
