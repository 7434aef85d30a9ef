#include "zavc/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/core/text.hpp"

extern char** environ;

namespace zavc::platform {
namespace fs = std::filesystem;

namespace {

// Owns the attributes and file actions of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Threads of this process may block or ignore signals; the child starts clean.
  void prepare(bool quiet, bool new_session) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
  }

  // dup2 onto itself clears the descriptor's close-on-exec in the child.
  void keep(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, fd); }

  Result<pid_t> spawn(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
      return fail(fmt::format("программа «{}» задана не абсолютным путём", argv.empty() ? "" : argv[0]));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawn(&pid, args[0], &actions_, &attr_, args.data(), environ);
    if (err != 0) return fail(errno_error(fmt::format("не удалось запустить {}", argv[0]), err));
    return pid;
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

ExitStatus status_of(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

}  // namespace

Result<ExitStatus> reap(int pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return fail(errno_error("не удалось дождаться дочернего процесса", errno));
  }
  return status_of(status);
}

std::optional<ExitStatus> try_reap(int pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status_of(status);
    if (r < 0 && errno == EINTR) continue;
    // Still running; or not ours to wait for, which no caller makes.
    return std::nullopt;
  }
}

void reap_later(int pid) {
  core::named_thread("zavc-reaper", [pid] { (void)reap(pid); }).detach();
}

// An environment variable that is set, not empty and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == 0 || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

Result<ExitStatus> run_and_wait(const std::vector<std::string>& argv, bool quiet) {
  SpawnSetup setup;
  setup.prepare(quiet, false);
  ZAVC_ASSIGN_OR_RETURN(pid_t pid, setup.spawn(argv));
  return reap(pid);
}

Result<void> spawn_detached(const std::vector<std::string>& argv, bool quiet, int keep_fd) {
  std::vector<int> keep;
  if (keep_fd >= 0) keep.push_back(keep_fd);
  ZAVC_ASSIGN_OR_RETURN(int pid, spawn_child(argv, quiet, keep));
  reap_later(pid);
  return {};
}

Result<int> spawn_child(const std::vector<std::string>& argv, bool quiet, const std::vector<int>& keep_fds) {
  SpawnSetup setup;
  setup.prepare(quiet, true);
  for (int fd : keep_fds) {
    if (fd >= 0) setup.keep(fd);
  }
  ZAVC_ASSIGN_OR_RETURN(pid_t pid, setup.spawn(argv));
  return static_cast<int>(pid);
}

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void wait_for_pid(std::uint32_t pid) { (void)wait_for_pid(pid, WaitPidTiming{}); }

int wait_for_pid(std::uint32_t pid, const WaitPidTiming& timing) {
  // kill(0, …) means our own process group and a negative id a whole group:
  // neither names the one process the caller waits for.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return 0;
  const core::Clock& clock = timing.clock != nullptr ? *timing.clock : core::system_clock();
  const core::SteadyTime start = clock.now();
  int checks = 0;
  for (;;) {
    ++checks;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return checks;
    if (clock.now() - start > timing.limit) return checks;
    if (timing.sleep) {
      timing.sleep(timing.interval);
    } else {
      std::this_thread::sleep_for(timing.interval);
    }
  }
}

void cleanup_old_install(const fs::path& folder) {
  for (const char* name : {"zavlink.exe", "zavlink.old.exe", "zavlink.exe.part"}) {
    (void)::unlink((folder / name).c_str());
  }
  (void)::rmdir(folder.c_str());
}

fs::path launch_agent_plist() {
  fs::path config;
  if (auto x = env_text("XDG_CONFIG_HOME"); x && (*x)[0] == '/') {
    config = *x;
  } else {
    config = macos::home_dir() / ".config";
  }
  return config / "autostart" / (std::string(k_launch_agent_label) + ".desktop");
}

std::string replace_char(std::string_view text, char c, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c) {
      out += replacement;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string launch_agent_plist_text(std::string_view program) {
  std::string escaped = replace_char(program, '&', "&amp;");
  escaped = replace_char(escaped, '<', "&lt;");
  escaped = replace_char(escaped, '>', "&gt;");
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  out += "<plist version=\"1.0\">\n";
  out += "<dict>\n";
  out += fmt::format("  <key>Label</key><string>{}</string>\n", k_launch_agent_label);
  out += "  <key>ProgramArguments</key>\n";
  out += fmt::format("  <array><string>{}</string><string>--tray</string></array>\n", escaped);
  out += "  <key>RunAtLoad</key><true/>\n";
  out += "  <key>ProcessType</key><string>Interactive</string>\n";
  out += "</dict>\n";
  out += "</plist>\n";
  return out;
}

Result<std::string> autostart_entry_text(std::string_view program) {
  if (!text::is_valid_utf8(program)) return fail("путь программы не в UTF-8");
  // Quoting of one Exec argument: the four special characters get a
  // backslash and the whole argument goes between double quotes; a percent
  // sign would start a field code and is doubled.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Then the escapes of a string value, which readers undo first.
  std::string exec;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        exec += "\\\\";
        break;
      case '\n':
        exec += "\\n";
        break;
      case '\t':
        exec += "\\t";
        break;
      case '\r':
        exec += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          return fail("путь программы содержит управляющие символы");
        exec += c;
    }
  }
  std::string out;
  out += "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=Zavlink\n";
  out += fmt::format("Exec={} --tray\n", exec);
  out += "Terminal=false\n";
  out += "X-GNOME-Autostart-enabled=true\n";
  return out;
}

