// The requests one window area answers for the others, by name: the
// answering area implements the interface and hands it in through the run's
// area::Requests before any area starts. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::host {
struct ShareSource;
}
namespace zavc::viewer {
struct ViewerSession;
}

namespace zavc::model {

// The main window's connect card, as the other areas reach it: the call
// view while a call placed from it is being connected, the contacts and the
// messenger to connect to someone.
class ConnectCard {
 public:
  virtual ~ConnectCard() = default;
  // Puts `target` into the card on the home page and starts it, as a typed
  // one would: a call when `call`, else with the purpose the card shows.
  virtual void start(const std::string& target, bool call) = 0;
  // Ends the running attempt.
  virtual void cancel() = 0;
  // The pairing check code of the running attempt; empty when none.
  virtual std::string check_code() const = 0;
};

// Picture-in-picture: a session window's picture out into a small window
// of its own and back, or back once it is wanted in its session window again.
class PictureRequests {
 public:
  virtual ~PictureRequests() = default;
  virtual void toggle(std::uint64_t key) = 0;
  virtual void put_back(std::uint64_t key) = 0;
};

// The host's screen-or-window picker, as the session panel, the tray, the
// call view and the session windows open it.
class PickerRequests {
 public:
  virtual ~PickerRequests() = default;
  // To start showing (to one session, or every call when none is given) or
  // to change what is shown.
  virtual void open(std::optional<std::uint64_t> session, bool change) = 0;
  // A session window's "show my screen": the picker, owned by "w:<key>"
  // and offered to `audience`, hands what was picked to `chosen`.
  using Chosen = std::function<void(const host::ShareSource& source, bool protect, std::uint8_t quality)>;
  virtual void open_own(std::uint64_t key, const std::string& audience, Chosen chosen) = 0;
};

// The main window's call view, as the connect card, the messenger's drops
// and the session windows reach it.
class CallViewRequests {
 public:
  virtual ~CallViewRequests() = default;
  // The call view is on screen; false without one.
  virtual bool in_sight() const = 0;
  // Files dropped on the main window during a call, all of one drop in
  // its order: they go out in the call's chat.
  virtual void drop_files(const std::vector<std::string>& paths) = 0;
  // The connect card places a call to what was typed: the call view shows
  // the outgoing call; or that attempt ended without a session (cancelled,
  // failed), and the call view forgets it.
  virtual void call_placed(const std::string& typed) = 0;
  virtual void call_dropped() = 0;
  // The call view is wanted back (the tray, a call's session window, an
  // answered call): it shows, and the share toast goes.
  virtual void bring_back() = 0;
};

// The host's session panel, as the tray brings a hidden one back.
class PanelRequests {
 public:
  virtual ~PanelRequests() = default;
  virtual void show() = 0;
};

// The host's session chat window, kept by its area: shown when asked (the
// panel's chat button); files handed to the host's call go out in it.
class HostChatRequests {
 public:
  virtual ~HostChatRequests() = default;
  virtual void show() = 0;
  virtual void send_files(const std::vector<std::string>& paths) = 0;
};

// The share toast, which the picker's area shows: the peer of session `key`
// started showing while its view is out of sight; or that view came back or
// the peer stopped. The toast also goes with its session.
class ShareToastRequests {
 public:
  virtual ~ShareToastRequests() = default;
  virtual void show(std::uint64_t key, const std::string& peer_name) = 0;
  // Closes the toast of session `key`, if it is the one shown.
  virtual void close(std::uint64_t key) = 0;
  // Closes whichever toast is shown (the call view came back).
  virtual void close_any() = 0;
};

// What the tray's area answers while it runs; false without a tray.
class TrayRequests {
 public:
  virtual ~TrayRequests() = default;
  // Its icon is there, with its menu, to bring a hidden panel back.
  virtual bool way_back() const = 0;
  // A closed session window keeps its session running in the background
  // (the program stays in the tray).
  virtual bool keep_in_background() const = 0;
};

// Brings one more computer into this computer's calls (the call view's
// "add participant"), answered by the area that places such calls.
class ParticipantRequests {
 public:
  virtual ~ParticipantRequests() = default;
  // An error text for the form, or empty when the call was started;
  // `notice` shows a status line (UI thread).
  virtual std::string call(const std::string& target, std::function<void(std::string)> notice) = 0;
};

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

// The session windows' area, as the connect card hands it a session it
// connected: the session's window opens, and its key in the run's session
// list comes back (the card ends the session there), or an error says why
// not.
class SessionWindowRequests {
 public:
  virtual ~SessionWindowRequests() = default;
  virtual Result<std::uint64_t> open(SessionOpen session) = 0;
};

}  // namespace zavc::model
