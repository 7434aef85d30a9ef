// Safe file handling: whole-file atomic writes, private folders, bounded reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::core {

// Writes bytes to a temp file beside the target (0600, O_EXCL|O_NOFOLLOW),
// fsyncs it and renames it over the target. The old file stays intact on
// any failure and no temp file is left behind.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0600);

// Reads a whole regular file (not through a symlink), at most max_bytes.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = 64u << 20);

// Creates the folder and missing parents; the last component gets mode 0700.
// An existing folder is kept as it is; a non-folder in its place is an error.
Result<void> create_private_dir(const std::filesystem::path& dir);
// The program's data folder: created as above, and an existing one open to
// group or others is narrowed to the owner (logged once, when it happens).
Result<void> create_data_dir(const std::filesystem::path& dir);

// The program's data folder: $XDG_DATA_HOME/Zavlink, else $HOME/.local/share/Zavlink.
Result<std::filesystem::path> data_dir();

// fsync of a folder, so a rename in it survives a power loss.
void sync_dir(const std::filesystem::path& dir);

// The UI thread never waits on the disk. While a NoDiskScope lives on a
// thread (the UI's, while its event loop runs), a test build stops the
// process, with the caller's stack, at any atomic write or fsync on that
// thread; other builds do not check. Scopes nest.
class NoDiskScope {
 public:
  NoDiskScope();
  ~NoDiskScope();
  NoDiskScope(const NoDiskScope&) = delete;
  NoDiskScope& operator=(const NoDiskScope&) = delete;
};

// Lifts the check on this thread for its life: a test's own set-up files.
class DiskAllowed {
 public:
  DiskAllowed();
  ~DiskAllowed();
  DiskAllowed(const DiskAllowed&) = delete;
  DiskAllowed& operator=(const DiskAllowed&) = delete;
};

// Whether a write here would be refused (always false where nothing checks).
bool disk_forbidden_here();
// Called at each write or fsync: the check above; `what` names the file.
void check_disk_thread(const std::filesystem::path& what);

}  // namespace zavc::core
