// A fuzz target's folder of this process: in memory where /dev/shm is, so
// the inputs' files cost no disk writes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zavc::fuzz {

inline std::filesystem::path scratch_folder(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  return base / ("zavc-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
}

}  // namespace zavc::fuzz