std::optional<fs::path> autostart_entry_program(std::string_view entry_text) {
  std::string_view value;
  bool found = false;
  while (!entry_text.empty()) {
    const auto end = entry_text.find('\n');
    std::string_view line = entry_text.substr(0, end);
    entry_text = end == std::string_view::npos ? std::string_view() : entry_text.substr(end + 1);
    if (line.starts_with("Exec=")) {
      value = line.substr(5);
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  // The escapes of a string value first.
  std::string exec;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      exec += value[i];
      continue;
    }
    switch (const char c = value[++i]) {
      case 's':
        exec += ' ';
        break;
      case 'n':
        exec += '\n';
        break;
      case 't':
        exec += '\t';
        break;
      case 'r':
        exec += '\r';
        break;
      case '\\':
        exec += '\\';
        break;
      default:
        exec += '\\';
        exec += c;
    }
  }
  // Then the first argument, quoted or not.
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  std::string arg;
  if (exec[i] == '"') {
    bool closed = false;
    for (++i; i < exec.size(); ++i) {
      const char c = exec[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        arg += exec[++i];
      } else {
        arg += c;
      }
    }
    if (!closed) return std::nullopt;
  } else {
    arg = exec.substr(i, exec.find_first_of(" \t", i) - i);
  }
  // A doubled percent sign is one.
  std::string program;
  for (std::size_t k = 0; k < arg.size(); ++k) {
    program += arg[k];
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
  }
  if (program.empty()) return std::nullopt;
  return fs::path(program);
}

Result<fs::path> login_item_program(const fs::path& exe) {
  constexpr std::string_view k_deleted = " (deleted)";
  const std::string text = exe.string();
  std::error_code ec;
  fs::path program = exe;
  // A file may carry that very name: only a path that is not there is the kernel's.
  if (text.ends_with(k_deleted) && !fs::exists(fs::symlink_status(exe, ec)))
    program = text.substr(0, text.size() - k_deleted.size());
  if (!fs::is_regular_file(program, ec))
    return fail(fmt::format("файла программы {} больше нет — запустите Zavlink снова", program.string()));
  return program;
}

Result<void> write_login_item(const fs::path& program) {
  ZAVC_ASSIGN_OR_RETURN(std::string text, autostart_entry_text(program.string()));
  fs::path file = launch_agent_plist();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec)
    return fail(Error(fmt::format("не удалось создать папку {}", file.parent_path().string()), system_reason(ec)));
  return core::write_file_atomic(file, text, 0644);
}

Result<void> remove_login_item() {
  fs::path file = launch_agent_plist();
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return fail(errno_error(fmt::format("не удалось удалить {}", file.string()), errno));
  return {};
}

Result<bool> mend_login_item(const fs::path& program) {
  auto text = core::read_file(launch_agent_plist(), 64u << 10);
  if (!text) return false;
  const auto target = autostart_entry_program(*text);
  if (!target || *target == program) return false;
  // Only a program that is plainly gone: an entry that cannot be checked now
  // (a folder it may not read) stays.
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
  ZAVC_TRY(write_login_item(program));
  return true;
}

}  // namespace zavc::platform

namespace zavc::macos {
namespace fs = std::filesystem;

// HOME, else the temporary folder (TMPDIR, else /tmp). Lives here so the
// process helpers need nothing of the desktop layer.
fs::path home_dir() {
  if (auto h = platform::env_text("HOME")) return *h;
  if (auto t = platform::env_text("TMPDIR")) return *t;
  return "/tmp";
}

std::optional<fs::path> bundle_of_executable(const fs::path& exe) {
  fs::path p = exe;
  // The executable's folder ("MacOS"), "Contents", then the bundle.
  for (int level = 0; level < 3; ++level) {
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
  if (!p.has_relative_path()) return std::nullopt;
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "app") return std::nullopt;
  return p;
}

std::optional<fs::path> app_bundle_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return bundle_of_executable(exe);
}

}  // namespace zavc::macos
