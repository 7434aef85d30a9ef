/*
 * Answers two questions through brief X connections that are closed again before the result is
 * returned: can a window be shown, and is there a tray. The decision sits in the two-argument
 * display_problem; the other overload feeds it the real environment and XOpenDisplay.
 */
#include "main/display.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zavc::main {

std::optional<std::string> display_problem(const DisplayEnv& env, const XAnswers& x_answers) {
  const std::string platforms = env("QT_QPA_PLATFORM").value_or("");
  // "xcb;wayland" gives "xcb"; with no separator find_first_of returns npos and substr keeps the
  // whole text.
  const std::string_view first = std::string_view(platforms).substr(0, platforms.find_first_of(":;"));
  if (first.starts_with("wayland")) return std::nullopt;
  if (!first.empty() && first != "xcb") return std::nullopt;
  if (first.empty() && !env("WAYLAND_DISPLAY").value_or("").empty()) return std::nullopt;
  const std::string display = env("DISPLAY").value_or("");
  if (!display.empty() && x_answers(display)) return std::nullopt;
  return std::string(k_no_display);
}

std::optional<std::string> display_problem() {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  auto answers = [](const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr) return false;
    XCloseDisplay(d);
    return true;
  };
  return display_problem(env, answers);
}

bool desktop_has_tray() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  // True means look up, do not create: 0 says no client has named this tray selection yet, and 0
  // must not reach XGetSelectionOwner.
  const Atom selection = XInternAtom(d, name.c_str(), True);
  const bool owned = selection != 0 && XGetSelectionOwner(d, selection) != 0;
  XCloseDisplay(d);
  return owned;
}

}  // namespace zavc::main
