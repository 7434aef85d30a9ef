// A private Xvfb per test process, so pixel checks never see another test's
// windows, and a tiny X client that makes coloured windows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "x_server.hpp"

namespace zavc::test {

// Starts Xvfb (1920×1080×24, RANDR, XTEST) once for this process and points
// DISPLAY at it; without Xvfb, $DISPLAY serves. False when no X server can be
// had; a test failure too when Xvfb is there but does not start.
bool use_private_display();

// Runs a program from the search path with arguments and waits for it; its exit code.
int run_program(const std::vector<std::string>& argv);

// Reads a connection's events until on_event says enough or the time is up;
// keymap changes are applied on the way. The default limit only ends a test
// whose events never come: a loaded machine may take seconds to deliver them.
void read_events(Display* d, const std::function<bool(const XEvent&)>& on_event,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// What a key press types as a plain Xlib client reads it (the group in
// force and the Shift level included), in UTF-8; empty for a key that types
// nothing.
std::string key_text(const XKeyEvent& key);

// Sets the keyboard layout of $DISPLAY as setxkbmap does ("ru,us"); false
// when it fails.
bool set_layout(const std::string& layouts);

// A test client on its own connection (to the private server when there is one).
class TestClient {
 public:
  TestClient();
  ~TestClient();
  Display* display() const { return d_; }
  // A mapped window filled with colour (0xRRGGBB); child rectangles paint on it.
  Window make_window(int x, int y, int w, int h, unsigned long colour, const std::string& title = "", long pid = 0,
                     long event_mask = 0);
  Window add_patch(Window parent, int x, int y, int w, int h, unsigned long colour);
  void set_title(Window w, const std::string& title);
  void set_pid(Window w, long pid);
  void sync();

 private:
  Display* d_ = nullptr;
};

}  // namespace zavc::test
