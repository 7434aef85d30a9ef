// Download of the update archive into a private folder, streamed to a part
// file with size and SHA-256 checks and progress in whole percents.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zavc/core/runtime.hpp"
#include "zavc/update/client.hpp"

namespace zavc::update {

// Hands a percentage on only when it differs from the last one handed on.
// Used from one thread at a time.
class ProgressReporter {
 public:
  explicit ProgressReporter(std::function<void(int)> post) : post_(std::move(post)) {}
  void report(int percent);

 private:
  std::function<void(int)> post_;
  std::optional<int> last_;
};

// The per-user folder "Zavlink update" for downloads: under
// $XDG_CACHE_HOME/Zavlink (else ~/.cache/Zavlink), private to the user.
Result<std::filesystem::path> download_dir();

// "zavlink-mac-0.31.zip": the display form of the version, else its text.
std::string download_file_name(const Manifest& m);

// "Скачиваю обновление… 42 %".
std::string progress_text(int percent);

// Downloads the asset to destination through destination with the extension
// "part"; the destination's folder is created private (0700). After a failed
// transfer or check no part file is left.
core::Task<Result<void>> download(std::shared_ptr<const UpdateClient> client, Asset asset,
                                  std::filesystem::path destination, std::shared_ptr<ProgressReporter> progress);

}  // namespace zavc::update
