// Keeps remote input out of the program's own question windows. The windows
// register themselves (by X window number) before they are shown; their
// titles are checked as well, for a question window that did not register.
// A registered window is looked up by its number when the window list lacks
// it (a window manager lists a window only once it manages it). A list that
// could not be read, or a registered window neither the list nor its lookup
// shows, holds remote input back.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "zavc/platform/displays.hpp"

namespace zavc::host {

class PromptWindows {
 public:
  void add(std::uint64_t window_number);
  void remove(std::uint64_t window_number);
  bool contains(std::uint64_t window_number) const;
  std::vector<std::uint64_t> all() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::uint64_t> windows_;
};

// The window in front (the first of this process or on the normal layer,
// or any registered one before it) is a question window.
bool prompt_in_front_of(const std::vector<macos::WindowInfo>& front_to_back, const PromptWindows& registry,
                        std::int64_t own_pid);
// The point lies in a question window.
bool point_in_prompt_of(const std::vector<macos::WindowInfo>& windows, const PromptWindows& registry,
                        std::int64_t own_pid, double x, double y);

// What the guard asks the desktop. An empty answer is all a failed query
// gives, so the monitor query tells an empty desktop from a failed list.
struct DesktopQueries {
  std::function<std::vector<macos::WindowInfo>(std::uint32_t options)> list;
  std::function<std::vector<macos::WindowInfo>(std::uint32_t number)> lookup;
  std::function<bool()> monitors_answer;
};
// The queries on this desktop's X server.
const DesktopQueries& x_desktop();

// The same on a desktop's window list; true when the guard cannot tell.
bool prompt_window_in_front(const PromptWindows& registry);
bool point_in_prompt_window(double x, double y, const PromptWindows& registry);
bool prompt_window_in_front(const PromptWindows& registry, const DesktopQueries& desktop, std::int64_t own_pid);
bool point_in_prompt_window(double x, double y, const PromptWindows& registry, const DesktopQueries& desktop,
                            std::int64_t own_pid);

}  // namespace zavc::host
