#include "host/item_receiver.hpp"

#include <map>
#include <mutex>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/p2p_link.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::files";

class Receivers {
 public:
  Receivers(std::filesystem::path downloads, FileEventSink events)
      : downloads_(std::move(downloads)), label_(macos::folder_label(downloads_)), events_(std::move(events)) {}

  std::shared_ptr<SessionFiles> files_of(const std::shared_ptr<HostSession>& session,
                                         const std::shared_ptr<HostSessions>& registry) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& e) { return e.first.expired(); });
    auto& files = sessions_[session];
    if (!files) {
      SessionFiles::Setup setup;
      std::weak_ptr<HostSession> weak = session;
      setup.send = [weak](wire::HostMsg m) {
        if (auto s = weak.lock()) s->push(std::move(m));
      };
      setup.downloads = downloads_;
      setup.downloads_label = label_;
      setup.clock = &session->clock();
      std::weak_ptr<HostSessions> owner = registry;
      setup.print = [owner](std::string_view text) {
        if (auto r = owner.lock()) r->print(text);
      };
      setup.incoming = session->incoming;
      files = std::make_shared<SessionFiles>(std::move(setup));
    }
    return files;
  }
  const FileEventSink& events() const { return events_; }

 private:
  std::filesystem::path downloads_;
  std::string label_;
  FileEventSink events_;
  std::mutex mutex_;
  std::map<std::weak_ptr<HostSession>, std::shared_ptr<SessionFiles>, std::owner_less<>> sessions_;
};

}  // namespace

ItemReceiver item_receiver(std::filesystem::path downloads, FileEventSink events) {
  auto receivers = std::make_shared<Receivers>(std::move(downloads), std::move(events));
  return [receivers](p2p::RecvStream stream, std::shared_ptr<HostSession> session,
                     std::shared_ptr<HostSessions> registry, std::string peer_name, std::string label) {
    auto ex = registry->runtime();
    if (!ex) {
      ZLOG_DEBUG(k_log, "поток файла без среды выполнения");
      stream.stop(files::k_code_refused_header);
      return;
    }
    auto state = receivers->files_of(session, registry);
    // A single file is asked about the way an offer is.
    auto hook = registry->files_hook().value_or(FilesHook{});
    // The transfer is the session's: its end cancels and awaits it; an
    // ending session takes none, and the dropped stream ends on the peer.
    // Without a sink of its own, what arrives goes to the registry's events.
    FileEventSink events = receivers->events() ? receivers->events() : event_sink(registry);
    session->tasks.spawn(*ex, receive_items(files::quic_item_stream(std::move(stream)), std::move(peer_name),
                                            std::move(label), std::move(state), std::move(events), std::move(hook)));
  };
}

}  // namespace zavc::host
