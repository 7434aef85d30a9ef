#include "selftest/host_files.hpp"

#include "host/send_items.hpp"

namespace zavc::selftest {

Result<std::vector<host::OutgoingSend>> send_items_to_all(host::HostSessions& registry, host::SendCounters& counters,
                                                          std::span<const std::filesystem::path> paths) {
  return host::send_files_to_viewers(registry, counters, paths);
}

}  // namespace zavc::selftest
