// Presence as the run's pages share it: the messenger keeps the watch list
// and hears the server's answers; every page that shows presence (the
// recent computers, the contacts, the chats) follows this feed.
#pragma once

#include <QObject>

namespace zavc::model {

class PresenceFeed : public QObject {
  Q_OBJECT

 public:
  // UI thread: the presence of the listed people changed.
  void publish() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
};

}  // namespace zavc::model
