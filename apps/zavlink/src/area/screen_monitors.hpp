// Where the program's own small windows go (the session panel, the share
// toast): the monitors on the X root window's coordinates. The monitor
// choices lay the displays out as the pixel desktop does, main first at
// x 0, which puts a window on the wrong monitor whenever the main one is
// not the leftmost.
#pragma once

#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

class QWindow;

namespace zavc::area {

// The choices of `displays` (names, sizes, main) at their places on the root window.
std::vector<macos::MonitorChoice> root_monitors(const std::vector<macos::DisplayInfo>& displays);
// The same for this desktop; an error when no display can be read.
Result<std::vector<macos::MonitorChoice>> screen_monitors();

// Tells the frame of a shared area where `w` lies now, under `owner`, so
// that it is not drawn across it; none while it is hidden.
void tell_frame(const QWindow& w, const std::string& owner);
// The same each time the window moves, changes size, shows or hides.
void keep_frame_clear_of(QWindow& w, const std::string& owner);

}  // namespace zavc::area
