// The host's session panel in the windowed run: one window while others see
// or control this computer, made on the first wanted session list, written
// on every list, dropped when none is wanted. Its signals become host
// operations. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "zavc/calls/hub.hpp"
#include "host/session.hpp"
#include "settings/settings.hpp"
#include "ui/panel/logic.hpp"
#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::ui {
struct CallInviteRow;
struct PanelParticipant;
class SessionPanelFacade;
class UiWindow;
}  // namespace zavc::ui

namespace zavc::model {
class CallRegistry;
}

namespace zavc::ui::panel {

// The panel's lasting choices.
struct PanelPrefs {
  bool compact = false;
  bool mini = false;
  std::optional<Point> position;        // the top-centre point, in pixels
  zavc::settings::VoiceSettings voice;  // the call's sound (all but the computer sound's volume)
  bool operator==(const PanelPrefs&) const = default;
};

struct PanelDeps {
  std::weak_ptr<host::HostSessions> sessions;
  // The run's calls: "Завершить звонок" ends the host's calls through them.
  std::weak_ptr<model::CallRegistry> calls;
  // The book's name for a peer's ID (default: none).
  area::BookName book_name;
  // Remote input may have made a press now; the area gives the run's owner activity (default: never).
  std::function<bool()> remote_input_recent;
  std::function<Result<std::vector<macos::MonitorChoice>>()> monitors;  // default macos::monitor_choices
  // What the panel should not cover, on the screen in pixels: the call
  // view's header and control bar while the main window shows a call.
  std::function<std::vector<Rect>()> keep_clear;
  // The choices as read at start, and where a change goes (off the UI thread
  // is the store's business); empty: kept for this run only.
  PanelPrefs prefs;
  std::function<void(const PanelPrefs&)> save_prefs;
  // A way back for a hidden panel (the tray menu); without one the panel
  // refuses to hide.
  std::function<bool()> can_unhide;
  std::function<void()> hidden_changed;  // the tray rebuilds its menu
  // A desktop notification (title, text); default the system's.
  std::function<void(const std::string&, const std::string&)> notify;
  std::function<void()> show_main_window;
  // Opens a folder; default the system's opener.
  std::function<void(const std::filesystem::path&)> open_folder;
  // Opens the screen-or-window picker to start showing, or (true) to
  // change what is shown; empty: not offered.
  std::function<void(bool change)> open_picker;
  // Starts a call to a checked ID from the add-to-call form; empty: calls
  // cannot be started here yet, and the form says nothing more.
  std::function<void(sign::DeviceId)> call_peer;
  // The host's microphone for its calls (on = not muted).
  std::function<void(bool on)> host_mic;
  // Who is in the host's call, in the hub's order.
  std::function<std::vector<zavc::calls::CallParticipant>()> participants;
  // The call's sound settings reach the call audio.
  std::function<void(const zavc::settings::VoiceSettings&)> apply_voice;
  // The people the add-to-call form offers (reads the book: blocking, so it
  // runs through `background` and comes back through `post`).
  std::function<std::vector<CallInviteRow>()> read_contacts;
  std::function<void(std::function<void()>)> background;
  std::function<bool(std::function<void()>)> post;
  // The chat button: shows the call's chat; false when there is none to show.
  std::function<bool()> open_chat;
  // True while a peer's chat line goes to a window that keeps its own unread
  // count (the session's chat window): the panel then shows that count and
  // does not add the line itself.
  std::function<bool()> chat_counted_elsewhere;
  // The host's microphone level (0..1) for the sound drop-down's meter, read
  // while that drop-down is open.
  std::function<float()> mic_level;
};

// How often the sound drop-down's meter is read.
inline constexpr int k_meter_interval_ms = 100;

// The call block's rows: name, the ID before it (with spaces), speaking above 0.02.
std::vector<PanelParticipant> participant_rows(const std::vector<zavc::calls::CallParticipant>& people);
// The add-to-call form's contacts from the book's (target, name) pairs:
// device IDs only, shown as "482 913 053" and called as "482-913-053",
// unnamed ones by their ID.
std::vector<CallInviteRow> contact_rows(const std::vector<std::pair<std::string, std::string>>& book);

class PanelController : public std::enable_shared_from_this<PanelController> {
 public:
  static std::shared_ptr<PanelController> create(PanelDeps deps);
  ~PanelController();
  PanelController(const PanelController&) = delete;
  PanelController& operator=(const PanelController&) = delete;

  // Every session list after a change.
  void update(const std::vector<host::HostSessionInfo>& sessions);
  // Received files and chat, by the host events.
  void note_received(const ReceivedNote& note);
  // A transfer that arrived only in part, as a desktop notice.
  void note_stopped(const std::string& text) { deps_.notify("Zavlink", text); }
  void note_unread_chat(int count);
  // A peer's chat line: counted here unless its own window counts it.
  void chat_received();
  // The tray's "show the panel".
  void unhide();
  void close();

  // The open window and its facade; null when there is none.
  SessionPanelFacade* facade() const;
  UiWindow* window() const;
  bool hidden() const { return hidden_; }
  const PanelPrefs& prefs() const { return deps_.prefs; }

  // Sizes the window by its layout and puts it in its place.
  void fit_and_place();

 private:
  struct Window;
  explicit PanelController(PanelDeps deps);
  Result<void> open();
  void connect_signals();
  void write(const std::vector<host::HostSessionInfo>& sessions);
  void save();
  void refresh_participants();
  void load_contacts();
  void follow_meter();
  std::shared_ptr<host::HostSessions> registry() const { return deps_.sessions.lock(); }

  PanelDeps deps_;
  std::shared_ptr<Window> window_;
  bool hidden_ = false;
  bool contacts_loading_ = false;
  // Where the last received batch went: the link opens it, else the downloads.
  std::optional<std::filesystem::path> received_folder_;
  // Where the drag began: the window's place and the pointer's, on screen.
  std::optional<std::pair<Point, Point>> drag_start_;
};

}  // namespace zavc::ui::panel
