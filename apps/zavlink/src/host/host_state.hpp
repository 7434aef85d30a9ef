// The host's records that outlive a session: the owner's mouse, the question
// windows remote input keeps out of, and the frames around the shared areas.
// A run makes them once and hands them to its sessions and windows; a test
// makes its own.
#pragma once

#include <memory>

#include "host/frames.hpp"
#include "host/owner_activity.hpp"
#include "host/prompt_guard.hpp"

namespace zavc::host {

struct HostState {
  std::shared_ptr<OwnerActivity> activity;
  std::shared_ptr<PromptWindows> prompts;
  std::shared_ptr<ShareFrames> frames;
};

// Fresh records on this desktop's clock, frames and displays.
HostState desktop_state();

// The process's records, made on the first call. Only a run's start calls
// it: every run of the process shares the owner's mouse and the frames.
const HostState& process_state();

}  // namespace zavc::host
