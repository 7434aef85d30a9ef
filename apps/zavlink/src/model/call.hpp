// One call as every window shows it: its state as plain data with named
// states, and the actions as methods. A session window's controller owns
// the viewer call of its session; the call view's area owns the host calls
// over the host sessions. The windows find calls in the CallRegistry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zavc/ui/session_window_states.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::model {

// Whose call: this computer's viewer session, a host session of it, a
// computer this one added to its calls (a leg, with no window), or the
// connect card's attempt to call (until its session opens).
enum class CallSide { Viewer = 0, Host = 1, Leg = 2, Outgoing = 3 };

// The call inside a session.
enum class CallPhase { None = 0, Asking = 1, Running = 2, Declined = 3, Failed = 4 };

// How the call's connection runs; Connecting until its route is known.
enum class CallLink { Connecting = 0, Direct = 1, Relayed = 2 };

enum class Microphone { On = 0, Off = 1 };

// The peer's screen in the call's session; Hidden: its picture is off here.
enum class PeerScreen { None = 0, Showing = 1, Paused = 2, Hidden = 3 };

// This computer's screen shown to the call's peer; Unseen while the peer
// has its picture off.
enum class OwnScreen { Off = 0, Shown = 1, Paused = 2, Unseen = 3 };

// What of this computer is shown: a window (id not 0) or a display.
struct OwnSource {
  std::uint64_t window = 0;
  int monitor = 0;
  std::string caption;  // the window's title
  bool operator==(const OwnSource&) const = default;
};

// Files in the call: Unavailable where the peer's version takes none,
// NotAllowed where the session's rights forbid them.
enum class Files { Unavailable = 0, Available = 1, NotAllowed = 2 };

// What became of a chat line or files handed to a call: shown by the
// call's own window (which reports them back), sent (the caller shows
// them), queued until the call connects, or refused (no one takes them).
enum class Handed { Shown = 0, Sent = 1, Queued = 2, Refused = 3 };

// Control of the peer's screen (viewer side) and of this one (host side).
struct CallControl {
  bool granted = false;  // the host gave the right to control
  bool enabled = false;  // and this viewer has it switched on
  bool requestable = false;
  bool host_has_mouse = false;                                   // the host's owner moves the mouse now
  ui::ControlRequest::Value request = ui::ControlRequest::Idle;  // this viewer's last request
  bool peer_controls_mine = false;                               // the peer controls this computer's screen
  bool operator==(const CallControl&) const = default;
};

struct CallState {
  std::uint64_t id = 0;  // the session window's key, or the host session's id
  CallSide side = CallSide::Viewer;
  CallPhase phase = CallPhase::None;
  // The session was opened for the call (a call window, or a host session
  // that carries only the call).
  bool call_session = false;
  // A viewer call the main window's call view shows instead of a window.
  bool in_call_view = false;
  std::string peer_name;
  std::string peer_key;     // hex; finds the other sessions with the same peer
  std::string status_line;  // the host's line about its call
  CallLink link = CallLink::Connecting;
  int seconds = 0;
  Microphone mic = Microphone::On;
  bool chat = true;
  Files files = Files::Unavailable;
  PeerScreen peer_screen = PeerScreen::None;
  int frame_width = 0;
  int frame_height = 0;
  std::string shared_title;  // the peer's shared window; empty for a whole screen
  CallControl control;
  OwnScreen own_screen = OwnScreen::Off;
  OwnSource own_source;
  std::string own_notice;  // what became of this computer's shown screen
  std::string check_code;  // the pairing check code of a call being placed
  bool operator==(const CallState&) const = default;

  // Asked or running: the call is under way.
  bool under_way() const { return phase == CallPhase::Asking || phase == CallPhase::Running; }
  // This computer's screen goes to the peer (whether it looks or not).
  bool own_screen_shown() const { return own_screen == OwnScreen::Shown || own_screen == OwnScreen::Unseen; }
};

