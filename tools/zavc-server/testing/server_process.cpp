// The server program under test as a child process.
#include "zavc/server/testing/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "zavc/testing/support.hpp"

extern char** environ;

namespace zavc::test {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(std::vector<std::string> args, bool quiet, std::string program) {
  // A control line written after the server has gone must fail, not end
  // the test program.
  ::signal(SIGPIPE, SIG_IGN);
  // Close-on-exec keeps the pipe ends out of the child, apart from the two that the dup2 actions
  // below place on its stdin and stdout.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string bin = program.empty() ? zavc::test::binary_path(ZAVC_SERVER_BIN).string() : std::move(program);
  std::vector<char*> argv{bin.data()};
  // argv points into args and bin, so both must stay unchanged until the spawn call returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Once the parent closes its copy of the child's output end, a read can report end of file when
  // the last writer exits.
  const int rc = ::posix_spawnp(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // After a failed spawn pid_ is not set, so signal() and stop() have no process to act on.
  if (rc == 0) pid_ = pid;
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop(SIGTERM, 5s);
  close_pipes();
}

// Tries at most twice, each time for up to limit. The second process is returned even if it did
// not become ready, so the caller has to check. The first attempt copies args because the second
// may still need them.
std::unique_ptr<ServerProcess> ServerProcess::start(std::vector<std::string> args, bool quiet,
                                                    std::chrono::milliseconds limit) {
  auto p = std::make_unique<ServerProcess>(args, quiet);
  if (p->wait_ready(limit)) return p;
  std::cerr << "zavc-server did not start in " << limit.count() << " ms, starting again: " << p->text() << "\n";
  p->stop(SIGKILL);
  p = std::make_unique<ServerProcess>(std::move(args), quiet);
  p->wait_ready(limit);
  return p;
}

// Appends output to text_ until marker appears at or after from. Text already read is searched
// first, so a marker that came in with an earlier chunk is found without waiting. Returns false on
// timeout, end of file or a read error, and keeps what was read.
bool ServerProcess::read_until(const std::string& marker, std::chrono::milliseconds limit, std::size_t from) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (text_.find(marker, from) == std::string::npos) {
    if (out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(out_, &set);
    // Each wait is capped at 999 ms because tv_usec must stay below one million; the loop then
    // works out the time left again.
    timeval tv{0, static_cast<suseconds_t>(std::min<long>(left.count(), 999) * 1000)};
    if (::select(out_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    char buf[1024];
    const auto n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    text_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool ServerProcess::wait_ready(std::chrono::milliseconds limit) {
  static const std::string k_ready = "ZAVC_SERVER_READY=1\n";
  if (ready_) return true;
  if (!read_until(k_ready, limit)) return false;
  const auto ready_at = text_.find(k_ready);
  std::size_t at = 0;
  while (at < ready_at) {
    const auto nl = text_.find('\n', at);
    const auto line = text_.substr(at, nl - at);
    at = nl + 1;
    const auto eq = line.find('=');
    if (line.starts_with("ZAVC_") && eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ready_ = true;
  return true;
}

std::string ServerProcess::value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

std::map<std::string, std::string> ServerProcess::client_vars() const {
  std::map<std::string, std::string> vars;
  for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR"}) {
    if (auto it = values_.find(name); it != values_.end()) vars.insert(*it);
  }
  // Straight to the server over UDP: without its URL and certificate a
  // client would wait for the default relay, which a test cannot reach.
  vars["ZAVC_NO_RELAY"] = "1";
  return vars;
}

std::uint16_t ServerProcess::port() const {
  const auto addr = value("ZAVC_SERVER_ADDR");
  const auto colon = addr.rfind(':');
  if (colon == std::string::npos) return 0;
  try {
    const auto port = std::stoul(addr.substr(colon + 1));
    return port <= 0xFFFF ? static_cast<std::uint16_t>(port) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool ServerProcess::command(const std::string& line) { return ask(line).starts_with("ok"); }

std::string ServerProcess::ask(const std::string& line) {
  if (in_ < 0) return {};
  const std::string l = line + "\n";
  if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return {};
  // text_ grows only in read_until, so this offset marks the end of what was read so far, and the
  // reply is taken from there up to its line feed, which is left out.
  const auto from = text_.size();
  if (!read_until("\n", 5s, from)) return {};
  const auto end = text_.find('\n', from);
  return text_.substr(from, end - from);
}

void ServerProcess::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Sends sig, or with 0 just waits for the process to exit by itself, then polls every 10 ms until
// limit. Returns the exit code, or 128 plus the signal number, so an end by SIGTERM (15) gives
// 143. A process that outlasts limit is killed and reaped, and the result is -1, as it is when
// none was running.
int ServerProcess::stop(int sig, std::chrono::milliseconds limit) {
  if (pid_ <= 0) {
    close_pipes();
    return -1;
  }
  if (sig != 0) ::kill(pid_, sig);
  int code = -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // The process has been reaped and its id may be reused, so clearing it keeps later signals from
  // reaching a stranger.
  pid_ = -1;
  close_pipes();
  return code;
}

// Resetting each descriptor to -1 makes repeated calls harmless, as when the destructor runs after
// stop().
void ServerProcess::close_pipes() {
  for (int* fd : {&out_, &in_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace zavc::test
