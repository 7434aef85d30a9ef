// A call's course in the call view: what a change of the shown call does
// (a fresh chat with its start line, the clock, the windows and the full
// screen left behind), what the end of a call takes along (what was shown
// in it, the people this computer added to it), who of those left by
// themselves, and whether the end came from this side.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/calls/call_core.hpp"

namespace zavc::ui::calls_ui {

class CallController;

class CallLifecycle {
 public:
  CallLifecycle(CallCore& core, CallController& owner) : core_(core), owner_(owner) {}

  // What the end of the shown call takes along; the phase that follows (the
  // added people's calls end with a call ended here, and the view with them).
  Phase call_over(const Phase& old_phase, const Phase& wanted, const std::vector<model::CallState>& windows,
                  const std::vector<model::CallState>& hosts);
  void change_phase(const Phase& old_phase, const Phase& wanted, const std::vector<model::CallState>& windows);
  // The call of this pass, for what its end takes along.
  void note_call(const Phase& wanted, bool same_call, const std::vector<model::CallState>& windows,
                 const std::vector<model::CallState>& hosts);

  // A call or session ended on this side by another route (the tray): the
  // call's end is not the peer's leaving.
  void note_ended_here();
  // A call was hung up through the registry: ended here when it is the call shown.
  void note_hang_up(model::CallSide side, std::uint64_t id);
  // A call's session closed: how the shown call ended, for the word on it.
  void note_end(model::CallSide side, std::uint64_t id, model::CallEnd how);
  // The registry's calls changed: someone added to the call who left it by
  // themselves is named, on the call view or, without one, on the main window.
  void follow_legs();

 private:
  // Leaves what the call view showed of a call that is over.
  void leave_call(const std::vector<model::CallState>& windows);

  CallCore& core_;
  CallController& owner_;
};

}  // namespace zavc::ui::calls_ui
