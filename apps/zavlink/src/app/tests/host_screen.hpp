// The screen of a host that runs as its own process on a private X server,
// as its cases drive it: its windows found by title, clicks at a point.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/tests/window_items.hpp"
#include "x_server.hpp"

namespace zavc::gui::e2e {

// The one window of process `pid` on `display` whose title matches, once
// there is exactly one (this process's events run meanwhile); 0 after `limit`.
inline unsigned long one_window(const std::string& display, const std::string& title, int pid,
                                std::chrono::milliseconds limit) {
  std::vector<unsigned long> found;
  window_test::pump_until(
      [&] {
        found = zavc::test::find_windows(display, title, pid);
        return found.size() == 1;
      },
      limit);
  return found.size() == 1 ? found[0] : 0;
}

// A left click (or more) at a point of a display's screen.
inline void click_on(const std::string& display, int x, int y, int clicks = 1) {
  zavc::test::xdotool(display, "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
                                   std::to_string(clicks) + " --delay 120 1");
}

}  // namespace zavc::gui::e2e
