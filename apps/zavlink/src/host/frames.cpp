/*
 * Collects the areas that sessions show, converts them from desktop pixels to points and hands
 * them to a drawing callback when something changed. update_share_frames runs the whole path:
 * shown_areas, then publish, which calls frame_rect for each area. The redraw hook is separate
 * process-wide state behind its own mutex.
 */
#include "host/frames.hpp"

#include <algorithm>

#include "host/capture_plan.hpp"

namespace zavc::host {
namespace {

std::mutex g_hook_mutex;
SharedAreaHook g_hook;

}  // namespace

void set_shared_area_hook(SharedAreaHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

// Returns a copy, so the caller runs the hook without holding the lock. The copy is empty when no
// hook is installed, and calling an empty std::function throws.
SharedAreaHook shared_area_hook() {
  std::lock_guard lock(g_hook_mutex);
  return g_hook;
}

std::vector<Monitor> shown_areas(std::span<const CaptureControl* const> sessions) {
  std::vector<Monitor> out;
  for (const CaptureControl* s : sessions) {
    if (!s->shows()) continue;
    std::optional<Monitor> area;
    if (s->window_id.load() != 0) {
      area = s->shared_area();
    } else {
      area = s->monitor_at(s->monitor.load());
    }
    if (!area) continue;
    if (std::none_of(out.begin(), out.end(), [&](const Monitor& o) { return same_area(o, *area); })) {
      out.push_back(std::move(*area));
    }
  }
  return out;
}

mac_frame::FrameRect frame_rect(const Monitor& area, const std::vector<macos::DisplayInfo>& displays) {
  std::int64_t w = std::max<std::int64_t>(area.width, 1), h = std::max<std::int64_t>(area.height, 1);
  ScreenPoint tl = pixel_to_point(area.x, area.y, displays);
  // Uses the last pixel inside the area, as one further could land on the next display; the 1
  // added below restores the full size. At scale 1, 1920 columns from 0 end at 1919 and give a
  // width of 1920.
  ScreenPoint br = pixel_to_point(area.x + w - 1, area.y + h - 1, displays);
  return {tl.x, tl.y, std::max(br.x - tl.x, 8.0) + 1, std::max(br.y - tl.y, 8.0) + 1};
}

ShareFrames::ShareFrames(Displays displays, Show show, OwnerActivity& activity)
    : displays_(std::move(displays)), show_(std::move(show)), activity_(activity) {}

bool ShareFrames::publish(std::vector<Monitor> areas) {
  bool active = activity_.owner_active();
  // Held while drawing too, so concurrent callers draw in the order they published.
  std::lock_guard lock(mutex_);
  // The first call draws even an empty list, because published_ is still unset.
  if (published_ && owner_active_ == active &&
      std::equal(published_->begin(), published_->end(), areas.begin(), areas.end(), same_area)) {
    return false;
  }
  published_ = areas;
  owner_active_ = active;
  auto displays = displays_();
  mac_frame::FrameRequest request;
  for (const auto& a : areas) request.rects.push_back(frame_rect(a, displays));
  auto main = std::find_if(displays.begin(), displays.end(), [](const macos::DisplayInfo& d) { return d.is_main; });
  if (main != displays.end()) request.screen_height = main->height;
  request.grey = active;
  show_(std::move(request));
  return true;
}

void update_share_frames(ShareFrames& frames, std::span<const CaptureControl* const> sessions) {
  frames.publish(shown_areas(sessions));
}

}  // namespace zavc::host
