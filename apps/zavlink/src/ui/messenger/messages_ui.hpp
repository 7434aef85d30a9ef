// The messenger page's controller: it composes the page's parts over their
// shared core (page_core.hpp) and connects the page's actions to them.
// Engine changes from any thread end in one queued refresh. The parts:
//   ChatList (chat_list.cpp): the lists, the open chat's rows and header.
//   OpenChat (open_chat.cpp): which chat is shown, the pages coming into view.
//   Composer (composer.cpp): sending, editing, deleting and retrying
//     messages, the call and connection with the peer.
//   ReadReceipts (receipts.cpp): the open chat read while in sight, and the
//     notices of messages out of sight.
//   PeopleCards (people_cards.cpp, profile_sync.cpp): names, cards and
//     pictures of people, the own card, the card fetches.
//   PeopleSearch (people_search.cpp): the contacts page's directory search.
// The strangers' and group actions, the new-chat dialog, voice notes and
// the profile editor are the page's tools beside it (chat_tools.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/messenger/chat_list.hpp"
#include "ui/messenger/composer.hpp"
#include "ui/messenger/open_chat.hpp"
#include "ui/messenger/page_core.hpp"
#include "ui/messenger/people_cards.hpp"
#include "ui/messenger/people_search.hpp"
#include "ui/messenger/receipts.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController : public std::enable_shared_from_this<MessagesController> {
 public:
  // Connects the page's actions (UI thread).
  static std::shared_ptr<MessagesController> attach(const std::shared_ptr<MainWindow>& window, MessengerDeps deps);

  // The engine's hooks, safe from any thread; they hold the controller weakly.
  std::function<void()> change_hook();
  std::function<void(const zavc::messenger::MessageNotice&)> notice_hook();

  // UI thread: the started engine; the stored chats show at once.
  void attach_engine(EngineLink link);
  const zavc::messenger::EnginePtr& engine() const { return core_.engine(); }
  // UI thread: the address book that names people (read on the pool by the area).
  void set_book(std::vector<zavc::messenger::lists::BookItem> book);
  // The page again from the engine's snapshot (nothing while the state is busy).
  void refresh_chats();
  // Refreshes run so far (tests count them).
  int refresh_count() const { return refreshes_; }

  // The page's parts, for one another and the page's tools (UI thread).
  PageCore& core() { return core_; }
  ChatList& list() { return list_; }
  OpenChat& open_chat() { return open_; }
  Composer& composer() { return composer_; }
  ReadReceipts& receipts() { return receipts_; }
  PeopleCards& cards() { return cards_; }
  PeopleSearch& search() { return search_; }

 private:
  MessagesController(const std::shared_ptr<MainWindow>& window, MessengerDeps deps);
  void connect_actions(MainWindow& window);

  PageCore core_;
  std::shared_ptr<ChangeRelay> relay_;
  int refreshes_ = 0;
  ChatList list_{core_, *this};
  OpenChat open_{core_, *this};
  Composer composer_{core_, *this};
  ReadReceipts receipts_{core_, *this};
  PeopleCards cards_{core_, *this};
  PeopleSearch search_{core_, *this};
};

}  // namespace zavc::ui::messenger_ui
