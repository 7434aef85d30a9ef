#include "host/prompt_guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace zavc::host {

void PromptWindows::add(std::uint64_t window_number) {
  std::lock_guard lock(mutex_);
  windows_.insert(window_number);
}

void PromptWindows::remove(std::uint64_t window_number) {
  std::lock_guard lock(mutex_);
  windows_.erase(window_number);
}

bool PromptWindows::contains(std::uint64_t window_number) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(window_number);
}

std::vector<std::uint64_t> PromptWindows::all() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

bool prompt_in_front_of(const std::vector<macos::WindowInfo>& front_to_back, const PromptWindows& registry,
                        std::int64_t own_pid) {
  for (const auto& w : front_to_back) {
    if (registry.contains(w.number)) return true;
    if (w.owner_pid != own_pid && w.layer != 0) continue;
    return macos::prompt_in_front_of({w}, own_pid);
  }
  return false;
}

bool point_in_prompt_of(const std::vector<macos::WindowInfo>& windows, const PromptWindows& registry,
                        std::int64_t own_pid, double x, double y) {
  if (macos::point_in_prompt_of(windows, own_pid, x, y)) return true;
  return std::any_of(windows.begin(), windows.end(), [&](const macos::WindowInfo& w) {
    return registry.contains(w.number) && x >= w.x && y >= w.y && x < w.x + w.width && y < w.y + w.height;
  });
}

const DesktopQueries& x_desktop() {
  static const DesktopQueries queries{
      [](std::uint32_t options) { return macos::list_windows(options, 0); },
      [](std::uint32_t number) { return macos::list_windows(macos::k_including_window, number); },
      [] { return macos::monitor_choices().has_value(); },
  };
  return queries;
}

namespace {

// An empty list from a desktop that still answers is an empty desktop;
// otherwise the query failed, and remote input waits rather than pass.
bool list_failed(const std::vector<macos::WindowInfo>& listed, const DesktopQueries& desktop) {
  return listed.empty() && !desktop.monitors_answer();
}

// Registered windows on screen that the list lacks, looked up one by one.
// Nothing when one of them cannot be found at all: a question window leaves
// the registry before it is destroyed, so its lookup failed, and whether it
// is in front is unknown.
std::optional<std::vector<macos::WindowInfo>> unlisted(const std::vector<macos::WindowInfo>& listed,
                                                       const PromptWindows& registry, const DesktopQueries& desktop) {
  std::vector<macos::WindowInfo> out;
  for (auto n : registry.all()) {
    if (n > 0xFFFFFFFFu || std::any_of(listed.begin(), listed.end(), [n](const auto& w) { return w.number == n; })) {
      continue;
    }
    bool found = false;
    for (auto& w : desktop.lookup(static_cast<std::uint32_t>(n))) {
      if (w.number != n) continue;
      found = true;
      if (w.on_screen) out.push_back(std::move(w));
    }
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace

bool prompt_window_in_front(const PromptWindows& registry) {
  return prompt_window_in_front(registry, x_desktop(), getpid());
}

bool point_in_prompt_window(double x, double y, const PromptWindows& registry) {
  return point_in_prompt_window(x, y, registry, x_desktop(), getpid());
}

bool prompt_window_in_front(const PromptWindows& registry, const DesktopQueries& desktop, std::int64_t own_pid) {
  auto listed = desktop.list(macos::k_on_screen_only | macos::k_exclude_desktop);
  if (list_failed(listed, desktop)) return true;
  // A question window not managed yet is about to be put in front.
  auto extra = unlisted(listed, registry, desktop);
  if (!extra || !extra->empty()) return true;
  return prompt_in_front_of(listed, registry, own_pid);
}

bool point_in_prompt_window(double x, double y, const PromptWindows& registry, const DesktopQueries& desktop,
                            std::int64_t own_pid) {
  auto listed = desktop.list(macos::k_on_screen_only);
  if (list_failed(listed, desktop)) return true;
  auto extra = unlisted(listed, registry, desktop);
  if (!extra) return true;
  listed.insert(listed.end(), extra->begin(), extra->end());
  return point_in_prompt_of(listed, registry, own_pid, x, y);
}

}  // namespace zavc::host
