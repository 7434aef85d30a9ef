// Starting helper programs: always by absolute path with an argument array,
// never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::platform {

// Starts argv[0] (an absolute path) with argv and the process's environment,
// standard streams inherited, no other descriptors; a background thread
// reaps it. Returns its process ID.
Result<pid_t> spawn_detached(const std::vector<std::string>& argv);

// Starts argv and waits for it; its exit status (-1 when killed by a signal).
Result<int> spawn_and_wait(const std::vector<std::string>& argv);

}  // namespace zavc::platform
