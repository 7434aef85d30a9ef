// The numbered states and codes of a session, named once for both ends.
// The values are what travels; a reader keeps a value it does not know.
#pragma once

#include <cstdint>

namespace zavc::wire {

// Application close codes of a session connection.
enum class CloseCode : std::uint64_t {
  Bye = 0,            // an ordinary end (the viewer also closes with it after a broken frame stream)
  Unauthorized = 3,   // the hello's token was not accepted
  WrongProtocol = 4,  // a protocol label the host does not serve
  EndedByHost = 10,   // the person at the host ended the session
  CallEnded = 11,     // a call-only session whose call is over
  Expired = 12,       // the session limit ran out
};
constexpr std::uint64_t code(CloseCode c) { return static_cast<std::uint64_t>(c); }

// The host's answer to a control request (HostMsg ControlAnswer).
enum class ControlReply : std::uint8_t {
  Asked = 0,        // the person at the host is being asked
  Granted = 1,      // control is on
  Refused = 2,      // refused now, or a refusal is too recent to ask again
  Unavailable = 3,  // nothing to control (no picture, one window, secure display) or nobody to ask
};

// Whether the viewer's input reaches the host's desktop, and if not, why
// (HostMsg InputState).
enum class InputApplied : std::uint8_t {
  Applied = 0,
  NoControl = 1,      // no control right
  OwnerActive = 2,    // the person at the host has the mouse
  OneWindow = 3,      // a single window is shown
  NoPicture = 4,      // paused at the host or the picture is off at the viewer
  SecureDisplay = 5,  // the viewer cannot show the secure display
  Refused = 8,        // the desktop refuses injected input
};

// A session's call (HostMsg CallState).
enum class CallStatus : std::uint8_t {
  NoCall = 0,
  Asking = 1,  // the person at the host is being asked
  Running = 2,
  Declined = 3,
  Failed = 4,  // the call audio could not start
};

// What the host shows (HostMsg ShareState).
enum class ShareStatus : std::uint8_t {
  Showing = 0,
  Paused = 1,
  PictureOff = 2,  // hidden by the viewer
  NoShare = 3,
};

// Administrator mode of a session (HostMsg AdminState).
enum class AdminMode : std::uint8_t {
  Unavailable = 0,
  Entering = 1,
  On = 2,
  NeedsControl = 3,
  Off = 4,
};

}  // namespace zavc::wire
