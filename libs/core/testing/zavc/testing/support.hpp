// Helpers for tests: a private temp folder and running coroutines to the end.
#pragma once

#include <asio.hpp>

#include <chrono>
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
