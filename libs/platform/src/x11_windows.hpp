// Client windows of the X desktop as window-list dictionaries.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "x11.hpp"
#include "zavc/platform/dict.hpp"

namespace zavc::platform::x11 {

struct WindowGeometry {
  int x = 0, y = 0;  // on the root window
  unsigned width = 0, height = 0;
  bool viewable = false;
};

std::optional<WindowGeometry> window_geometry(Display* d, Window w);

// The window-list entries for the options of macos::list_windows.
std::vector<macos::Dict> window_dicts(Connection& c, std::uint32_t option, std::uint32_t relative_to);

}  // namespace zavc::platform::x11
