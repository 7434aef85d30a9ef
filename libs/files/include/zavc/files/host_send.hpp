// The host sending chosen files and folders to the viewers of its sessions:
// a viewer that takes folder batches gets the whole selection as one offered
// batch, any other viewer that takes files gets each chosen regular file on
// a stream of its own. Nothing is awaited: the sends run in the session's
// task group, and outcomes arrive as events.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/item_link.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::host {

struct OutgoingFile {
  std::string name;
  std::uint32_t id = 0;
};
struct OutgoingFolderSkipped {
  std::string name;
};
struct OutgoingBatch {
  std::string label;
  std::uint64_t bytes = 0;
  std::uint32_t batch = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};
using OutgoingSend = std::variant<OutgoingFile, OutgoingFolderSkipped, OutgoingBatch>;

// One session whose viewer accepts files from the host, copied out of the
// registry under its lock.
struct ViewerTarget {
  std::shared_ptr<files::ItemLink> link;
  bool takes_batches = false;
  std::function<void(wire::HostMsg)> send;  // the session's queue
  // The session's tasks: its sends run there and end with it. A target
  // without one gets nothing.
  std::shared_ptr<core::TaskGroup> tasks;
};

// The registry's running counters (both wrap).
struct SendCounters {
  std::atomic<std::uint32_t> transfer{0};
  std::atomic<std::uint32_t> batch{0};
};

// Starts the sends on runtime and returns what was started, session by
// session. Empty, without looking at the paths, when there is no runtime or
// no viewer; the collection's error otherwise when it fails.
Result<std::vector<OutgoingSend>> send_files_to_viewers(std::optional<core::Executor> runtime,
                                                        std::span<const ViewerTarget> viewers, SendCounters& counters,
                                                        std::span<const std::filesystem::path> paths,
                                                        FileEventSink events);

}  // namespace zavc::host
