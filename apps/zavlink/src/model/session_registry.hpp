// The viewer's session windows of the run as the other windows list them:
// the tray's lines, the call view, picture-in-picture and the share toast
// find a window here by its key instead of being handed it by each other.
// The session window area adds its windows and takes them out; the
// registry holds them weakly. UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/requests.hpp"
#include "zavc/core/error.hpp"

namespace zavc::viewer {
struct ViewerSession;
}

namespace zavc::model {

// What the opener knows of the session it wants a window for.
struct SessionRequest {
  std::string title;      // "Zavlink — …" follows from peer_name
  std::string peer_name;  // the peer's name or ID; IDs are shown with spaces
  std::string subtitle;   // the header's detail after the clock
  std::string verification_code;
  bool control_right = false;
  bool clipboard_right = false;
  bool files_right = false;
  bool files_only = false;
  bool call = false;
  bool mirrored = false;  // shown in the main window's call view: not in its own window
  // The peer's device key and ID text: showing this computer's screen back
  // to the peer needs them; without a key the window offers nothing.
  std::optional<std::array<std::uint8_t, 32>> peer_key;
  std::string peer_id_text;
  std::function<void()> control_granted;  // UI thread: the host granted control later on
};

// Called once when the window closes: the reason (none: closed here) and
// how long the window was open.
using SessionClosed =
    std::function<void(std::optional<std::string> reason, std::chrono::steady_clock::duration open_for)>;

// A connected session to show in a window of its own.
struct SessionOpen {
  SessionRequest request;
  std::shared_ptr<viewer::ViewerSession> session;
  SessionClosed closed;
};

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

  // The session windows' area opens the windows: it sets the opener while
  // it runs. Without one a session has nowhere to go.
  using Opener = std::function<Result<void>(SessionOpen)>;
  void set_opener(Opener opener) { opener_ = std::move(opener); }
  Result<void> open(SessionOpen session) const;

  void reopen(std::uint64_t key);
  void close(std::uint64_t key);
  void close_all();

  // The share toast, which the picker's area shows: the peer of session
  // `key` started showing while its view is out of sight; or that view came
  // back or the peer stopped. The toast also goes with its session.
  void ask_share_toast(std::uint64_t key, const std::string& peer_name) {
    Q_EMIT share_toast_wanted(key, QString::fromStdString(peer_name));
  }
  void end_share_toast(std::uint64_t key) { Q_EMIT share_toast_done(key); }

  // A session's entry changed: the readers look again.
  void touch() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
  // The session left (closed); its key is never given again.
  void gone(quint64 key);
  void share_toast_wanted(quint64 key, const QString& peer_name);
  void share_toast_done(quint64 key);

 private:
  struct Item {
    std::uint64_t key;
    std::weak_ptr<Session> session;
  };
  std::vector<Item> items_;
  Opener opener_;
};

}  // namespace zavc::model
