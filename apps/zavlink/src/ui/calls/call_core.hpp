// What the parts of the call view's controller share: the main window's
// UiState, the ports to the rest of the program, the one record of the call
// behind the re-entry guard (CallUi), and the clock, the pool and the
// registry's calls as every part reads them.
#pragma once

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/controller.hpp"
#include "area/services.hpp"
#include "model/call.hpp"
#include "ui/calls/logic.hpp"
#include "ui/calls/outgoing_call.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/ui/guard.hpp"
#include "zavc/ui/rows.hpp"

namespace zavc::ui {
class UiState;
}
namespace zavc::model {
class AddressBook;
class CallRegistry;
class SessionRegistry;
class SettingsModel;
}  // namespace zavc::model

namespace zavc::ui::calls_ui {

using model::in_host_call;

// The voice controls of the call's sound pop-up.
struct VoiceChoice {
  float mic_gain = 1.0f;
  float volume = 1.0f;
  bool noise = true;
  bool agc = true;
  bool echo = true;
  bool operator==(const VoiceChoice&) const = default;
};

// A thumbnail of this computer's shown screen: RGBA, 4 bytes a pixel.
struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The main window as the call view reaches it: its call page, full screen,
// its place in front, the stage's focus, whether it is in sight, and the
// notice it shows of who left a call.
class CallWindow {
 public:
  virtual ~CallWindow() = default;
  virtual void show_call_page() = 0;
  virtual void raise() = 0;
  virtual void set_full_screen(bool full) = 0;
  // The main window's focus on the call's stage.
  virtual bool screen_focus() const = 0;
  virtual void set_screen_focus(bool on) = 0;
  // On screen (not minimised).
  virtual bool in_sight() const = 0;
  // The call view is its shown page in the focused window.
  virtual bool call_view_in_sight() const = 0;
  // The notice over its pages of who left a call (and with whom it goes on).
  virtual void call_ended_notice(const std::string& text) = 0;
  // Device pixels per logical pixel of the window.
  virtual double pixel_ratio() const = 0;
};

// The program's call hubs as the call view uses them, with the sound
// devices behind them: the people and the microphone's level on the
// viewer's or the host's hub, the voice settings the running calls take at
// once, and whether someone is in a call already.
class CallSound {
 public:
  virtual ~CallSound() = default;
  virtual std::vector<Participant> participants(bool viewer) const = 0;
  virtual float mic_level(bool viewer) const = 0;
  // The microphone switch of the viewer's or the host's hub.
  virtual bool mic_on(bool viewer) const = 0;
  virtual void set_mic(bool viewer, bool on) = 0;
  virtual void apply_voice(const VoiceChoice& v) = 0;
  // Any thread.
  virtual bool in_call(const std::string& target) const = 0;
};

struct CallPorts {
  // The run's calls (the viewer calls of the session windows, the host
  // calls) and session windows; the call view acts on them.
  std::shared_ptr<model::CallRegistry> calls;
  std::shared_ptr<model::SessionRegistry> session_list;
  // The other areas' answers: the connect card while a call placed from it
  // connects, the one more computer added to a call, the picker.
  area::Requests requests;
  // The names the rest of the program shows, and whom to invite.
  std::shared_ptr<model::AddressBook> book;
  // Where the voice settings are stored.
  std::shared_ptr<model::SettingsModel> settings;
  // None: no main window; the call view counts as in sight.
  std::shared_ptr<CallWindow> window;
  std::shared_ptr<CallSound> sound;
  // The network's word on the presence of the computer being called, for
  // the line under its name.
  std::function<PeerSeen(std::uint32_t device_id)> presence;
  // The screen: a thumbnail of the shown window (id not 0) or display (blocking).
  std::function<std::optional<Thumbnail>(std::uint64_t window, int monitor)> grab_preview;
  // The pool, the timers, the clock, the file dialog, folders and notices;
  // none: nothing of these runs and the clock is the system's.
  std::shared_ptr<area::Services> services;
};

// Everything the controller knows about the current call.
struct CallUi {
  Phase phase;
  std::vector<std::string> file_ids;
  std::vector<std::string> deferred_files;
  std::optional<std::string> received_files_dir;
  std::optional<core::SteadyTime> waiting_since;
  std::optional<core::SteadyTime> preview_started;
  bool preview_pending = false;
  bool one_shot = false;
  bool open_chat_pending = false;
  std::optional<VoiceChoice> voice_unsaved;
  std::uint64_t voice_serial = 0;
  std::optional<std::uint64_t> call_session;
  std::shared_ptr<OutgoingCall> outgoing;
  std::uint64_t outgoing_serial = 0;
  std::vector<std::string> chat_ids;
  std::vector<std::string> deferred_texts;
  std::string status_text;
  std::uint64_t status_serial = 0;   // which status a timer may clear
  std::uint64_t ringing_serial = 0;  // the status of the call being placed
  std::optional<std::pair<core::SteadyTime, BookPairs>> book_cache;
  bool book_reading = false;
  std::optional<core::SteadyTime> connected_since;
  std::optional<bool> mic_choice;
  std::uint64_t echo_skip = 0;
  std::uint32_t unread = 0;
  ShareCode last_share_code = ShareCode::None;
  std::uint32_t item_seq = 0;
  std::vector<std::uint32_t> recent_call_ids;
  // The call of the last pass, for what its end takes along: the peer of a
  // viewer call and whether this computer's screen was shown to it, the
  // peers of a host call, and whether the call was connected.
  std::string call_peer_key;
  bool own_screen_shown = false;
  std::vector<std::string> host_call_peers;
  bool call_running = false;
  // The call was ended from this side (the hang-up button).
  bool ended_here = false;
  // How the shown call's session said it ended, once it did.
  std::optional<model::CallEnd> end_how;
  // The people this computer added to its calls, as the registry last
  // listed them (by the leg's id: its name, and whether it was answered),
  // and those whose call this side ended: the others left by themselves.
  struct LegSeen {
    std::string name;
    bool running = false;
  };
  std::map<std::uint64_t, LegSeen> legs;
  std::vector<std::uint64_t> legs_ended_here;
  std::vector<std::uint64_t> legs_lost;  // whose link was lost: they did not leave
  // For each session window the call view shows: whether the main window
  // was in sight when the pass last told that window.
  std::map<std::uint64_t, bool> peer_marks;
  // The session last asked for pictures of the stage's size, and that size.
  std::optional<std::uint64_t> sized_session;
  std::optional<model::PictureSize> sized;
};

class CallCore {
 public:
  CallCore(UiState* state, CallPorts ports);

  QPointer<UiState> state;
  CallPorts ports;
  // Reads from const members count as accesses too.
  mutable Guarded<CallUi> ui;

  core::SteadyTime now() const;
  std::int64_t wall_s() const;
  std::int64_t utc_offset() const;
  std::string now_hhmm() const;
  // The services' pool and UI thread, or nothing without services.
  bool background(std::function<void()> job) const;
  // A poster back to the UI thread that holds the services.
  std::function<bool(std::function<void()>)> poster() const;
  void after(std::chrono::milliseconds delay, std::function<void()> fn) const;

  // A read of a busy record answers Idle, as the guard's rule says.
  Phase phase() const;
  // The call view is the shown page of the focused main window.
  bool call_view_visible() const { return !ports.window || ports.window->call_view_in_sight(); }

  // The registry's calls of one side, in the order they came.
  std::vector<model::CallState> calls_of(model::CallSide side) const;
  std::shared_ptr<model::Call> viewer_call(std::uint64_t key) const;
  // The calls of the people added to the call that are under way and were
  // not ended here, in the order they came.
  std::vector<model::CallState> added_calls() const;
  // The names of the people added to the call who are in it now.
  std::vector<std::string> legs_in_call() const;
};

}  // namespace zavc::ui::calls_ui
