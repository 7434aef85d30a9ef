#include "zavc/update/relaunch.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/system_text.hpp"
#include "zavc/update/install.hpp"

extern char** environ;

namespace zavc::update {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A copy that closed its descriptor is reaped within this, or it runs on.
constexpr auto k_end_grace = std::chrono::seconds(5);
// Tests shorten the grace for a copy that is meant to run on.
constexpr const char* k_end_grace_env = "ZAVC_UPDATE_END_GRACE_MS";
// The watcher's own start comes on top of the copy's limit.
constexpr auto k_watcher_start = std::chrono::seconds(30);

std::optional<long long> whole_number(std::string_view s);

core::Duration end_grace() {
  if (const char* v = std::getenv(k_end_grace_env)) {
    const auto ms = whole_number(v);
    if (ms && *ms >= 0 && *ms <= 60'000) return std::chrono::milliseconds(*ms);
  }
  return k_end_grace;
}

int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

std::optional<long long> whole_number(std::string_view s) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Writes the whole text; a reader that is gone gives EPIPE here, not the
// signal that would end this process.
void write_quietly(int fd, std::string_view text) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  bool broke = false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broke = errno == EPIPE;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (broke) {
    const timespec none{};
    while (::sigtimedwait(&pipe_only, nullptr, &none) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool is_pipe(int fd) {
  struct stat st {};
  return fd > STDERR_FILENO && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// How the child ended, once it has within `limit`; nothing while it runs.
std::optional<platform::ExitStatus> wait_end(int pid, core::Duration limit) {
  const auto deadline = Clock::now() + limit;
  // Readable once the process has ended, where the kernel has it.
  core::Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    if (auto status = platform::try_reap(pid)) return status;
    const int wait = left_ms(deadline);
    if (wait <= 0) return std::nullopt;
    if (ended) {
      pollfd p{ended.get(), POLLIN, 0};
      ::poll(&p, 1, wait);
    } else {
      ::poll(nullptr, 0, std::min(wait, 20));
    }
  }
}

// The loader this program runs under: the interpreter of its own file, the
// first object the loader lists.
std::optional<std::string> own_loader() {
  std::optional<std::string> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP) {
            *static_cast<std::optional<std::string>*>(data) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            break;
          }
        }
        return 1;
      },
      &out);
  return out;
}

