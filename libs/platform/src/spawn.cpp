#include "zavc/platform/spawn.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "zavc/core/panic.hpp"

extern char** environ;

namespace zavc::platform {
namespace {

Result<pid_t> start(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] != '/') return fail("программа не указана полным путём");
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return fail(errno_error("не запустить " + args[0], rc));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<pid_t> spawn_detached(const std::vector<std::string>& argv) {
  ZAVC_ASSIGN_OR_RETURN(pid_t pid, start(argv));
  try {
    core::named_thread("zavc-reap", [pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until the process ends; it still runs.
  }
  return pid;
}

Result<int> spawn_and_wait(const std::vector<std::string>& argv) {
  ZAVC_ASSIGN_OR_RETURN(pid_t pid, start(argv));
  return wait_for(pid);
}

}  // namespace zavc::platform
