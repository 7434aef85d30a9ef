// Whether the user reads the open chat: the engine marks it read (and sends
// the read receipts) only while the messenger page shows it in a focused
// window; and the desktop notices of messages the user does not see.
#pragma once

#include <optional>
#include <string>

#include "ui/messenger/logic.hpp"
#include "ui/messenger/page_core.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

class ReadReceipts {
 public:
  ReadReceipts(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // The chat the user reads from now on; none: no chat is being read.
  void reading(std::optional<std::string> chat_id);
  // The page or the window's focus changed: the open chat is read while it
  // is in sight, and is no longer read otherwise.
  void follow();
  // An incoming message: a notice unless the user reads that very chat, at
  // most one per chat in a few seconds.
  void notify_incoming(const zavc::messenger::MessageNotice& notice);

 private:
  PageCore& core_;
  MessagesController& page_;
  NoticeGaps gaps_;
};

}  // namespace zavc::ui::messenger_ui
