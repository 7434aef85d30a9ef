// Frames on the host's own screen around every area a viewer sees now,
// grey while the owner uses the mouse, and the process-wide hook through
// which the capture threads ask for a redraw.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/capture_control.hpp"
#include "host/owner_activity.hpp"
#include "zavc/platform/frame.hpp"

namespace zavc::host {

// The hook: installed once by whatever owns the session registry (with a
// weak reference to it); the capture threads call a copy of it.
using SharedAreaHook = std::function<void()>;
void set_shared_area_hook(SharedAreaHook hook);
SharedAreaHook shared_area_hook();

// The areas the sessions show, in session order without repeats: the
// shared window's area, or the selected monitor. Takes each session's area
// lock in turn; the registry calls it under its own lock.
std::vector<Monitor> shown_areas(std::span<const CaptureControl* const> sessions);

// An area of the combined pixel desktop as a frame rectangle in points
// (at least 9 × 9).
mac_frame::FrameRect frame_rect(const Monitor& area, const std::vector<macos::DisplayInfo>& displays);

// The frames last drawn; draws again only when the areas or the owner's
// activity changed.
class ShareFrames {
 public:
  using Displays = std::function<std::vector<macos::DisplayInfo>()>;
  using Show = std::function<void(mac_frame::FrameRequest)>;
  ShareFrames(Displays displays, Show show, OwnerActivity& activity);

  // True when a new request was drawn.
  bool publish(std::vector<Monitor> areas);

 private:
  Displays displays_;
  Show show_;
  OwnerActivity& activity_;
  std::mutex mutex_;
  std::optional<std::vector<Monitor>> published_;
  bool owner_active_ = false;
};

// shown_areas then publish; call after releasing the registry lock when the
// list was collected under it.
void update_share_frames(ShareFrames& frames, std::span<const CaptureControl* const> sessions);

}  // namespace zavc::host
