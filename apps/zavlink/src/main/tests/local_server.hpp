// A local service server (zavc-server) for one test, on free loopback ports.
#pragma once

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace zavc::main::testing {

// Its variables as "NAME=value " text, and one by one.
class LocalServer {
 public:
  // The shell prints its own process ID first and then becomes the server through exec, so that ID
  // is the server's. popen alone would give no ID to signal.
  explicit LocalServer(const std::string& dir) {
    const std::string command = "sh -c 'echo $$; exec \"$0\" --key \"$1\" 2>/dev/null' '" ZAVC_SERVER_BIN "' '" +
                                dir + "/server.key' </dev/null";
    pipe_ = popen(command.c_str(), "r");
    if (!pipe_) return;
    char line[512];
    if (std::fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
    // Reads until the ready line. If the output ends before it, the loop stops with ready_ still
    // false, so a test has to look at ready() first.
    while (std::fgets(line, sizeof line, pipe_)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l == "ZAVC_SERVER_READY=1") {
        ready_ = true;
        break;
      }
      if (l.starts_with("ZAVC_SERVER_KEY=") || l.starts_with("ZAVC_SERVER_ADDR=")) {
        env_ += l + " ";
        auto eq = l.find('=');
        vars_[l.substr(0, eq)] = l.substr(eq + 1);
      }
    }
  }
  ~LocalServer() {
    // The signal comes before pclose, which waits for the process to end and would hang on a
    // running server. An ID of 0 would signal the test's own process group, hence the check.
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
  }
  bool ready() const { return ready_; }
  const std::string& env() const { return env_; }
  const std::map<std::string, std::string>& vars() const { return vars_; }

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  bool ready_ = false;
  std::string env_;
  std::map<std::string, std::string> vars_;
};

}  // namespace zavc::main::testing
