// Installation: unpacks the archive beside the running bundle, swaps the
// bundles and starts the new one with --wait-pid; the running version gives
// up its place only once the new one said it runs, and the new version's
// first run stays on trial (the previous bundle kept) until it has been up
// for a while.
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
#include "zavc/update/relaunch.hpp"

namespace zavc::update {

inline constexpr std::string_view k_unpack_folder = ".Zavlink update";
inline constexpr std::string_view k_old_bundle = "Zavlink.old.app";
// Beside the bundles while the new version's first run is on trial: the
// device and inode of the program it is about on its first line, the
// manifest's version text after it.
inline constexpr std::string_view k_trial_mark = ".Zavlink update trial";
// Beside the bundle once the kept version is back: why the new one did not
// run on its first line, its version text after it; the kept version's run
// shows it and takes it away.
inline constexpr std::string_view k_failed_note = ".Zavlink update failed";
// What a program started outside a bundle is told: the documented start is
// the one that installs it where it can be replaced.
inline constexpr const char* k_not_from_bundle =
    "программа запущена не из Zavlink.app — запустите её через ./run.sh: он ставит её в папку данных, откуда она "
    "обновляется";
inline constexpr const char* k_kept_previous = "новая версия не запускается — оставлена прежняя";

// The kind of an installation's error whose new version did not run: the
// version stays as it was, and retrying it would end the same way.
enum class InstallFailure { NewVersionDoesNotRun = 1 };

// Seams for tests; each empty member falls back to the real action.
struct InstallHooks {
  // Unpacks the archive into the folder: /usr/bin/unzip.
  std::function<Result<platform::ExitStatus>(const std::filesystem::path& archive, const std::filesystem::path& into)>
      unpack;
  // Starts the bundle's program with --wait-pid and the id, detached, and
  // returns once it said it runs (start_watched).
  std::function<Result<void>(const std::filesystem::path& bundle, std::uint32_t pid)> relaunch;
  // The program the real relaunch runs as the new copy's watcher: this
  // process's own file.
  std::filesystem::path watcher = "/proc/self/exe";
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
  // process's id, version the manifest's version text.
  Result<void> install(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& bundle,
                       std::uint32_t pid, const std::string& version = {});
  // The same for the running process.
  Result<void> install(const std::filesystem::path& archive, const std::string& version);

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

// The new version's run has been up for its trial: the trial mark and the
// kept previous bundle beside `bundle` go.
void end_trial(const std::filesystem::path& bundle);
// The same when the trial mark names the program this process runs: once
// this run installed another version, the mark and the kept bundle are
// that version's.
void end_own_trial(const std::filesystem::path& bundle);
// Beside `bundle`, the trial mark of its own program, while no other copy
// runs: the new version's first run died before its trial ended. The kept
// previous bundle goes back into the bundle's place, the failed version is
// deleted, the failed note says `reason`, and the program to start instead
// is returned. Nothing when there is no such mark (a stale one is deleted)
// or no kept copy. It runs before the log is up: a kept copy that could not
// be put back is told in `failure`, for the caller to log.
std::optional<std::filesystem::path> fall_back_after_failed_start(const std::filesystem::path& bundle,
                                                                  const std::string& reason,
                                                                  std::string* failure = nullptr);

// The failed note beside `bundle`, taken away: why the version did not run
// and its version text (empty when not known).
struct FailedUpdate {
  std::string reason;
  std::string version;
};
std::optional<FailedUpdate> take_failed_note(const std::filesystem::path& bundle);

}  // namespace zavc::update
