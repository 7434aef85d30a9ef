// The open chat's composer and the actions on its messages: sending, an
// edit of an own message (the composer takes its text and the focus),
// deleting one for everyone, sending a failed one again, and the call and
// connection with the chat's peer.
#pragma once

#include <QString>

#include "ui/messenger/page_core.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

class Composer {
 public:
  Composer(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // Sends the text, or commits the edit under way.
  void send(const QString& text);
  void start_edit(const QString& id);
  void cancel_edit();
  void delete_message(const QString& id);
  void retry(const QString& id);
  // call: a call to the direct chat's peer; else a connection with it.
  void peer_action(bool call);

 private:
  PageCore& core_;
  MessagesController& page_;
};

}  // namespace zavc::ui::messenger_ui
