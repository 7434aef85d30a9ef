/*
 * Gives tests throwaway surroundings: folders, a small tmpfs, shell commands, polling and heap
 * counts. SmallDisk mounts over the folder of its own TempDir; its destructor body runs before
 * that member's, so the mount is detached before the folder is removed.
 */
#include "zavc/testing/support.hpp"

#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zavc::test {

std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zavc-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and path_ is taken
  // from it afterwards.
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the owner's rights from the folder, which would block removal. The
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

SmallDisk::SmallDisk(std::uint64_t bytes, std::uint64_t inodes) {
  // Once per thread: a private copy of the mount table, whose mounts never
  // reach the one the rest of the machine sees.
  thread_local bool own_mounts = false;
  if (!own_mounts) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = fmt::format("no mount namespace of its own: {}", std::strerror(errno));
      return;
    }
    // A new namespace can still pass mounts on to the old one through shared propagation; this
    // cuts the tie before the tmpfs is mounted.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = fmt::format("mounts not made private: {}", std::strerror(errno));
      return;
    }
    own_mounts = true;
  }
  const std::string options = fmt::format("size={},nr_inodes={},mode=0700", bytes, inodes);
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = fmt::format("tmpfs not mounted: {}", std::strerror(errno));
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
  const int status = pclose(pipe);
  // A command killed by a signal yields -1, as does a failed popen through the default.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last look counts a condition that came true during the final sleep, and gives a zero limit
  // one check.
  return cond();
}

std::filesystem::path source_path(const std::string& relative) {
  return std::filesystem::path(ZAVC_SOURCE_DIR) / relative;
}

std::filesystem::path binary_path(const std::string& relative) {
  return std::filesystem::path(ZAVC_BINARY_DIR) / relative;
}

}  // namespace zavc::test
