// Row records of the messenger page's lists: the chat list, the people
// offered while there is no chat, and the messages of the open conversation.
#pragma once

#include <QImage>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"

namespace zavc::ui {

// One conversation of the chat list.
struct ChatListRow {
  // Comparison follows this declaration order and stops at the first difference, so rows of
  // different chats already part at chat_id, and the image is reached only once the five strings
  // agree.
  QString chat_id;
  QString letter;
  QString preview;
  QString time;
  QString title;
  // QImage compares by content: copies that share their data are equal at once, but equal pictures
  // decoded separately are walked pixel by pixel.
  QImage avatar;
  // Numbers and flags need their initializers, or a default-made row would hold indeterminate
  // values; strings and images start out empty by themselves.
  int hue = 0;
  int unread = 0;
  bool group = false;
  bool has_avatar = false;
  bool left = false;
  bool online = false;
  bool request = false;
  bool staff = false;

  bool operator==(const ChatListRow&) const = default;
  // Pairs names with member pointers, so generic code can reach a member without knowing the
  // struct. A member left out here still counts in operator==: two rows could then differ with no
  // listed field to show for it.
  static constexpr auto fields() {
    return std::tuple{field("chat_id", &ChatListRow::chat_id), field("letter", &ChatListRow::letter),
                      field("preview", &ChatListRow::preview), field("time", &ChatListRow::time),
                      field("title", &ChatListRow::title),     field("avatar", &ChatListRow::avatar),
                      field("hue", &ChatListRow::hue),         field("unread", &ChatListRow::unread),
                      field("group", &ChatListRow::group),     field("has_avatar", &ChatListRow::has_avatar),
                      field("left", &ChatListRow::left),       field("online", &ChatListRow::online),
                      field("request", &ChatListRow::request), field("staff", &ChatListRow::staff)};
  }
};
using ChatListModel = RowListModel<ChatListRow>;

// One person of the address book offered for a new chat.
struct PersonResult {
  QString letter;
  QString status;
  // Separate from id, and nothing here derives one from the other: whoever fills the row sets
  // both.
  QString id_text;
  QString id;
  QString name;
  QImage avatar;
  int hue = 0;
  // Not computed from avatar, so the two have to be set together.
  bool has_avatar = false;
  bool online = false;
  bool staff = false;

  bool operator==(const PersonResult&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("letter", &PersonResult::letter),   field("status", &PersonResult::status),
                      field("id_text", &PersonResult::id_text), field("id", &PersonResult::id),
                      field("name", &PersonResult::name),       field("avatar", &PersonResult::avatar),
                      field("hue", &PersonResult::hue),         field("has_avatar", &PersonResult::has_avatar),
                      field("online", &PersonResult::online),   field("staff", &PersonResult::staff)};
  }
};
using PersonResultModel = RowListModel<PersonResult>;

// One message of the open conversation.
struct MessageItem {
  QString sender_name;
  QString day_label;
  QString error_text;
  QString id;
  QString text;
  QString time_text;
  QString voice_length;
  // A plain int, so the compiler accepts values outside 0 to 4. An item left at the default reads
  // 0 even when outgoing is false, so look at outgoing first.
  int status = 0;  // own, a states::MessageStatus: 0 waiting, 1 sent, 2 delivered, 3 read, 4 failed
  bool recent = false;
  bool edited = false;
  bool outgoing = false;
  bool system = false;
  bool voice = false;

  // A status going from 1 to 2 makes the item unequal to its earlier copy, though its texts are
  // the same.
  bool operator==(const MessageItem&) const = default;
  static constexpr auto fields() {
    // The member pointers differ in type (QString, int, bool), hence a tuple and not an array.
    return std::tuple{field("sender_name", &MessageItem::sender_name),
                      field("day_label", &MessageItem::day_label),
                      field("error_text", &MessageItem::error_text),
                      field("id", &MessageItem::id),
                      field("text", &MessageItem::text),
                      field("time_text", &MessageItem::time_text),
                      field("voice_length", &MessageItem::voice_length),
                      field("status", &MessageItem::status),
                      field("recent", &MessageItem::recent),
                      field("edited", &MessageItem::edited),
                      field("outgoing", &MessageItem::outgoing),
                      field("system", &MessageItem::system),
                      field("voice", &MessageItem::voice)};
  }
};
using MessageItemModel = RowListModel<MessageItem>;

}  // namespace zavc::ui
