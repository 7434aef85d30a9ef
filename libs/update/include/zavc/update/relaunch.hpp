// How the running version starts the new one and follows its first run. A
// watcher, started from the running program's own file, starts the new
// copy with --wait-pid and --started-fd and tells the running version once
// the copy said it runs; the running version then ends. The watcher stays
// until the copy's run has been up for the trial period: a copy that dies
// sooner leaves nothing running, so the watcher puts the kept version back
// and runs it in its own place. The watcher is old code: it works whatever
// the new version cannot do.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/platform/process.hpp"

namespace zavc::update {

// The new copy is told a descriptor with this option, after --wait-pid, and
// writes k_started_word to it once it runs, then k_up_word at the first turn
// of its event loop (its window up).
inline constexpr std::string_view k_started_fd_option = "--started-fd";
inline constexpr std::string_view k_started_word = "started\n";
inline constexpr std::string_view k_up_word = "up\n";
// How long the new copy has to say it runs: a start that loads its
// libraries under a busy machine's sanitizers takes a few seconds.
inline constexpr std::chrono::seconds k_start_limit{15};
// How long the new version's run must have been up before the kept
// version goes; ZAVC_UPDATE_TRIAL_MS (milliseconds) sets another.
inline constexpr std::chrono::seconds k_trial_period{30};
inline constexpr const char* k_trial_env = "ZAVC_UPDATE_TRIAL_MS";
// The watcher's mode: the first argument of the running program's own file.
inline constexpr std::string_view k_watch_option = "--update-watch";

core::Duration trial_period();

// A started copy that said it runs: its process, which the holder reaps,
// and the descriptor it says more on.
struct StartedCopy {
  int pid = -1;
  core::Fd words;
  std::string heard;  // read after the started word already
};

// Starts argv (an absolute program path first) detached, each of keep_fds
// open in it, with the write end of a pipe named after k_started_fd_option,
// and waits until it writes k_started_word there. A child that ends first,
// closes the pipe without the word or is silent past `limit` (then killed)
// fails with what became of it; one the loader could not start (code 127)
// names the libraries it lacks. `spawned` hears the child's id at once.
Result<StartedCopy> start_and_confirm(std::vector<std::string> argv, const std::vector<int>& keep_fds,
                                      core::Duration limit, const std::function<void(int)>& spawned = {});

// How the first run of a started copy ended, as its watcher saw it.
enum class TrialEnd {
  Passed,     // up for the whole period, or ended in order once up
  Unwatched,  // it closed its descriptor without a word, and runs on
  Died,       // it ended before it was up, or failed before the period ended
};
struct TrialOutcome {
  TrialEnd end = TrialEnd::Passed;
  platform::ExitStatus status;  // Died: how
};
// Waits for k_up_word however long the copy takes, then `trial` more. The
// copy is reaped, now or later.
TrialOutcome watch_trial(StartedCopy copy, core::Duration trial);

// The running version's side: starts `watcher` (the running program's own
// file) in the watch mode, which starts the bundle's program with
// --wait-pid `pid` and the data folder's lock `lock_fd` (-1: none). Returns
// once the new copy said it runs, or fails with what became of it.
Result<void> start_watched(const std::filesystem::path& watcher, const std::filesystem::path& bundle, std::uint32_t pid,
                           int lock_fd, core::Duration limit);

// The watcher's entry, its arguments from k_watch_option on: the exit code,
// or no return once the kept version runs in its place.
int run_watch(const std::vector<std::string>& args);

// The new copy's side: k_started_word on fd, which stays open for
// report_up; false (nothing written) unless fd is a pipe, so a stray number
// on the command line touches nothing else.
bool report_started(int fd);
// k_up_word on fd, which is then closed; a reader that is gone is no fault.
void report_up(int fd);

// "она упала (…)", "она завершилась с кодом …".
std::string ended_text(const platform::ExitStatus& status);

}  // namespace zavc::update
