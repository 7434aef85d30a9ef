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

bool prompt_window_in_front(const PromptWindows& registry) {
  return prompt_in_front_of(macos::list_windows(macos::k_on_screen_only | macos::k_exclude_desktop, 0), registry,
                            getpid());
}

bool point_in_prompt_window(double x, double y, const PromptWindows& registry) {
  return point_in_prompt_of(macos::list_windows(macos::k_on_screen_only, 0), registry, getpid(), x, y);
}

}  // namespace zavc::host
