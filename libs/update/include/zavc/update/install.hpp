// Installation: unpacks the archive beside the running bundle, swaps the
// bundles and starts the new one with --wait-pid.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/platform/process.hpp"

namespace zavc::update {

inline constexpr std::string_view k_unpack_folder = ".Zavlink update";
inline constexpr std::string_view k_old_bundle = "Zavlink.old.app";
// What a program started outside a bundle is told: the documented start is
// the one that installs it where it can be replaced.
inline constexpr const char* k_not_from_bundle =
    "программа запущена не из Zavlink.app — запустите её через ./run.sh: он ставит её в папку данных, откуда она "
    "обновляется";

// Seams for tests; each empty member falls back to the real action.
struct InstallHooks {
  // Unpacks the archive into the folder: /usr/bin/unzip.
  std::function<Result<platform::ExitStatus>(const std::filesystem::path& archive, const std::filesystem::path& into)>
      unpack;
  // Starts the bundle's program with --wait-pid and the id, detached.
  std::function<Result<void>(const std::filesystem::path& bundle, std::uint32_t pid)> relaunch;
  // rename(2); returns 0 or an errno value.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // renameat2(2) with RENAME_EXCHANGE: the two paths trade places at once;
  // returns 0 or an errno value (EINVAL where the file system cannot).
  std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
};

class Installer {
 public:
  Installer() = default;
  explicit Installer(InstallHooks hooks) : hooks_(std::move(hooks)) {}

  // Blocks while the archive unpacks. bundle is the running bundle
  // (macos::app_bundle_path()), pid this process's id.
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

}  // namespace zavc::update
