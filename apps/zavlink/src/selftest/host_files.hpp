// The self-test host's sending of files and folders to its viewers.
#pragma once

#include <filesystem>
#include <span>

#include "zavc/files/host_send.hpp"
#include "host/session.hpp"

namespace zavc::selftest {

// Offers the items to every session of the registry that takes files.
Result<std::vector<host::OutgoingSend>> send_items_to_all(host::HostSessions& registry, host::SendCounters& counters,
                                                          std::span<const std::filesystem::path> paths);

}  // namespace zavc::selftest
