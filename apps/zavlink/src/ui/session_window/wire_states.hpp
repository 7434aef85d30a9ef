// The host's codes as the facade's named states. The window's enums keep
// the wire values (checked here), so a code this build does not name still
// passes through unchanged and the window compares it by value.
#pragma once

#include "zavc/ui/session_window_states.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::ui::session_window {

#define ZAVC_SAME_CODE(ui_enum, wire_enum, name) \
  static_assert(int(ui::ui_enum::name) == int(wire::wire_enum::name), #ui_enum "::" #name " differs from the wire")

ZAVC_SAME_CODE(CallStatus, CallStatus, NoCall);
ZAVC_SAME_CODE(CallStatus, CallStatus, Asking);
ZAVC_SAME_CODE(CallStatus, CallStatus, Running);
ZAVC_SAME_CODE(CallStatus, CallStatus, Declined);
ZAVC_SAME_CODE(CallStatus, CallStatus, Failed);
ZAVC_SAME_CODE(InputApplied, InputApplied, Applied);
ZAVC_SAME_CODE(InputApplied, InputApplied, NoControl);
ZAVC_SAME_CODE(InputApplied, InputApplied, OwnerActive);
ZAVC_SAME_CODE(InputApplied, InputApplied, OneWindow);
ZAVC_SAME_CODE(InputApplied, InputApplied, NoPicture);
ZAVC_SAME_CODE(InputApplied, InputApplied, SecureDisplay);
ZAVC_SAME_CODE(InputApplied, InputApplied, Refused);
ZAVC_SAME_CODE(AdminMode, AdminMode, Unavailable);
ZAVC_SAME_CODE(AdminMode, AdminMode, Entering);
ZAVC_SAME_CODE(AdminMode, AdminMode, On);
ZAVC_SAME_CODE(AdminMode, AdminMode, NeedsControl);
ZAVC_SAME_CODE(AdminMode, AdminMode, Off);
ZAVC_SAME_CODE(ShareStatus, ShareStatus, Showing);
ZAVC_SAME_CODE(ShareStatus, ShareStatus, Paused);
ZAVC_SAME_CODE(ShareStatus, ShareStatus, PictureOff);
ZAVC_SAME_CODE(ShareStatus, ShareStatus, NoShare);
ZAVC_SAME_CODE(ControlReply, ControlReply, Asked);
ZAVC_SAME_CODE(ControlReply, ControlReply, Granted);
ZAVC_SAME_CODE(ControlReply, ControlReply, Refused);
ZAVC_SAME_CODE(ControlReply, ControlReply, Unavailable);

#undef ZAVC_SAME_CODE

inline ui::CallStatus::Value to_ui(wire::CallStatus s) { return static_cast<ui::CallStatus::Value>(s); }
inline ui::InputApplied::Value to_ui(wire::InputApplied s) { return static_cast<ui::InputApplied::Value>(s); }
inline ui::AdminMode::Value to_ui(wire::AdminMode s) { return static_cast<ui::AdminMode::Value>(s); }
inline ui::ShareStatus::Value to_ui(wire::ShareStatus s) { return static_cast<ui::ShareStatus::Value>(s); }
inline ui::ControlReply::Value to_ui(wire::ControlReply s) { return static_cast<ui::ControlReply::Value>(s); }

}  // namespace zavc::ui::session_window
