// A program run on a pseudo-terminal, as a person at a console would run
// it: its output collected, lines typed, Ctrl-D and signals sent.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace zavc::console::testing {

using namespace std::chrono_literals;

// Variables to set (value) or remove (nullopt) for a started program.
using ProcessEnv = std::map<std::string, std::optional<std::string>>;

// What a zavlink started by a test sees: its own home (created here), none of
// the caller's data folders or test switches, a given machine name, CI mode.
inline ProcessEnv zavlink_env(const std::filesystem::path& home, const std::string& computer_name,
                              const std::string& log_level = "error") {
  std::filesystem::create_directories(home);
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"ZAVC_TEST_TONES", std::nullopt},
          {"ZAVC_AUTO_ALLOW", std::nullopt},
          {"ZAVC_TEST_SEND", std::nullopt},
          {"ZAVC_FRAMES", std::nullopt},
          {"ZAVC_NO_ACK", std::nullopt},
          // A host listens by address on a free port of its own and says
          // which, so that no case needs the fixed port free.
          {"ZAVC_TEST_DIRECT_PORT", "0"},
          // The local server straight over UDP: its relay needs ZAVC_SERVER_URL
          // and ZAVC_SERVER_CA, which a test that goes through it sets.
          {"ZAVC_NO_RELAY", "1"},
          {"COMPUTERNAME", computer_name},
          {"CI", "1"},
          {"ZAVC_LOG", log_level}};
}

// The windowed program on an X display (the test's own when `display` is
// empty): the software renderer, no session bus.
inline ProcessEnv windowed_env(const std::filesystem::path& home, const std::string& computer_name,
                               const std::string& display = "") {
  ProcessEnv env = zavlink_env(home, computer_name, "info");
  if (!display.empty()) env["DISPLAY"] = display;
  env["QT_QPA_PLATFORM"] = "xcb";
  env["QT_QUICK_BACKEND"] = "software";
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
  return env;
}

// The ID the service gave the program writing `log`, once the log says so;
// nothing when it has not within `limit`.
inline std::optional<std::string> wait_for_server_id(const std::filesystem::path& log,
                                                     std::chrono::milliseconds limit) {
  static const std::regex k_online(R"(связь с сервером есть id=(\d{3}-\d{3}-\d{3}))");
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(text, m, k_online)) return m[1].str();
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

// This process's environment with `env` applied, as "NAME=value" lines.
inline std::vector<std::string> child_environment(const ProcessEnv& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string line = *e;
    if (!env.contains(line.substr(0, line.find('=')))) out.push_back(line);
  }
  for (const auto& [name, value] : env) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

class PtyProcess {
 public:
  // env: variables to set (value) or remove (nullopt) over the test's own;
  // stderr_file: standard error goes there instead of the terminal.
  //
  // Everything the child needs is made before the fork: the caller has other
  // threads (a whole program, often), and a lock one of them holds at the
  // fork — the allocator's, the environment's — stays held in the child for
  // ever. Between fork and exec the child only makes calls that take none.
  PtyProcess(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env,
             std::optional<std::string> stderr_file = std::nullopt) {
    std::vector<std::string> vars = child_environment(env);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int err_fd = -1;
    if (stderr_file) err_fd = ::open(stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct winsize ws {};
    ws.ws_col = 200;
    ws.ws_row = 50;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (stderr_file && (err_fd < 0 || dup2(err_fd, STDERR_FILENO) < 0)) _exit(126);
      execve(args[0], args.data(), envp.data());
      // On the terminal, so that output() says why nothing started.
      const char said[] = "PtyProcess: the program did not start, errno ";
      (void)!write(STDOUT_FILENO, said, sizeof said - 1);
      char digits[12];
      std::size_t n = sizeof digits;
      digits[--n] = '\n';
      int e = errno;
      do {
        digits[--n] = static_cast<char>('0' + e % 10);
        e /= 10;
      } while (e > 0 && n > 0);
      (void)!write(STDOUT_FILENO, digits + n, sizeof digits - n);
      _exit(127);
    }
    if (err_fd >= 0) ::close(err_fd);
    if (pid_ > 0) reader_ = std::thread([this] { read_all(); });
  }
  ~PtyProcess() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // With the child gone the reader's read fails and it ends.
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  std::string output() {
    std::lock_guard lock(mutex_);
    return out_;
  }

  // Waits until the output from `from` on matches; the first group (or the
  // whole match) and the position after the match.
  std::optional<std::pair<std::string, std::size_t>> wait_for(const std::regex& re, std::chrono::milliseconds limit,
                                                              std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<std::pair<std::string, std::size_t>> found;
    cv_.wait_for(lock, limit, [&] {
      std::smatch m;
      if (from > out_.size()) return false;
      auto begin = out_.cbegin() + static_cast<std::ptrdiff_t>(from);
      if (!std::regex_search(begin, out_.cend(), m, re)) return closed_;
      found = {m.size() > 1 ? m[1].str() : m[0].str(), from + static_cast<std::size_t>(m.position(0) + m.length(0))};
      return true;
    });
    return found;
  }
  bool wait_for_text(const std::string& text, std::chrono::milliseconds limit, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return out_.find(text, from) != std::string::npos; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return out_.size();
  }

  void type(const std::string& text) { (void)!write(fd_, text.data(), text.size()); }
  // Ctrl-D at the start of a line: the end of input.
  void end_input() { type("\x04"); }

  // True once the process has a handler for SIGINT.
  bool wait_interrupt_handled(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
          unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
          if (mask & (1ull << (SIGINT - 1))) return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  void signal(int sig) { kill(pid_, sig); }

  // Where the process is, for a test that waited for it in vain: what it
  // runs (still this test's program while it has not reached exec; nothing
  // once it has ended), its state line (an ended one's exit code last), and
  // each thread's state, wait channel and kernel stack.
  std::string where() const {
    namespace fs = std::filesystem;
    const auto text = [](const fs::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const fs::path proc = "/proc/" + std::to_string(pid_);
    std::error_code ec;
    std::string out = "pid " + std::to_string(pid_) + " runs " + fs::read_symlink(proc / "exe", ec).string() +
                      "\nstat " + text(proc / "stat");
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
      const std::string stat = text(task.path() / "stat");
      out += "\nthread " + stat.substr(0, stat.find(')') + 3) + " wchan " + text(task.path() / "wchan") + "\n" +
             text(task.path() / "stack");
    }
    return out;
  }

  // False once the program has ended; its code is kept for wait_exit.
  bool running() {
    if (exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  // The exit code, or -1 when it did not end normally in time.
  int wait_exit(std::chrono::milliseconds limit) {
    if (exit_code_) return *exit_code_;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *exit_code_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  void read_all() {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      out_.append(buf, static_cast<std::size_t>(n));
      cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string out_;
  bool closed_ = false;
  std::optional<int> exit_code_;
};

}  // namespace zavc::console::testing
