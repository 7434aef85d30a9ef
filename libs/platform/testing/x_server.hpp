// X servers and windows for tests, without Xlib's macros in the includer:
// a private Xvfb, xdotool on a display, windows found by title.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zavc::test {

// A private Xvfb (24-bit, RANDR, XTEST) for as long as the object lives; it
// dies with the test process even when the test crashes. extra: more
// arguments for the server ("-extension", "DAMAGE" turns one off).
class Xvfb {
 public:
  Xvfb(int width, int height, const std::vector<std::string>& extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N"; empty when the server did not start.
  const std::string& name() const { return name_; }
  // True when there is no Xvfb to run at all.
  bool missing() const { return missing_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  bool missing_ = false;
};

// Runs xdotool on a display ("" for $DISPLAY) with arguments written as for a
// shell; its standard output.
std::string xdotool(const std::string& display, const std::string& args);

// The shown windows whose title matches the regular expression; with `pid`,
// only that process's (tests share one display, and two programs show
// windows of one title).
std::vector<unsigned long> find_windows(const std::string& display, const std::string& title_regex, int pid = 0);

// What a window manager's title-bar close sends to a window.
void close_by_title_bar(const std::string& display, unsigned long window);

}  // namespace zavc::test
