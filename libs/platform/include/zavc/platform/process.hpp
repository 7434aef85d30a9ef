// Child processes started by absolute path without a shell, waiting for an
// older instance to end, the running application bundle, the login item and
// the clean-up of another edition's update leftovers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"

namespace zavc::platform {

// How a waited-for child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  int code = 0;
  int signal = 0;
  bool success() const { return code == 0 && signal == 0; }
};

// argv[0] must be an absolute path; the child gets /dev/null as standard
// input, default signal handling and an empty signal mask. With quiet set its
// standard output and error go to /dev/null as well.
// An environment variable that is set, not empty and valid UTF-8.
std::optional<std::string> env_text(const char* name);

Result<ExitStatus> run_and_wait(const std::vector<std::string>& argv, bool quiet = true);

// Starts the child in a session of its own and returns at once; a small
// thread reaps it when it ends. keep_fd, when not -1, stays open in the
// child under its number (a lock handed on).
Result<void> spawn_detached(const std::vector<std::string>& argv, bool quiet = false, int keep_fd = -1);

// The same child, each of keep_fds open in it under its number, but the
// caller reaps it: with try_reap while it watches it, then reap_later (or
// reap) once it is done with it. Returns the child's process id.
Result<int> spawn_child(const std::vector<std::string>& argv, bool quiet, const std::vector<int>& keep_fds);
// How the child ended, reaped; nothing while it runs.
std::optional<ExitStatus> try_reap(int pid);
// Waits for the child's end.
Result<ExitStatus> reap(int pid);
// A small thread reaps the child when it ends.
void reap_later(int pid);

// Raises this process's soft limit of open descriptors to its hard limit:
// the common soft limit of 1,024 is soon reached by many sessions, and by
// anyone who opens idle connections to the program's sockets. Returns the
// soft limit now in force (0 when it cannot be read).
std::uint64_t raise_open_file_limit();

struct WaitPidTiming {
  const core::Clock* clock = nullptr;  // system clock when null
  core::Duration limit = std::chrono::seconds(20);
  core::Duration interval = std::chrono::milliseconds(100);
  std::function<void(core::Duration)> sleep;  // real sleep when empty
};

// Returns once the process has ended (or may not be signalled) or the limit
// has passed; returns at once for 0 and for values above INT_MAX, which
// kill(2) would take as a process group. The second form reports the number
// of checks made.
void wait_for_pid(std::uint32_t pid);
int wait_for_pid(std::uint32_t pid, const WaitPidTiming& timing);

// Deletes zavlink.exe, zavlink.old.exe and zavlink.exe.part in the folder,
// then the folder when it is empty; every failure is ignored.
void cleanup_old_install(const std::filesystem::path& folder);

// Login item: an XDG autostart entry named after the launch-agent label.
inline constexpr std::string_view k_launch_agent_label = "org.zavapp.connect";

// Path of the autostart entry: $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart) / "org.zavapp.connect.desktop".
std::filesystem::path launch_agent_plist();

// Every occurrence of c replaced by the replacement, left to right.
std::string replace_char(std::string_view text, char c, std::string_view replacement);

// The launch-agent property list that starts the program with --tray.
std::string launch_agent_plist_text(std::string_view program);

// The autostart entry that starts the program with --tray; the program path
// is quoted by the desktop-entry rules. Fails for a path that is not UTF-8 or
// holds control characters other than tab, CR and LF.
Result<std::string> autostart_entry_text(std::string_view program);

// The program an entry read back starts: the first argument of its Exec
// line with both levels of quoting undone; nothing without one.
std::optional<std::filesystem::path> autostart_entry_program(std::string_view entry_text);

// What the autostart entry is to start, from the running executable's path
// as /proc/self/exe reads (`exe`): once the program's file was replaced or
// deleted while it runs, the kernel adds " (deleted)" to that path; the
// file now standing at the path without it is the program the next login
// starts (the bundle's, after an update). An error when no program is there.
Result<std::filesystem::path> login_item_program(const std::filesystem::path& exe);

// Switching the login item on writes the entry (creating its folder);
// switching it off deletes it (a missing entry is fine).
Result<void> write_login_item(const std::filesystem::path& program);
Result<void> remove_login_item();
// An entry whose program is no longer there (an earlier run wrote it while
// its file was being replaced) starts `program` again; true when rewritten.
// No entry, or one whose program is there, is left as it is.
Result<bool> mend_login_item(const std::filesystem::path& program);

}  // namespace zavc::platform

namespace zavc::macos {

// The running application bundle: the executable's third parent folder, when
// its name ends in ".app" after a non-empty stem; the executable comes from
// $HOME (set, non-empty, valid UTF-8), else $TMPDIR, else /tmp.
std::filesystem::path home_dir();

// /proc/self/exe.
std::optional<std::filesystem::path> app_bundle_path();
std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& exe);

}  // namespace zavc::macos
