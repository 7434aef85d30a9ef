// The host sending files and folders to the viewers of its sessions: the
// sessions whose viewers take files from here become the targets of the
// transfer library's sends.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zavc/files/host_send.hpp"
#include "host/operations.hpp"
#include "host/session.hpp"

namespace zavc::host {

// The session's viewer as a target; none without the files right or while
// the viewer has not said it takes files.
std::optional<ViewerTarget> viewer_target(const HostSessionEntry& entry);

// Sends the chosen paths to the viewers (of every session, or of the one
// named) that take files: what was started, or the collection's error. Runs
// the collection on the caller's thread; the sends' progress comes as the
// registry's events.
Result<std::vector<OutgoingSend>> send_files_to_viewers(HostSessions& registry, SendCounters& counters,
                                                        std::span<const std::filesystem::path> paths,
                                                        Which which = Which::all());

// The start-up's test send (ZAVC_TEST_HOST_SEND): once per session, as soon
// as its viewer says it takes files; the collection runs on the blocking pool.
void start_test_send(const std::shared_ptr<HostSessions>& registry, const std::shared_ptr<HostSession>& session);

}  // namespace zavc::host
