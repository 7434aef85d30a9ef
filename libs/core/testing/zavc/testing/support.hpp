// Helpers for tests: a private temp folder and running coroutines to the end.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "zavc/core/runtime.hpp"

namespace zavc::test {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A small file system of its own: a tmpfs of `bytes` (whole pages) that
// holds at most `inodes` files and folders, its root among them, for tests
// of a full disk. It is mounted in a mount namespace of the calling thread's
// own, so nothing outside this program sees it and nothing stays mounted
// should the program die; threads started afterwards share it, threads that
// run already do not. Needs root (CI runs as root): where it cannot be made,
// mounted() is false and why_not() says why, for the test's skip.
class SmallDisk {
 public:
  SmallDisk(std::uint64_t bytes, std::uint64_t inodes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Runs a task on a fresh single-threaded context until it finishes; an
// exception inside fails the test through rethrow.
template <class T>
T run_task(asio::awaitable<T> task) {
  asio::io_context io;
  auto fut = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return fut.get();
}

// Polls until cond() holds or the (real) time runs out.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Bytes the process holds in live heap allocations (the sanitizer's count
// in a sanitizer build): for checks of what a thing costs.
std::size_t live_heap_bytes();

// Runs a shell command line and waits for it: its exit code (-1 when it did
// not exit normally) and its standard output.
struct CommandResult {
  int code = -1;
  std::string out;
};
CommandResult run_command(const std::string& command);

// Path of a file in the source tree (tests run from the build tree).
std::filesystem::path source_path(const std::string& relative);
// Path of a file in the build tree (test programs, generated files).
std::filesystem::path binary_path(const std::string& relative);

}  // namespace zavc::test
