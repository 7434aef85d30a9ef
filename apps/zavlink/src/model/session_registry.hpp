// The viewer's session windows of the run as the other windows list them:
// the tray's lines, the call view, picture-in-picture and the share toast
// find a window here by its key instead of being handed it by each other.
// The session window area adds its windows and takes them out; the
// registry holds them weakly. UI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQuickWindow;

namespace zavc::ui {
class SessionWindowFacade;
}

namespace zavc::model {

struct SessionEntry {
  std::uint64_t key = 0;
  std::string peer_name;
  std::string peer_key;  // hex; empty when the peer's key is not known
  bool hidden = false;   // its window is out of sight, or its picture is in a window of its own
  bool in_call = false;  // a call runs in it
  bool call_only = false;
  bool in_call_view = false;  // the main window's call view shows it instead of its window
  bool operator==(const SessionEntry&) const = default;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual SessionEntry entry() const = 0;
  // Brings its view back: its window, or the call view for a call shown there.
  virtual void reopen() = 0;
  // Ends the session and closes its window.
  virtual void close_session() = 0;
  // The window's facade and platform window; null once it is gone.
  virtual ui::SessionWindowFacade* facade() = 0;
  virtual QQuickWindow* window() = 0;
};

class SessionRegistry : public QObject {
  Q_OBJECT

 public:
  void add(const std::shared_ptr<Session>& session);
  void remove(std::uint64_t key);
  std::shared_ptr<Session> find(std::uint64_t key) const;
  // The live sessions in opening order.
  std::vector<std::shared_ptr<Session>> sessions() const;
  std::vector<SessionEntry> entries() const;

  void reopen(std::uint64_t key);
  void close(std::uint64_t key);
  void close_all();

  // Whether a closed window keeps its session running in the background,
  // as the tray's area tells it (the program stays in the tray); not without one.
  void set_keep_in_background(std::function<bool()> rule) { keep_ = std::move(rule); }
  bool keep_in_background() const { return keep_ && keep_(); }

  // A session's entry changed: the readers look again.
  void touch() { Q_EMIT changed(); }
  // The session's picture, out in a window of its own, is wanted back in
  // its session window.
  void ask_picture_back(std::uint64_t key) { Q_EMIT picture_back(key); }

 Q_SIGNALS:
  void changed();
  // The session left (closed); its key is never given again.
  void gone(quint64 key);
  void picture_back(quint64 key);

 private:
  struct Item {
    std::uint64_t key;
    std::weak_ptr<Session> session;
  };
  std::vector<Item> items_;
  std::function<bool()> keep_;
};

}  // namespace zavc::model
