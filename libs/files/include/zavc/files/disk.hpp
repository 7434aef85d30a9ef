// File-system pieces shared by sending and receiving: owned descriptors,
// reads and writes on the runtime's blocking pool, and the free-space
// ledger that keeps parallel receivers from promising the same free bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zavc/core/error.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::files {

using core::Fd;

// Opens a regular file for reading. follow_links false refuses a symbolic
// link in the last component; anything but a regular file is refused
// without blocking (a named pipe would never deliver).
Result<Fd> open_for_reading(const std::filesystem::path& path, bool follow_links);
// The size of an open file.
Result<std::uint64_t> file_size(int fd);

// Fills buf as far as the file goes (a short count means the file ended).
Result<std::size_t> read_full(int fd, std::span<std::uint8_t> buf);
core::Task<Result<std::size_t>> read_full_blocking(int fd, std::span<std::uint8_t> buf);
// Writes every byte at the file's position.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);
core::Task<Result<void>> write_all_blocking(int fd, std::span<const std::uint8_t> data);

// Opens a folder we chose ourselves (the downloads folder); links followed.
Result<Fd> open_dir(const std::filesystem::path& dir);
// Opens (creating when missing) the folder name inside dir; a symbolic link
// or anything but a folder there is an error, so a planted link is never
// followed.
Result<Fd> open_subdir(int dir, std::string_view name, bool create);

// A promise of free bytes and new entries (inodes) on one file system:
// the bytes are given back as they are written, the entries once they stand
// on disk, and all of it when the promise is dropped.
class SpaceClaim {
 public:
  SpaceClaim() = default;
  SpaceClaim(std::uint64_t dev, std::uint64_t bytes, std::uint64_t inodes)
      : dev_(dev), bytes_(bytes), inodes_(inodes) {}
  SpaceClaim(SpaceClaim&& o) noexcept
      : dev_(o.dev_), bytes_(std::exchange(o.bytes_, 0)), inodes_(std::exchange(o.inodes_, 0)) {}
  SpaceClaim& operator=(SpaceClaim&& o) noexcept;
  ~SpaceClaim() { release(); }
  // Bytes now on disk no longer need the promise.
  void consume(std::uint64_t n);
  // The entries were made: the file system counts them itself now.
  void created();
  void release();

 private:
  void give_back(std::uint64_t bytes, std::uint64_t inodes);
  std::uint64_t dev_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t inodes_ = 0;
};

// The file system that holds a folder: which one, its bytes and its inodes
// (how many more files and folders it can hold; a file system that does not
// count them reports a total of 0).
struct DiskSpace {
  std::uint64_t dev = 0;
  std::uint64_t free = 0;  // what a program without special rights may still fill
  std::uint64_t total = 0;
  std::uint64_t inodes_free = 0;
  std::uint64_t inodes_total = 0;
};
Result<DiskSpace> disk_space(int dir);
using SpaceProbe = std::function<Result<DiskSpace>(int dir)>;

// How a receiver treats the free space. Whatever the other side sends, asked
// or not, leaves a reserve free, so it can never fill the disk to its last
// byte or its last inode; only tests turn the reserve off.
struct SpaceRule {
  bool keep_reserve = true;
  SpaceProbe probe;  // empty: disk_space
};
inline const SpaceRule k_no_reserve{false, {}};

// The free space received files leave: 5 % of the file system, at least
// 1 GiB (room for the system's logs and updates and the desktop's own
// files) and at most 4 GiB, but never more than half a small file system.
std::uint64_t space_reserve(std::uint64_t total);
// The same for inodes: 5 % of them, at least 65,536 and at most 262,144
// (what 1 and 4 GiB of small files take), never more than half.
std::uint64_t inode_reserve(std::uint64_t total);

// Claims bytes and new entries (a file, or the folders a path may need) on
// the file system of the folder dir; fails with "на диске не хватает
// места…" or "на диске нельзя создать больше файлов…" when the free space or
// the free inodes, less what other receivers were promised (and less the
// reserve, when the rule keeps one), are fewer.
Result<SpaceClaim> claim_space(int dir, std::uint64_t bytes, const SpaceRule& rule = {}, std::uint64_t inodes = 1);

}  // namespace zavc::files
