#include "zavc/platform/instance.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

namespace zavc::platform {
namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
int g_held = -1;

bool same_object(int fd, const struct stat& target) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

// Descriptors this process was started with that name the same file or
// folder: an older copy hands its lock down this way.
std::vector<int> inherited_descriptors(const struct stat& target, int own) {
  std::vector<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return out;
  const int listing = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    int fd = -1;
    const char* end = e->d_name + std::strlen(e->d_name);
    if (std::from_chars(e->d_name, end, fd).ptr != end || fd == listing || fd == own) continue;
    if (same_object(fd, target)) out.push_back(fd);
  }
  ::closedir(d);
  return out;
}

std::optional<std::uint32_t> holder_of(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  std::uint32_t pid = 0;
  auto r = std::from_chars(buf, buf + n, pid);
  if (r.ec != std::errc() || pid == 0) return std::nullopt;
  return pid;
}

void write_holder(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  // A folder opened read-only, or a file we may not write: the lock still holds.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
}

// The object the lock is taken on: the lock file, made when missing; the
// folder itself when the file can be neither made nor opened.
int open_lock_object(const fs::path& dir) {
  const fs::path file = dir / k_data_lock_name;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

}  // namespace

DataLock lock_data_folder(const fs::path& dir) {
  std::lock_guard lock(g_mutex);
  DataLock out;
  if (g_held >= 0) {
    out.state = DataLock::State::Held;
    return out;
  }
  const int fd = open_lock_object(dir);
  if (fd < 0) {
    out.problem = std::strerror(errno);
    return out;
  }
  struct stat target {};
  if (::fstat(fd, &target) != 0) {
    out.problem = std::strerror(errno);
    ::close(fd);
    return out;
  }
  int held = -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held = fd;
  } else if (errno != EWOULDBLOCK) {
    out.problem = std::strerror(errno);
    ::close(fd);
    return out;
  } else {
    // Held: by an older copy that ended and left its lock with us, or by a
    // copy that runs.
    for (int inherited : inherited_descriptors(target, fd)) {
      if (::flock(inherited, LOCK_EX | LOCK_NB) == 0) {
        held = inherited;
        (void)::fcntl(held, F_SETFD, FD_CLOEXEC);
        break;
      }
    }
    if (held < 0) {
      out.state = DataLock::State::Taken;
      out.holder = holder_of(fd);
      ::close(fd);
      return out;
    }
    ::close(fd);
  }
  write_holder(held);
  g_held = held;
  out.state = DataLock::State::Held;
  return out;
}

int held_data_lock() {
  std::lock_guard lock(g_mutex);
  return g_held;
}

}  // namespace zavc::platform
