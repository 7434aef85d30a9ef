#include "selftest/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include <fmt/format.h>

namespace zavc::selftest {

namespace fs = std::filesystem;

namespace {

// The usual folder, when it is this user's alone.
Result<fs::path> usual_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_error(fmt::format("папка самопроверки {} не создана", dir.string()), errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return fail(errno_error(fmt::format("папка самопроверки {} не читается", dir.string()), errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(fmt::format("папка самопроверки {} чужая или не папка", dir.string()));
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail(errno_error(fmt::format("папку самопроверки {} не закрыть от других", dir.string()), errno));
  }
  return dir;
}

}  // namespace

Result<PrivateDir> private_dir(fs::path base) {
  if (base.empty()) {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) return fail(errno_error("временная папка не найдена", ec.value()));
  }
  fs::path dir = base / fmt::format("zavc-selftest-{}", ::getuid());
  auto usual = usual_dir(dir);
  if (usual) return PrivateDir{*usual, std::nullopt};
  // mkdtemp makes a new folder, 0700, under a name nobody could take first.
  std::string templ = dir.string() + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    return fail(errno_error(fmt::format("папка самопроверки не создана: {}", usual.error().full()), errno));
  }
  return PrivateDir{fs::path(templ), std::move(usual).error()};
}

Result<void> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // A link in its place is removed, not followed.
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error(fmt::format("файл {} не создан", path.string()), errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(errno_error(fmt::format("файл {} не записан", path.string()), e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno_error(fmt::format("файл {} не записан", path.string()), errno));
  return {};
}

}  // namespace zavc::selftest
