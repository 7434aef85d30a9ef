// Which chat the messenger page shows: opening one (from the list, a
// device ID or another controller), closing it, the main window's pages
// coming into view, and the count of selections that lets late work ask
// whether its chat is still the selected one.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "ui/messenger/page_core.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

class OpenChat {
 public:
  OpenChat(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // Shows the chat on the messenger page with an empty composer; those of
  // its people without a card are asked for at once, the others' cards
  // after the selection pause.
  void show(const std::string& chat_id);
  void close();
  // A device ID as typed ("482 913 053"): its direct chat; anything else is
  // ignored, and before the engine the page says it waits for the server.
  void open_with(const QString& target);
  // A page of the main window was shown: the lists refresh, the people's
  // cards on the contacts and messenger pages (the open chat's older than
  // 30 s), the newest message in view.
  void page_shown(Page page);
  // Each shown conversation counts one selection: work started for a chat
  // asks whether it is still the selected one (false while the state is busy).
  std::uint64_t selection_count();
  bool selection_still_current(std::uint64_t count);

 private:
  PageCore& core_;
  MessagesController& page_;
};

}  // namespace zavc::ui::messenger_ui
