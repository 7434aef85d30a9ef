/*
 * Opens, reads and writes files through descriptors and keeps a process-wide ledger of disk room
 * promised to transfers still under way. The blocking read and write loops have coroutine wrappers
 * that run them on the blocking pool. A claim measures the disk, subtracts what earlier claims on
 * the same device still hold, and is entered in the ledger only if a reserve stays free. As bytes
 * are written and files created, the claim hands its share back, and releasing it returns the
 * rest. One mutex guards the ledger for all devices.
 */
#include "zavc/files/disk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "zavc/core/text.hpp"

namespace zavc::files {

namespace {

// The most one read or write asks of the kernel at once, as cp does: a
// call copies its bytes without giving up its processor, and one of 1 MiB
// kept the network's threads waiting about a millisecond on a busy one.
constexpr std::size_t k_io_piece = 128 << 10;

}  // namespace

// O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is checked on the
// open descriptor, so the path cannot be swapped between check and use; the flag is then cleared
// for ordinary reads.
Result<Fd> open_for_reading(const std::filesystem::path& path, bool follow_links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  Fd fd(::open(path.c_str(), flags));
  if (!fd) return fail(errno_error(fmt::format("«{}» не открыть", path.string()), errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_error(fmt::format("«{}» не прочитать", path.string()), errno));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("«{}» — не обычный файл", path.string()));
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

Result<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno_error("размер файла не узнать", errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// A count below buf.size() means the end of the file was reached, not an error.
Result<std::size_t> read_full(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, std::min(buf.size() - got, k_io_piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error("файл не прочитан", errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The job holds only the descriptor number and a view, so the caller keeps both the file open and
// the buffer alive until the await ends.
core::Task<Result<std::size_t>> read_full_blocking(int fd, std::span<std::uint8_t> buf) {
  auto job = [fd, buf] { return read_full(fd, buf); };
  co_return co_await core::spawn_blocking(job);
}

// On failure, part of data may already be in the file.
Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, std::min(data.size() - done, k_io_piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error("файл не записан", errno));
    }
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return fail("файл не записан: запись не приняла ни байта");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

core::Task<Result<void>> write_all_blocking(int fd, std::span<const std::uint8_t> data) {
  auto job = [fd, data] { return write_all(fd, data); };
  co_return co_await core::spawn_blocking(job);
}

Result<Fd> open_dir(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_error(fmt::format("папку «{}» не открыть", dir.string()), errno));
  return fd;
}

Result<Fd> open_subdir(int dir, std::string_view name, bool create) {
  std::string n(name);
  // EEXIST passes, so an existing folder is reused; the open below then refuses a symbolic link or
  // a plain file of that name.
  if (create && ::mkdirat(dir, n.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(errno_error(fmt::format("папку «{}» не создать", n), errno));
  }
  Fd fd(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(errno_error(fmt::format("папку «{}» не открыть", n), errno));
  return fd;
}

namespace {

struct Promised {
  std::uint64_t bytes = 0;
  std::uint64_t inodes = 0;
};

std::mutex g_ledger_mutex;
std::unordered_map<std::uint64_t, Promised> g_promised;  // by device

// Stops at 0, since an unsigned difference would wrap to a huge amount of free room.
std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

SpaceClaim& SpaceClaim::operator=(SpaceClaim&& o) noexcept {
  if (this != &o) {
    // The old claim goes back first, while dev_ still names the device it was made on.
    release();
    dev_ = o.dev_;
    bytes_ = std::exchange(o.bytes_, 0);
    inodes_ = std::exchange(o.inodes_, 0);
  }
  return *this;
}

void SpaceClaim::give_back(std::uint64_t bytes, std::uint64_t inodes) {
  if (bytes == 0 && inodes == 0) return;
  std::lock_guard lock(g_ledger_mutex);
  auto& p = g_promised[dev_];
  p.bytes = less(p.bytes, bytes);
  p.inodes = less(p.inodes, inodes);
}

// Written bytes already lower the free space the system reports, so a promise kept for them would
// count twice. Capped at what the claim holds: with 100 bytes left, consume(130) returns 100.
void SpaceClaim::consume(std::uint64_t n) {
  n = std::min(n, bytes_);
  bytes_ -= n;
  give_back(n, 0);
}

void SpaceClaim::created() { give_back(0, std::exchange(inodes_, 0)); }

// The exchanges leave zeros behind, so a second release returns nothing.
void SpaceClaim::release() { give_back(std::exchange(bytes_, 0), std::exchange(inodes_, 0)); }

Result<DiskSpace> disk_space(int dir) {
  struct statvfs vfs {};
  struct stat st {};
  if (::fstatvfs(dir, &vfs) != 0 || ::fstat(dir, &st) != 0)
    return fail(errno_error("свободное место не узнать", errno));
  return DiskSpace{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize,
                   static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize, static_cast<std::uint64_t>(vfs.f_favail),
                   static_cast<std::uint64_t>(vfs.f_files)};
}

// A twentieth of the disk, held between 1 and 4 GiB but never above half: 100 GiB keeps 4, 10 GiB
// keeps 1, and 1 GiB keeps 512 MiB.
std::uint64_t space_reserve(std::uint64_t total) {
  constexpr std::uint64_t k_gib = 1ull << 30;
  return std::min(std::clamp(total / 20, k_gib, 4 * k_gib), total / 2);
}

std::uint64_t inode_reserve(std::uint64_t total) {
  return std::min(std::clamp<std::uint64_t>(total / 20, 65536, 262144), total / 2);
}

Result<SpaceClaim> claim_space(int dir, std::uint64_t bytes, const SpaceRule& rule, std::uint64_t inodes) {
  // What takes nothing new (a folder that is there already) needs no room.
  if (bytes == 0 && inodes == 0) return SpaceClaim{};
  ZAVC_ASSIGN_OR_RETURN(DiskSpace disk, rule.probe ? rule.probe(dir) : disk_space(dir));
  const std::uint64_t reserve = rule.keep_reserve ? space_reserve(disk.total) : 0;
  // A file system that counts no inodes (a total of 0) runs out of bytes
  // first, whatever it is told.
  const bool counts_inodes = disk.inodes_total > 0;
  const std::uint64_t inodes_kept = rule.keep_reserve && counts_inodes ? inode_reserve(disk.inodes_total) : 0;
  // Held through the check and the additions, so the next claim sees this one's promise.
  std::lock_guard lock(g_ledger_mutex);
  auto& promised = g_promised[disk.dev];
  const std::uint64_t left = less(disk.free, promised.bytes);
  // The first test guards the subtraction from wrapping. With 10 GiB free, 3 promised and a
  // reserve of 4, a claim of 3 GiB passes and one byte more fails.
  if (bytes > left || left - bytes < reserve) {
    std::string text = fmt::format("на диске не хватает места: нужно {}, свободно {}", text::format_size(bytes),
                                   text::format_size(left));
    if (reserve > 0) text += fmt::format(", а {} оставляем про запас", text::format_size(reserve));
    return fail(std::move(text));
  }
  if (counts_inodes) {
    const std::uint64_t inodes_left = less(disk.inodes_free, promised.inodes);
    if (inodes > inodes_left || inodes_left - inodes < inodes_kept) {
      std::string text =
          fmt::format("на диске нельзя создать больше файлов: нужно {}, можно ещё {}", inodes, inodes_left);
      if (inodes_kept > 0) text += fmt::format(", а {} оставляем про запас", inodes_kept);
      return fail(std::move(text));
    }
  } else {
    // The claim then carries no inodes, matching what is added to the ledger.
    inodes = 0;
  }
  // Reached only after both checks pass, so a refused claim leaves the promised amounts unchanged.
  promised.bytes += bytes;
  promised.inodes += inodes;
  return SpaceClaim(disk.dev, bytes, inodes);
}

}  // namespace zavc::files
