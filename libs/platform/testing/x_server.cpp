#include "x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "zavc/testing/support.hpp"

// Last: X11's macros would meet names in the headers above.
#include <X11/Xlib.h>

namespace zavc::test {

Xvfb::Xvfb(int width, int height, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd,      "-screen",    "0",     screen,    "-nolisten",
                                   "tcp",  "+extension", "RANDR", "+extension", "XTEST", "-noreset"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Forked by hand so the server dies with this process even when a test crashes.
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (!number.empty()) {
    name_ = ":" + number;
    return;
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    pid_ = -1;
    missing_ = WIFEXITED(status) && WEXITSTATUS(status) == 127;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string xdotool(const std::string& display, const std::string& args) {
  const std::string prefix = display.empty() ? std::string() : "DISPLAY='" + display + "' ";
  return run_command(prefix + "xdotool " + args + " 2>/dev/null").out;
}

std::vector<unsigned long> find_windows(const std::string& display, const std::string& title_regex, int pid) {
  const std::string prefix = display.empty() ? std::string() : "DISPLAY='" + display + "' ";
  const std::string owner = pid > 0 ? "--all --pid " + std::to_string(pid) + " " : std::string();
  const std::string command = prefix + "xdotool search " + owner + "--onlyvisible --name '" + title_regex + "' 2>&1";
  // xdotool's search gives up on an X error, as when a window it walks goes
  // away meanwhile (a picker closing, a frame drawn): then it has found
  // nothing, which is not "no such window". Such a search runs again.
  std::vector<unsigned long> out;
  for (int attempt = 0; attempt < 5; ++attempt) {
    out.clear();
    bool x_error = false;
    std::istringstream lines(run_command(command).out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("X Error") != std::string::npos) x_error = true;
      char* end = nullptr;
      const unsigned long id = std::strtoul(line.c_str(), &end, 10);
      if (end != line.c_str() && *end == '\0') out.push_back(id);
    }
    if (!x_error) break;
  }
  return out;
}

void close_by_title_bar(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (d == nullptr) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

}  // namespace zavc::test
