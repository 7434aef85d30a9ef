#include "selftest/host_files.hpp"

#include "files/p2p_link.hpp"

namespace zavc::selftest {

Result<std::vector<host::OutgoingSend>> send_items_to_all(host::HostSessions& registry, host::SendCounters& counters,
                                                          std::span<const std::filesystem::path> paths) {
  std::vector<host::ViewerTarget> targets;
  for (const auto& e : registry.entries()) {
    if (!e.session->rights.files || !e.session->viewer_takes_files.load()) continue;
    host::ViewerTarget t;
    t.link = files::quic_item_link(e.conn);
    t.takes_batches = e.session->viewer_takes_batches.load();
    std::weak_ptr<host::HostSession> weak = e.session;
    t.send = [weak](wire::HostMsg m) {
      if (auto s = weak.lock()) s->push(std::move(m));
    };
    t.tasks = std::shared_ptr<core::TaskGroup>(e.session, &e.session->tasks);
    targets.push_back(std::move(t));
  }
  return host::send_files_to_viewers(registry.runtime(), targets, counters, paths, {});
}

}  // namespace zavc::selftest
