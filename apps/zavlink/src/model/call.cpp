/*
 * Stateless helpers that answer questions about calls and translate their codes. Status codes
 * arriving from the wire become model enums, and separate functions turn those into the values the
 * interface shows, so neither side's numbering leaks into the other. The predicates read CallState
 * copies and change nothing, and in_any_call builds on call_on, which builds on in_host_call.
 */
#include "model/call.hpp"

#include <algorithm>
#include <cmath>

namespace zavc::model {

PictureSize physical_size(double width, double height, double scale) {
  auto px = [scale](double v) {
    const double r = std::round(v * scale);
    // The finite check comes first because std::clamp passes a NaN through and casting that to an
    // integer is undefined. Infinity gives 0 too, not the maximum: 1001 at scale 1.25 gives 1251,
    // 70000 at 1 gives 65535.
    return static_cast<std::uint16_t>(std::isfinite(r) ? std::clamp(r, 0.0, 65535.0) : 0.0);
  };
  return {px(width), px(height)};
}

CallEnd call_end(bool link_lost) { return link_lost ? CallEnd::Lost : CallEnd::Left; }

bool in_host_call(const CallState& h) { return h.call_session || h.phase == CallPhase::Running; }

bool call_on(const std::vector<CallState>& calls) {
  for (const auto& c : calls) {
    switch (c.side) {
      case CallSide::Viewer:
        if (c.in_call_view && c.under_way()) return true;
        break;
      case CallSide::Outgoing:
        // Counts in whatever phase it is, unlike the viewer and leg cases.
        return true;
      case CallSide::Host:
        if (in_host_call(c)) return true;
        break;
      // A participant this computer added goes on in the call view after
      // the peer who was called leaves.
      case CallSide::Leg:
        if (c.under_way()) return true;
        break;
    }
  }
  return false;
}

bool in_any_call(const std::vector<CallState>& calls) {
  // The second test adds viewer calls shown in their own window: one with in_call_view false and
  // phase Asking fails call_on but is under way.
  return call_on(calls) || std::any_of(calls.begin(), calls.end(), [](const CallState& c) { return c.under_way(); });
}

CallPhase call_phase(wire::CallStatus status) {
  switch (status) {
    case wire::CallStatus::NoCall:
      return CallPhase::None;
    case wire::CallStatus::Asking:
      return CallPhase::Asking;
    case wire::CallStatus::Running:
      return CallPhase::Running;
    case wire::CallStatus::Declined:
      return CallPhase::Declined;
    case wire::CallStatus::Failed:
      return CallPhase::Failed;
  }
  // Reached only by a value outside the named codes, since the switch has no default.
  return CallPhase::None;
}

ui::CallStatus::Value call_status(CallPhase phase) {
  switch (phase) {
    case CallPhase::None:
      return ui::CallStatus::NoCall;
    case CallPhase::Asking:
      return ui::CallStatus::Asking;
    case CallPhase::Running:
      return ui::CallStatus::Running;
    case CallPhase::Declined:
      return ui::CallStatus::Declined;
    case CallPhase::Failed:
      return ui::CallStatus::Failed;
  }
  return ui::CallStatus::NoCall;
}

PeerScreen peer_screen(wire::ShareStatus status) {
  switch (status) {
    case wire::ShareStatus::Showing:
      return PeerScreen::Showing;
    case wire::ShareStatus::Paused:
      return PeerScreen::Paused;
    case wire::ShareStatus::PictureOff:
      // PictureOff and Hidden are the same state under two names; share_status maps it back.
      return PeerScreen::Hidden;
    case wire::ShareStatus::NoShare:
      return PeerScreen::None;
  }
  return PeerScreen::None;
}

ui::ShareStatus::Value share_status(PeerScreen screen) {
  switch (screen) {
    case PeerScreen::Showing:
      return ui::ShareStatus::Showing;
    case PeerScreen::Paused:
      return ui::ShareStatus::Paused;
    case PeerScreen::Hidden:
      return ui::ShareStatus::PictureOff;
    case PeerScreen::None:
      return ui::ShareStatus::NoShare;
  }
  return ui::ShareStatus::NoShare;
}

}  // namespace zavc::model
