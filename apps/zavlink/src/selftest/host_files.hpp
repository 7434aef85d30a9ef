// The self-test host's receiving of files and batches: the host's own
// receiving, with the batch-saved reports handed to the run, and the
// sending of files to the host's viewers.
#pragma once

#include <filesystem>
#include <functional>
#include <span>

#include "files/host_receive.hpp"
#include "files/host_send.hpp"
#include "host/item_receiver.hpp"
#include "host/session.hpp"

namespace zavc::selftest {

// Single files into `downloads`, batches where their offer answer put them;
// every file event goes to `events`.
host::ItemReceiver reporting_item_receiver(std::filesystem::path downloads,
                                           std::function<void(host::FileEvent)> events);

// Offers the items to every session of the registry that takes files.
Result<std::vector<host::OutgoingSend>> send_items_to_all(host::HostSessions& registry, host::SendCounters& counters,
                                                          std::span<const std::filesystem::path> paths);

}  // namespace zavc::selftest
