// The messenger page's lists from the engine's snapshot: the own card, the
// book's suggestions, the chat list and the unread count, the open chat's
// rows, header and waiting notice, and the newest message brought into view.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/messenger/page_core.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

// The open chat's notice while its own messages wait for the server.
QString waiting_for_server_text();

class ChatList {
 public:
  ChatList(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // Everything the page shows, inside the state's hold.
  void refresh(PageState& st, MainWindow& w);
  // The end of the conversation into view once the list has laid out.
  void scroll_later();

 private:
  void write_suggestions(MessengerPageFacade& page, std::optional<std::uint32_t> own, std::uint64_t now);
  void write_chats(MessengerPageFacade& page, const zavc::messenger::Store& snap, std::optional<std::uint32_t> own,
                   std::uint64_t now, std::int64_t offset, const NameOf& name_of);
  // The open chat's rows and notice; false: the chat is gone.
  bool write_conversation(PageState& st, MainWindow& w, const zavc::messenger::Store& snap,
                          std::optional<std::uint32_t> own, Clock clock, bool online, const NameOf& name_of);
  void write_header(MainWindow& w, const zavc::messenger::Chat& chat, std::optional<std::uint32_t> own);

  PageCore& core_;
  MessagesController& page_;
};

}  // namespace zavc::ui::messenger_ui
