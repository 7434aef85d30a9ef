#include "host/host_state.hpp"

namespace zavc::host {

HostState desktop_state() {
  auto activity = std::make_shared<OwnerActivity>(system_thread_clock());
  auto frames = std::make_shared<ShareFrames>(
      [] { return macos::displays(); }, [](mac_frame::FrameRequest r) { mac_frame::show_frame_window(std::move(r)); },
      *activity);
  return {std::move(activity), std::make_shared<PromptWindows>(), std::move(frames)};
}

const HostState& process_state() {
  // Never freed: a session thread still draining at exit may read it after
  // the process's statics are gone.
  static const HostState* state = new HostState(desktop_state());
  return *state;
}

}  // namespace zavc::host
