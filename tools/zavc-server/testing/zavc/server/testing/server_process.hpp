// The zavc-server program as a child process of a test: its standard input
// is the control pipe ("fault <rule>", "stop"), its standard output is read
// for the ZAVC_SERVER_* lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zavc::test {

class ServerProcess {
 public:
  // Starts the program with `args`; `quiet` sends its standard error to
  // /dev/null. A failed start shows as a process that never gets ready.
  // `program`, when given, runs instead of zavc-server (a script that starts
  // it and speaks as it does).
  explicit ServerProcess(std::vector<std::string> args, bool quiet = false, std::string program = {});
  // Stops a running server with SIGTERM (SIGKILL if it lingers).
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts and waits for ZAVC_SERVER_READY=1. A loaded machine once left a
  // restarted server silent for the whole wait: it is started once more.
  static std::unique_ptr<ServerProcess> start(std::vector<std::string> args, bool quiet = false,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Reads standard output until `marker` shows at or after `from` in text(),
  // the output ends or the time is up.
  bool read_until(const std::string& marker, std::chrono::milliseconds limit, std::size_t from = 0);
  // Reads up to ZAVC_SERVER_READY=1 and keeps the NAME=value lines before it.
  bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool ready() const { return ready_; }
  const std::string& text() const { return text_; }

  // A value of the start-up lines ("" when missing), e.g. "ZAVC_SERVER_ADDR".
  std::string value(const std::string& name) const;
  // What a zavlink process needs to find this server: ZAVC_SERVER_KEY,
  // ZAVC_SERVER_ADDR and ZAVC_NO_RELAY=1 (a test that goes through the
  // server's relay sets its URL and certificate itself).
  std::map<std::string, std::string> client_vars() const;
  // The QUIC port of ZAVC_SERVER_ADDR (0 when missing), for a restart on it.
  std::uint16_t port() const;

  // Sends one control line and waits for its answer; true for "ok".
  bool command(const std::string& line);
  // The same, giving the answer's line ("" when none came).
  std::string ask(const std::string& line);
  // Sends `sig` and goes on (SIGSTOP and SIGCONT freeze and thaw it).
  void signal(int sig);

  // Sends `sig` (0: none) and waits for the end; past `limit` the process is
  // killed. Returns the exit code, 128 + signal, or -1 when it was killed
  // for lingering or had already been waited for.
  int stop(int sig, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void close_pipes();

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool ready_ = false;
  std::string text_;
  std::map<std::string, std::string> values_;
};

}  // namespace zavc::test
