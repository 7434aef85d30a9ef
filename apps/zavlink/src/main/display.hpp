// Whether the windowed run has a display to show on, asked before Qt starts:
// Qt ends the process when it finds none; and whether that display has a tray.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zavc::main {

inline constexpr const char* k_no_display = "нет графического дисплея — запустите с --console или в сеансе X11";

using DisplayEnv = std::function<std::optional<std::string>(const char* name)>;
// True when an X server answers at the display name.
using XAnswers = std::function<bool(const std::string& display)>;

// The reason the window cannot start, or nothing. Qt takes its platform from
// QT_QPA_PLATFORM (the first of a list); without it Wayland when
// WAYLAND_DISPLAY is set, else X11. Platforms other than X11 are Qt's to
// judge; X11 needs a server that answers at DISPLAY.
std::optional<std::string> display_problem(const DisplayEnv& env, const XAnswers& x_answers);
// The same for this process.
std::optional<std::string> display_problem();

// Whether the desktop at DISPLAY has a tray (its selection has an owner),
// asked before Qt starts; false without an X display.
bool desktop_has_tray();

}  // namespace zavc::main
