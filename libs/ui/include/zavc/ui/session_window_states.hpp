// The session window's states as QML sees them: each a namespace of its own
// with one enum, so QML compares by name (`win.call_state ===
// CallStatus.Running`). The host's codes keep their wire values; the
// session window's controller checks them against the wire enums.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace zavc::ui {

// A session's call.
namespace CallStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  NoCall = 0,
  Asking = 1,  // the person at the host is being asked
  Running = 2,
  Declined = 3,
  Failed = 4,  // the call audio could not start
};
Q_ENUM_NS(Value)
}  // namespace CallStatus

// Whether this viewer's input reaches the host's desktop, and if not, why.
namespace InputApplied {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  Applied = 0,
  NoControl = 1,      // no control right
  OwnerActive = 2,    // the person at the host has the mouse
  OneWindow = 3,      // a single window is shown
  NoPicture = 4,      // paused at the host or the picture is off here
  SecureDisplay = 5,  // this viewer cannot show the secure display
  // Hosts on other systems send these two; administrator mode reaches both.
  LockedScreen = 6,
  LoginScreen = 7,
  Refused = 8,  // the desktop refuses injected input
};
Q_ENUM_NS(Value)
}  // namespace InputApplied

// Administrator mode of the session.
namespace AdminMode {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  Unavailable = 0,
  Entering = 1,
  On = 2,
  NeedsControl = 3,
  Off = 4,
};
Q_ENUM_NS(Value)
}  // namespace AdminMode

// What the host does with its screen.
namespace ShareStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  Showing = 0,
  Paused = 1,
  PictureOff = 2,  // hidden by this viewer
  NoShare = 3,
};
Q_ENUM_NS(Value)
}  // namespace ShareStatus

// The host's answer to a control request.
namespace ControlReply {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  Asked = 0,  // the person at the host is being asked
  Granted = 1,
  Refused = 2,      // refused now, or a refusal too recent to ask again
  Unavailable = 3,  // nothing to control, or nobody to ask
};
Q_ENUM_NS(Value)
}  // namespace ControlReply

// Where this viewer's own control request stands.
namespace ControlRequest {
Q_NAMESPACE
QML_ELEMENT
enum Value : int {
  Idle = 0,     // none asked, or control granted
  Waiting = 1,  // asked, no answer yet
  Refused = 2,
  Unavailable = 3,
};
Q_ENUM_NS(Value)
}  // namespace ControlRequest

}  // namespace zavc::ui
