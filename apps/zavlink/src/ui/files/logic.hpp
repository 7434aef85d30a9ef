// The file-transfer page's list: the files received so far, from a listing
// of the folder they are saved in, newest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zavc/ui/file_transfer_page.hpp"

namespace zavc::ui::files_ui {

struct ReceivedFile {
  std::string name;
  std::int64_t modified_ns = 0;  // since 1970
  std::uint64_t size = 0;
};

inline constexpr std::size_t k_max_received_rows = 100;

// The regular files directly in `folder` whose names do not end in ".part"
// (still being received); entries that cannot be examined are skipped, a
// folder that cannot be listed gives none. Blocking: call it off the UI thread.
std::vector<ReceivedFile> list_received(const std::filesystem::path& folder);

// Newest first (equal times keep their order), at most 100: the name, and
// the size joined by " · " to the age. `now` in Unix seconds.
std::vector<ReceivedFileRow> received_rows(std::vector<ReceivedFile> files, std::uint64_t now,
                                           const std::function<std::string(std::uint64_t)>& format_size);

}  // namespace zavc::ui::files_ui
