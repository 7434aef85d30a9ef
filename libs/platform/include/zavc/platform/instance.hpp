// One running copy per data folder: the lock the running copy holds on its
// data folder for its whole run, handed on to the copy an update starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zavc::platform {

// The lock file in the data folder; it holds the process id of its holder.
inline constexpr const char* k_data_lock_name = "zavlink.lock";

struct DataLock {
  enum class State {
    Held,       // this process holds the folder now
    Taken,      // another copy holds it
    Unlockable  // the file system gives no lock: the run goes on without one
  };
  State state = State::Unlockable;
  std::optional<std::uint32_t> holder;  // Taken: the process the file names, when it names one
  std::string problem;                  // Unlockable: why
};

// Takes the folder's lock for the rest of this process's life: the lock file
// (the folder itself where no file can be made), or the lock an older copy
// handed down when it started this one (an inherited descriptor of that
// file). Once held, further calls answer Held at once.
DataLock lock_data_folder(const std::filesystem::path& dir);

// The descriptor that holds the lock, -1 when none: a copy started with it
// inherited holds the folder without a gap.
int held_data_lock();

}  // namespace zavc::platform
