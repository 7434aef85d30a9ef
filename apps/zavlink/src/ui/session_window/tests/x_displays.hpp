// X displays for the two-display end-to-end test: a private Xvfb per side,
// a window covering the host's screen in one colour that records the input
// reaching it (as xev would), a grab of a whole screen, xdotool on a given
// display and the window manager's close request.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x_server.hpp"

namespace zavc::ui::session_window::testing {

using zavc::test::xdotool;
using zavc::test::Xvfb;

// One input event as the window saw it.
struct XInput {
  enum Kind { Pressed, Released, KeyDown, KeyUp } kind;
  unsigned button = 0;  // buttons
  int x = 0, y = 0;     // buttons: in the window, which covers the screen
  std::string keysym;   // keys: the keysym's name ("Control_L", "c")
};

class InputRecorder {
 public:
  // area: where the window lies; null: the whole screen.
  InputRecorder(const std::string& display, unsigned rgb, const QRect& area = {});
  ~InputRecorder();
  bool ok() const;
  int width() const;
  int height() const;
  std::vector<XInput> events();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The whole screen of a display; null when it cannot be read.
QImage grab_screen(const std::string& display);

// The bounding box of the pixels within `tolerance` of the colour in every
// channel, and how many there are.
struct ColourArea {
  QRect box;
  int count = 0;
};
ColourArea find_colour(const QImage& image, unsigned rgb, int tolerance, const QRect& within = {});

// The first window whose title matches the regular expression (xdotool's
// --name search), with its place on the screen.
struct XWindow {
  unsigned long id = 0;
  QRect rect;
};
std::optional<XWindow> find_window(const std::string& display, const std::string& title_regex);

// A RandR monitor over that area of the display's screen (xrandr
// --setmonitor, 96 dpi); primary: the one listed first.
bool set_monitor(const std::string& display, const std::string& name, const QRect& area, bool primary);

// What a window manager sends when the user clicks a window's close button.
bool request_close(const std::string& display, unsigned long window);

// Drags files over `window` as a file manager would over X's drag and drop
// protocol (XDND): enters, moves to `at` (in the window), drops, hands the
// file URLs over when asked and waits for the window's "finished". False
// when the window took no drop or did not finish in time.
bool drop_files(const std::string& display, unsigned long window, QPoint at, const std::vector<std::string>& paths);

}  // namespace zavc::ui::session_window::testing