// Whether a host call belongs to the call shown in the main window: its
// session was opened for it, or its call runs.
bool in_host_call(const CallState& h);

// A call is on: one the main window's call view shows. A viewer call shown
// there and under way, a call being placed, or a host call (its session
// was opened for the call, or its call runs).
bool call_on(const std::vector<CallState>& calls);
// This program is in a call, whichever window shows it: quitting would end it.
bool in_any_call(const std::vector<CallState>& calls);

// The sides' states meet by name: a code this build does not know is no call.
CallPhase call_phase(wire::CallStatus status);
ui::CallStatus::Value call_status(CallPhase phase);
PeerScreen peer_screen(wire::ShareStatus status);
ui::ShareStatus::Value share_status(PeerScreen screen);

// A session window's transfers, as the call view shows a call session's.
enum class TransferKind : int { OutgoingFile = 0, OutgoingBatch = 1, IncomingBatch = 2, IncomingFile = 3 };
// Running, done, failed, waiting for the other side's answer.
enum class TransferState : int { Running = 0, Done = 1, Failed = 2, Waiting = 3 };

// How a call ended, as its session's close says: the peer left it (or
// ended it), or the link to the peer was lost.
enum class CallEnd { Left = 0, Lost = 1 };
// A session whose link was lost ended its call as lost; any other end is a leaving.
CallEnd call_end(bool link_lost);

// A picture size in pixels that a viewer asks its host for.
struct PictureSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// A window's logical size at its scale factor in physical pixels: rounded
// (halves away from zero), each side clamped to 0…65,535, not a number 0.
PictureSize physical_size(double width, double height, double scale);

// Input on the call view's stage, for the peer's shown screen: the pointer,
// and the main window's keys while the stage has them (LetGo: every key
// sent down goes up, the stage lost them).
struct StageInput {
  enum class Kind { Move = 0, Button = 1, Scroll = 2, Key = 3, LetGo = 4 };
  Kind kind = Kind::Move;
  float x = 0, y = 0;  // fractions of the picture, or the scroll's steps
  int button = 0;
  bool down = false;      // a button or key pressed, not released
  std::uint32_t key = 0;  // the key's native (X) code
  std::string text;       // what the key types, UTF-8
};

class Call {
 public:
  virtual ~Call() = default;
  virtual CallState state() const = 0;
  // Ends the call: only CallRegistry::hang_up calls this.
  virtual void hang_up() = 0;
  virtual void set_mic(bool on) = 0;
  virtual Handed send_chat(const std::string& text) = 0;
  virtual Handed send_files(std::vector<std::string> paths) = 0;
  virtual void request_control() = 0;
  virtual void take_control_back() = 0;
  // Starts (with the picker where the side has one) or stops showing this
  // computer's screen to the call's peer.
  virtual void show_screen(bool on) = 0;
  virtual void stage_input(const StageInput& input) = 0;
  // Whether the main window that shows the call is in sight: a viewer call
  // unseen asks its host to stop sending its picture, and to send it again
  // once seen. Calls without a picture ignore it.
  virtual void set_seen(bool seen) { (void)seen; }
  // Ends the call's whole session: a session that only carried what the
  // call showed (this computer's screen shown back to a peer).
  virtual void close_session() {}
  // The size the main window's call view shows the call's picture at: the
  // host is asked for pictures of it; none: of the call's own window's
  // size again. Calls without a picture ignore it.
  virtual void set_shown_size(std::optional<PictureSize> size) { (void)size; }
};

// A call whose one action is its end: a computer added to this computer's
// call has no window, screen or chat of its own to act on.
class EndOnlyCall : public Call {
 public:
  void set_mic(bool) override {}
  Handed send_chat(const std::string&) override { return Handed::Refused; }
  Handed send_files(std::vector<std::string>) override { return Handed::Refused; }
  void request_control() override {}
  void take_control_back() override {}
  void show_screen(bool) override {}
  void stage_input(const StageInput&) override {}
};

}  // namespace zavc::model
