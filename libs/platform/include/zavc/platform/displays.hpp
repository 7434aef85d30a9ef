// Displays and windows of this desktop, placed on the virtual pixel desktop:
// displays side by side from left to right in list order, tops at row 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/platform/dict.hpp"

namespace zavc::macos {

struct DisplayInfo {
  double x = 0, y = 0, width = 0, height = 0;  // bounds on the X root window
  std::uint64_t pixel_width = 0, pixel_height = 0;
  double scale = 1.0;         // pixels per point; X has no points, so 1
  std::uint32_t id = 0;       // the RandR monitor's name atom
  std::int32_t x_offset = 0;  // left edge on the virtual pixel desktop
  std::uint32_t refresh_hz = 0;
  bool is_main = false;
  bool is_builtin = false;
};

struct MonitorChoice {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t refresh_hz = 0;
  bool primary = false;
  std::uint32_t id = 0;  // DisplayInfo::id of the display
};

struct WindowInfo {
  std::string owner_name;
  std::string title;
  std::int64_t owner_pid = -1;
  std::int64_t layer = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t number = 0;
  bool on_screen = false;
};

struct WindowClosed {
  bool operator==(const WindowClosed&) const = default;
};
struct WindowHidden {
  bool operator==(const WindowHidden&) const = default;
};
// A part of a window, from the window's top-left corner, in pixels.
struct WindowPart {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPart&) const = default;
};
struct WindowVisible {
  std::int32_t x = 0, y = 0, width = 1, height = 1;
  // What of it lies on the monitors, whole across their edges (the box
  // round its parts on each); 0 × 0 on none. None: not known, the caller's
  // monitors decide.
  std::optional<WindowPart> on_screen;
  bool operator==(const WindowVisible&) const = default;
};
using WindowState = std::variant<WindowClosed, WindowHidden, WindowVisible>;

// Window-list options, as the callers pass them.
inline constexpr std::uint32_t k_on_screen_only = 1;
inline constexpr std::uint32_t k_including_window = 8;
inline constexpr std::uint32_t k_exclude_desktop = 16;

// Titles of the program's own confirmation windows.
inline constexpr std::array<std::string_view, 6> k_prompt_titles = {
    "Zavlink — входящие файлы",    "Zavlink — запрос на подключение",       "Zavlink — звонок",
    "Zavlink — запрос управления", "Zavlink — собеседник показывает экран", "Zavlink — режим администратора",
};

// Main display first, then left to right; refreshes the display cache. Empty
// when the X server cannot be reached.
std::vector<DisplayInfo> list_displays();
// The cached list, or a fresh enumeration when the cache is empty.
std::vector<DisplayInfo> displays();
// One choice per display in list order; an error when the X server cannot be reached.
Result<std::vector<MonitorChoice>> monitor_choices();
// How many times the monitors may have changed since the first call, which
// starts following them: RandR's change events refresh the display cache
// and then raise the count. Callers compare the count with the one they saw.
std::uint64_t display_changes();
// Client windows front to back.
std::vector<WindowInfo> list_windows(std::uint32_t option, std::uint32_t relative_to);
// A window's state; a visible one on the pixel desktop by the display of
// its centre (else of most of it), with what of it is on the screen.
WindowState window_state(std::uint64_t number);
bool prompt_window_in_front();
bool point_in_prompt_window(double x, double y);

// Building blocks of the above, free of X so they can be tested alone.
std::vector<DisplayInfo> arrange_displays(std::vector<DisplayInfo> raw);
std::vector<MonitorChoice> monitor_choices_of(const std::vector<DisplayInfo>& displays);
std::uint32_t refresh_hz_of(double rate);
std::optional<WindowInfo> window_info_from_dict(const Dict& dict);
WindowState window_state_of(const std::optional<WindowInfo>& window, const std::vector<DisplayInfo>& displays);
bool prompt_in_front_of(const std::vector<WindowInfo>& front_to_back, std::int64_t own_pid);
bool point_in_prompt_of(const std::vector<WindowInfo>& windows, std::int64_t own_pid, double x, double y);

}  // namespace zavc::macos
