// Installation: unpacks the archive beside the running bundle, swaps the
// bundles and starts the new one with --wait-pid; the running version gives
// up its place only once the new one said it runs, and the new version's
// first run stays on trial (the previous bundle kept) until it is up.
#pragma once

#include <atomic>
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
#include "zavc/platform/process.hpp"

namespace zavc::update {

inline constexpr std::string_view k_unpack_folder = ".Zavlink update";
inline constexpr std::string_view k_old_bundle = "Zavlink.old.app";
// Beside the bundles while the new version's first run is not up yet: the
// device and inode of the program it is about.
inline constexpr std::string_view k_trial_mark = ".Zavlink update trial";
// What a program started outside a bundle is told: the documented start is
// the one that installs it where it can be replaced.
inline constexpr const char* k_not_from_bundle =
    "программа запущена не из Zavlink.app — запустите её через ./run.sh: он ставит её в папку данных, откуда она "
    "обновляется";
inline constexpr const char* k_kept_previous = "новая версия не запускается — оставлена прежняя";

// The new copy is told a descriptor with this option, after --wait-pid, and
// writes k_started_word to it once it runs.
inline constexpr std::string_view k_started_fd_option = "--started-fd";
inline constexpr std::string_view k_started_word = "started\n";
// How long the new copy has for it: a start that loads its libraries under
// a busy machine's sanitizers takes a few seconds.
inline constexpr std::chrono::seconds k_start_limit{15};

// Seams for tests; each empty member falls back to the real action.
struct InstallHooks {
  // Unpacks the archive into the folder: /usr/bin/unzip.
  std::function<Result<platform::ExitStatus>(const std::filesystem::path& archive, const std::filesystem::path& into)>
      unpack;
  // Starts the bundle's program with --wait-pid and the id, detached, and
  // returns once it said it runs (start_and_confirm).
  std::function<Result<void>(const std::filesystem::path& bundle, std::uint32_t pid)> relaunch;
  // rename(2); returns 0 or an errno value.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // renameat2(2) with RENAME_EXCHANGE: the two paths trade places at once;
  // returns 0 or an errno value (EINVAL where the file system cannot).
  std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
  // How long the real relaunch waits for the new copy's word.
  core::Duration start_limit = k_start_limit;
};

class Installer {
 public:
  Installer() = default;
  explicit Installer(InstallHooks hooks) : hooks_(std::move(hooks)) {}

  // Blocks while the archive unpacks and until the new copy said it runs.
  // bundle is the running bundle (macos::app_bundle_path()), pid this
  // process's id.
  Result<void> install(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& bundle,
                       std::uint32_t pid);
  // The same for the running process.
  Result<void> install(const std::filesystem::path& archive);

  // The bundles were swapped by this installer: a second attempt in this run
  // would take the running (now old) bundle for the program and delete it.
  bool swapped() const { return swapped_; }

 private:
  InstallHooks hooks_;
  std::atomic<bool> swapped_{false};
};

// The bundle's program: bundle/Contents/MacOS/zavlink.
std::filesystem::path bundle_program(const std::filesystem::path& bundle);

// "Не удалось обновить: " and the error with its causes.
std::string failure_text(const Error& e);

// Starts argv (an absolute program path first) detached, with keep_fd (when
// not -1) and the write end of a pipe named after k_started_fd_option open
// in it, and waits until it writes k_started_word there. A child that ends
// first, closes the pipe without the word or is silent past `limit` (then
// killed) fails with what became of it.
Result<void> start_and_confirm(std::vector<std::string> argv, int keep_fd, core::Duration limit);
// The new copy's side: the word on fd, which is then closed. Only a pipe is
// written to, so a stray number on the command line touches nothing else.
void report_started(int fd);

// The new version's run is up: the trial mark and the kept previous bundle
// beside `bundle` go.
void end_trial(const std::filesystem::path& bundle);
// A start from `bundle` that finds the trial mark of its own program, while
// no other copy runs: the new version's first run died before it was up.
// The kept previous bundle goes back into the bundle's place, the failed
// version is deleted, and the program to start instead is returned. Nothing
// when there is no such mark (a stale one is deleted) or no kept copy. It
// runs before the log is up: a kept copy that could not be put back is told
// in `failure`, for the caller to log.
std::optional<std::filesystem::path> fall_back_after_failed_start(const std::filesystem::path& bundle,
                                                                  std::string* failure = nullptr);

}  // namespace zavc::update
