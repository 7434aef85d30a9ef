/*
 * File helpers that report failures as Result values with the path in the message. Writing goes
 * through a temporary file that is synced and renamed over the target, so readers find the old
 * content or the new, not a half-written file. Reading is limited in size and accepts regular
 * files only. A per-thread guard can abort the process when write_file_atomic or sync_dir runs on
 * a thread that must not touch the disk. The directory functions build on each other:
 * create_data_dir first calls create_private_dir, then narrows the permissions.
 */
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The stack of a refused write comes from the sanitizer, in the builds that have it.
#if defined(__SANITIZE_ADDRESS__)
#define ZAVC_HAVE_SANITIZER_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAVC_HAVE_SANITIZER_STACK 1
#endif
#endif
#ifdef ZAVC_HAVE_SANITIZER_STACK
#include <sanitizer/common_interface_defs.h>
#endif

#include <fmt/format.h>

namespace zavc::core {
namespace fs = std::filesystem;

namespace {

// Normally 16 hex digits from 8 random bytes. If those cannot be had, the process id and a counter
// keep names apart, as in "4211-0"; a clash makes the O_EXCL open fail and overwrites nothing.
std::string random_suffix() {
  unsigned char b[8];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    static std::atomic<unsigned> counter{0};
    return fmt::format("{}-{}", getpid(), counter.fetch_add(1));
  }
  return hex::encode(b);
}

// write may take only part of the data or be interrupted, so the rest is offered again. On false,
// errno still holds the cause for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Counters and not flags, so that scopes can nest. One open DiskAllowed lifts the ban however many
// NoDiskScope objects are alive, even one opened inside it.
thread_local int t_no_disk = 0;
thread_local int t_disk_allowed = 0;

}  // namespace

NoDiskScope::NoDiskScope() { ++t_no_disk; }
NoDiskScope::~NoDiskScope() { --t_no_disk; }
DiskAllowed::DiskAllowed() { ++t_disk_allowed; }
DiskAllowed::~DiskAllowed() { --t_disk_allowed; }

bool disk_forbidden_here() {
#ifdef ZAVC_DISK_THREAD_CHECK
  return t_no_disk > 0 && t_disk_allowed == 0;
#else
  return false;
#endif
}

void check_disk_thread(const fs::path& what) {
  if (!disk_forbidden_here()) return;
  std::fprintf(stderr, "запись на диск в потоке интерфейса: %s\n", what.c_str());
#ifdef ZAVC_HAVE_SANITIZER_STACK
  __sanitizer_print_stack_trace();
#endif
  std::fflush(stderr);
  std::abort();
}

// Makes a rename in this directory survive a power loss. Failures are ignored, as the file itself
// is already in place. An empty path means the current directory.
void sync_dir(const fs::path& dir) {
  check_disk_thread(dir);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode) {
  check_disk_thread(target);
  fs::path dir = target.parent_path();
  // The temporary file sits beside the target because rename cannot cross file systems.
  fs::path tmp = dir / fmt::format(".{}.{}.tmp", target.filename().string(), random_suffix());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) return fail(errno_error(fmt::format("не удалось создать файл {}", tmp.string()), errno));
  auto cleanup_fail = [&](std::string what) -> Result<void> {
    // close and unlink may change errno, so the cause is saved first.
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_error(std::move(what), err));
  };
  // The mode given to open is reduced by the umask; fchmod sets exactly the one asked for.
  if (::fchmod(fd, mode & 0777) != 0) return cleanup_fail(fmt::format("не удалось задать права {}", tmp.string()));
  if (!write_all(fd, bytes)) return cleanup_fail(fmt::format("не удалось записать {}", target.string()));
  // The data must be on disk before the rename, or a power loss could leave the new name with
  // missing content.
  if (::fsync(fd) != 0) return cleanup_fail(fmt::format("не удалось записать {}", target.string()));
  // close can still report a late write error. The descriptor must not be closed again after that,
  // so cleanup_fail is not used here.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_error(fmt::format("не удалось записать {}", target.string()), err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_error(fmt::format("не удалось заменить {}", target.string()), err));
  }
  sync_dir(dir);
  return {};
}

// Returns at most max_bytes. A symlink as the last path component is refused by O_NOFOLLOW.
Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(fmt::format("не удалось открыть {}", path.string()), errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(fmt::format("{} — не обычный файл", path.string()));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(fmt::format("файл {} слишком большой", path.string()));
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // The size from fstat is only a first guess, and end of file is what ends the read. A 100-byte
    // file with a limit of 1000 fills 100, grows the buffer to 1000, reads 0 and is cut back to
    // 100.
    if (got == out.size()) {
      if (out.size() >= max_bytes) break;
      out.resize(std::min<std::uint64_t>(max_bytes, out.size() + 4096));  // grew while reading
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errno_error(fmt::format("не удалось прочитать {}", path.string()), err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// Only the last directory gets 0700; missing parents get default permissions. An existing
// directory is accepted with its mode unchanged, but lstat makes a symlink to one fail.
Result<void> create_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path parent = dir.parent_path();
  if (!parent.empty() && !fs::exists(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) return fail(Error(fmt::format("не удалось создать папку {}", parent.string()), system_reason(ec)));
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return fail(errno_error(fmt::format("не удалось создать папку {}", dir.string()), errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(fmt::format("{} — не папка", dir.string()));
  }
  return {};
}

Result<void> create_data_dir(const fs::path& dir) {
  ZAVC_TRY(create_private_dir(dir));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return fail(errno_error(fmt::format("нет доступа к папке {}", dir.string()), errno));
  // 077 covers the group and other bits: 0755 is narrowed to 0700, while 0700 returns at once
  // without a warning.
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) == 0) return {};
  // Made by an older build or by hand: keys and tokens live here.
  if (::chmod(dir.c_str(), mode & ~static_cast<mode_t>(077)) != 0) {
    return fail(errno_error(fmt::format("не удалось закрыть папку {} для других", dir.string()), errno));
  }
  ZLOG_WARN("zavc_core::fs", "папка данных была открыта для других — права сужены до 0700",
            log::kv("path", dir.string()), log::kv("was", fmt::format("{:04o}", mode)));
  return {};
}

// Only computes the path and creates nothing. A relative XDG_DATA_HOME is ignored, and the user
// database is asked only if HOME is unset or empty.
Result<fs::path> data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "Zavlink";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) {
    if (struct passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  if (home == nullptr || home[0] == 0) return fail("не найдена домашняя папка");
  return fs::path(home) / ".local" / "share" / "Zavlink";
}

}  // namespace zavc::core
