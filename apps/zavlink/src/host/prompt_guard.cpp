#include "host/prompt_guard.hpp"

#include <unistd.h>

#include <algorithm>

namespace zavc::host {

PromptWindows& PromptWindows::process() {
  static PromptWindows registry;
  return registry;
}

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

namespace {

// An empty list from a desktop that still answers is an empty desktop;
// otherwise the query failed, and remote input waits rather than pass.
bool list_failed(const std::vector<macos::WindowInfo>& listed) { return listed.empty() && !macos::monitor_choices(); }

// Registered windows on screen that the list lacks, looked up one by one.
std::vector<macos::WindowInfo> unlisted(const std::vector<macos::WindowInfo>& listed, const PromptWindows& registry) {
  std::vector<macos::WindowInfo> out;
  for (auto n : registry.all()) {
    if (n > 0xFFFFFFFFu || std::any_of(listed.begin(), listed.end(), [n](const auto& w) { return w.number == n; })) {
      continue;
    }
    for (auto& w : macos::list_windows(macos::k_including_window, static_cast<std::uint32_t>(n))) {
      if (w.number == n && w.on_screen) out.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace

bool prompt_window_in_front(const PromptWindows& registry) {
  auto listed = macos::list_windows(macos::k_on_screen_only | macos::k_exclude_desktop, 0);
  if (list_failed(listed)) return true;
  // A question window not managed yet is about to be put in front.
  if (!unlisted(listed, registry).empty()) return true;
  return prompt_in_front_of(listed, registry, getpid());
}

bool point_in_prompt_window(double x, double y, const PromptWindows& registry) {
  auto listed = macos::list_windows(macos::k_on_screen_only, 0);
  if (list_failed(listed)) return true;
  auto extra = unlisted(listed, registry);
  listed.insert(listed.end(), extra.begin(), extra.end());
  return point_in_prompt_of(listed, registry, getpid(), x, y);
}

}  // namespace zavc::host
