#include "selftest/host_files.hpp"

#include <map>
#include <mutex>

#include "files/p2p_link.hpp"
#include "zavc/core/log.hpp"

namespace zavc::selftest {

namespace {

constexpr std::string_view k_log = "zavlink_poc::selftest";

class Receivers {
 public:
  Receivers(std::filesystem::path downloads, std::function<void(host::FileEvent)> events)
      : downloads_(std::move(downloads)), events_(std::move(events)) {}

  std::shared_ptr<host::SessionFiles> files_of(const std::shared_ptr<host::HostSession>& session,
                                               const std::shared_ptr<host::HostSessions>& registry) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& e) { return e.first.expired(); });
    auto& files = sessions_[session];
    if (!files) {
      host::SessionFiles::Setup setup;
      std::weak_ptr<host::HostSession> weak = session;
      setup.send = [weak](wire::HostMsg m) {
        if (auto s = weak.lock()) s->push(std::move(m));
      };
      setup.downloads = downloads_;
      setup.clock = &session->clock();
      std::weak_ptr<host::HostSessions> owner = registry;
      setup.print = [owner](std::string_view text) {
        if (auto r = owner.lock()) r->print(text);
      };
      setup.incoming = session->incoming;
      files = std::make_shared<host::SessionFiles>(std::move(setup));
    }
    return files;
  }
  const std::function<void(host::FileEvent)>& events() const { return events_; }

 private:
  std::filesystem::path downloads_;
  std::function<void(host::FileEvent)> events_;
  std::mutex mutex_;
  std::map<std::weak_ptr<host::HostSession>, std::shared_ptr<host::SessionFiles>, std::owner_less<>> sessions_;
};

}  // namespace

host::ItemReceiver reporting_item_receiver(std::filesystem::path downloads,
                                           std::function<void(host::FileEvent)> events) {
  auto receivers = std::make_shared<Receivers>(std::move(downloads), std::move(events));
  return [receivers](p2p::RecvStream stream, std::shared_ptr<host::HostSession> session,
                     std::shared_ptr<host::HostSessions> registry, std::string peer_name, std::string label) {
    auto ex = registry->runtime();
    if (!ex) {
      ZLOG_DEBUG(k_log, "поток файла без среды выполнения");
      stream.stop(files::k_code_refused_header);
      return;
    }
    auto state = receivers->files_of(session, registry);
    auto hook = registry->files_hook().value_or(host::FilesHook{});
    core::spawn(*ex, host::receive_items(files::quic_item_stream(std::move(stream)), std::move(peer_name),
                                         std::move(label), std::move(state), receivers->events(), std::move(hook)));
  };
}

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