// The libraries `program` needs and the loader does not find, as the loader
// lists them ("libx.so => not found").
std::vector<std::string> missing_libraries(const fs::path& program) {
  std::vector<std::string> names;
  const auto loader = own_loader();
  if (!loader) return names;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return names;
  core::Fd from_loader(ends[0]);
  core::Fd to_parent(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, to_parent.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string loader_path = *loader, target = program.string();
  char* argv[] = {loader_path.data(), target.data(), nullptr};
  // The loader called by hand, told to list: the program's own code never runs.
  std::string trace = "LD_TRACE_LOADED_OBJECTS=1";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(trace.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, loader_path.c_str(), &actions, &attr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  to_parent.reset();
  if (err != 0) return names;
  std::string out;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (out.size() < 65536) {
    const int wait = left_ms(deadline);
    if (wait <= 0) break;
    pollfd p{from_loader.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    const ssize_t got = ::read(from_loader.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::kill(pid, SIGKILL);
  (void)platform::reap(pid);
  constexpr std::string_view k_not_found = " => not found";
  std::string_view rest = out;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto at = line.find(k_not_found);
    if (at == std::string_view::npos) continue;
    line = line.substr(0, at);
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

// What became of a copy that ended before its word; the loader's own end
// (127) names what it lacked.
std::string end_reason(const fs::path& program, const platform::ExitStatus& status) {
  std::string text = ended_text(status);
  if (status.signal != 0 || status.code != 127) return text;
  const auto names = missing_libraries(program);
  if (names.empty()) return text;
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
  return fmt::format("{}: нет {} {}", text, names.size() == 1 ? "библиотеки" : "библиотек", list);
}

}  // namespace

core::Duration trial_period() {
  if (const char* v = std::getenv(k_trial_env)) {
    const auto ms = whole_number(v);
    if (ms && *ms >= 0 && *ms <= 86'400'000) return std::chrono::milliseconds(*ms);
  }
  return k_trial_period;
}

std::string ended_text(const platform::ExitStatus& status) {
  if (status.signal != 0)
    return fmt::format("она упала ({}, сигнал {})", core::signal_text(status.signal), status.signal);
  return fmt::format("она завершилась с кодом {}", status.code);
}

Result<StartedCopy> start_and_confirm(std::vector<std::string> argv, const std::vector<int>& keep_fds,
                                      core::Duration limit, const std::function<void(int)>& spawned) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_error("не удалось создать канал для новой версии", errno));
  core::Fd from_child(ends[0]);
  core::Fd to_parent(ends[1]);
  const fs::path program = argv.front();
  argv.emplace_back(k_started_fd_option);
  argv.push_back(std::to_string(to_parent.get()));
  std::vector<int> keep = keep_fds;
  keep.push_back(to_parent.get());
  ZAVC_ASSIGN_OR_RETURN(const int child, platform::spawn_child(argv, false, keep));
  // The write end lives in the child alone now: its end closes the pipe.
  to_parent.reset();
  if (spawned) spawned(child);

  const auto deadline = Clock::now() + limit;
  std::string said;
  bool closed = false;
  while (!closed) {
    const int wait = left_ms(deadline);
    if (wait <= 0) break;
    pollfd p{from_child.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[32];
    const ssize_t got = ::read(from_child.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed = true;
      break;
    }
    said.append(buf, static_cast<std::size_t>(got));
    // It may say more at once.
    if (said.starts_with(k_started_word))
      return StartedCopy{child, std::move(from_child), said.substr(k_started_word.size())};
    if (!k_started_word.starts_with(said)) break;  // something else: not our program
  }
  // No word: it ended, or it will be ended now.
  if (closed) {
    if (auto status = wait_end(child, std::max<core::Duration>(deadline - Clock::now(), k_end_grace)))
      return fail(end_reason(program, *status));
  } else if (auto status = platform::try_reap(child)) {
    return fail(end_reason(program, *status));
  }
  ::kill(child, SIGKILL);
  (void)platform::reap(child);
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  if (!said.empty()) return fail("она ответила не то, что ждали");
  return fail(fmt::format("она не сказала за {} с, что запустилась", seconds));
}

TrialOutcome watch_trial(StartedCopy copy, core::Duration trial) {
  std::string heard = std::move(copy.heard);
  bool closed = false;
  // However long its start takes: a copy that hangs before its window is
  // ended by its user, and the kept version then comes back.
  while (!heard.starts_with(k_up_word) && k_up_word.starts_with(heard)) {
    pollfd p{copy.words.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    char buf[32];
    const ssize_t got = ::read(copy.words.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed = true;
      break;
    }
    heard.append(buf, static_cast<std::size_t>(got));
  }
  copy.words.reset();
  if (!heard.starts_with(k_up_word)) {
    // Its end closes the descriptor, and the exit follows at once; one that
    // closed it itself, or said something else, cannot be followed.
    if (closed) {
      if (auto status = wait_end(copy.pid, end_grace())) return {TrialEnd::Died, *status};
    }
    platform::reap_later(copy.pid);
    return {TrialEnd::Unwatched, {}};
  }
  if (auto status = wait_end(copy.pid, trial)) {
    // Ended in order once up: its user quit it.
    return {status->success() ? TrialEnd::Passed : TrialEnd::Died, *status};
  }
  platform::reap_later(copy.pid);
  return {TrialEnd::Passed, {}};
}

Result<void> start_watched(const fs::path& watcher, const fs::path& bundle, std::uint32_t pid, int lock_fd,
                           core::Duration limit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_error("не удалось создать канал для новой версии", errno));
  core::Fd from_watcher(ends[0]);
  core::Fd to_parent(ends[1]);
  const auto limit_ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  const std::vector<std::string> argv{watcher.string(),        std::string(k_watch_option),     bundle.string(),
                                      std::to_string(pid),     std::to_string(to_parent.get()), std::to_string(lock_fd),
                                      std::to_string(limit_ms)};
  ZAVC_ASSIGN_OR_RETURN(const int child, platform::spawn_child(argv, false, {lock_fd, to_parent.get()}));
  to_parent.reset();

  const auto deadline = Clock::now() + limit + k_watcher_start;
  std::string said;
  int copy = -1;
  bool ended = false;
  for (;;) {
    // Whole lines: "child PID", then "started" or "failed REASON".
    for (auto end = said.find('\n'); end != std::string::npos; end = said.find('\n')) {
      const std::string line = said.substr(0, end);
      said.erase(0, end + 1);
      if (line == "started") {
        platform::reap_later(child);
        return {};
      }
      if (line.starts_with("failed ")) {
        if (!wait_end(child, k_end_grace)) platform::reap_later(child);
        return fail(line.substr(7));
      }
      if (line.starts_with("child ")) {
        if (auto n = whole_number(std::string_view(line).substr(6)); n && *n > 0 && *n <= INT_MAX)
          copy = static_cast<int>(*n);
      }
    }
    const int wait = left_ms(deadline);
    if (wait <= 0) break;
    pollfd p{from_watcher.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[512];
    const ssize_t got = ::read(from_watcher.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    said.append(buf, static_cast<std::size_t>(got));
  }
  // Nobody follows the copy now: it must not start beside this version.
  if (copy > 0) ::kill(copy, SIGKILL);
  if (!ended) ::kill(child, SIGKILL);
  auto status = platform::reap(child);
  if (ended && status) {
    const std::string how =
        status->signal != 0 ? fmt::format("сигнал {}", status->signal) : fmt::format("код {}", status->code);
    return fail(fmt::format("запуск новой версии не проследить: наблюдатель завершился ({})", how));
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return fail(fmt::format("она не сказала за {} с, что запустилась", seconds));
}

int run_watch(const std::vector<std::string>& args) {
  // --update-watch BUNDLE PID REPORT_FD LOCK_FD LIMIT_MS
  if (args.size() != 6 || args[0] != k_watch_option) return 2;
  const auto pid = whole_number(args[2]);
  const auto report = whole_number(args[3]);
  const auto lock = whole_number(args[4]);
  const auto limit = whole_number(args[5]);
  if (!pid || *pid <= 0 || *pid > INT_MAX || !report || *report > INT_MAX || !lock || *lock < -1 || *lock > INT_MAX ||
      !limit || *limit < 0 || !is_pipe(static_cast<int>(*report)))
    return 2;
  const fs::path bundle = args[1];
  const int lock_fd = static_cast<int>(*lock);
  // The running version may be gone when this says more.
  ::signal(SIGPIPE, SIG_IGN);
  core::Fd to_parent(static_cast<int>(*report));
  (void)::fcntl(to_parent.get(), F_SETFD, FD_CLOEXEC);
  if (lock_fd >= 0) (void)::fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  auto tell = [&](std::string line) {
    std::replace(line.begin(), line.end(), '\n', ' ');
    write_quietly(to_parent.get(), line + "\n");
  };

  auto started =
      start_and_confirm({bundle_program(bundle).string(), "--wait-pid", args[2]}, {lock_fd},
                        std::chrono::milliseconds(*limit), [&](int copy) { tell("child " + std::to_string(copy)); });
  if (!started) {
    tell("failed " + started.error().full());
    return 1;
  }
  tell("started");
  to_parent.reset();

  const TrialOutcome outcome = watch_trial(std::move(*started), trial_period());
  if (outcome.end != TrialEnd::Died) return 0;
  auto kept = fall_back_after_failed_start(bundle, ended_text(outcome.status));
  if (!kept) return 1;
  // The kept version in this process's place, holding the folder on.
  ::signal(SIGPIPE, SIG_DFL);
  if (lock_fd >= 0) (void)::fcntl(lock_fd, F_SETFD, 0);
  std::string program = kept->string(), wait_option = "--wait-pid", pid_text = args[2];
  char* argv[] = {program.data(), wait_option.data(), pid_text.data(), nullptr};
  ::execv(program.c_str(), argv);
  return 1;
}

bool report_started(int fd) {
  if (!is_pipe(fd)) return false;
  // Only the watcher is told: nothing this copy starts inherits it.
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  write_quietly(fd, k_started_word);
  return true;
}

void report_up(int fd) {
  if (!is_pipe(fd)) return;
  write_quietly(fd, k_up_word);
  ::close(fd);
}

}  // namespace zavc::update
