// The viewer's session windows of the run as the other windows list them:
// the tray's lines, the call view, picture-in-picture and the share toast
// find a window here by its key instead of being handed it by each other.
// The session window area adds its windows and takes them out; the
// registry holds them weakly. UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/call.hpp"
#include "model/requests.hpp"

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
  // Its picture out in a window of its own (its window hides), or back.
  virtual void set_picture_out(bool out) = 0;
  // The size, in physical pixels, of that window of its own while the
  // picture is out: the host is asked for pictures of it.
  virtual void set_out_size(PictureSize size) { (void)size; }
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

  // A session's entry changed: the readers look again.
  void touch() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
  // The session left (closed); its key is never given again.
  void gone(quint64 key);

 private:
  struct Item {
    std::uint64_t key;
    std::weak_ptr<Session> session;
  };
  std::vector<Item> items_;
};

}  // namespace zavc::model
