#include "host/item_receiver.hpp"

#include <map>
#include <mutex>
#include <set>

#include "files/host_receive.hpp"
#include "files/p2p_link.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::files";

// The file-transfer state of one host session, and the accepted batches
// already handed to it (a finished batch must not come back).
struct Receiving {
  std::shared_ptr<SessionFiles> files;
  std::set<std::uint32_t> known;
};

class Receivers {
 public:
  explicit Receivers(std::filesystem::path downloads) : downloads_(std::move(downloads)) {}

  std::shared_ptr<SessionFiles> files_of(const std::shared_ptr<HostSession>& session,
                                         const std::shared_ptr<HostSessions>& registry) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& e) { return e.first.expired(); });
    auto& r = sessions_[session];
    if (!r.files) {
      SessionFiles::Setup setup;
      std::weak_ptr<HostSession> weak = session;
      setup.send = [weak](wire::HostMsg m) {
        if (auto s = weak.lock()) s->push(std::move(m));
      };
      setup.downloads = downloads_;
      setup.clock = &session->clock();
      std::weak_ptr<HostSessions> owner = registry;
      setup.print = [owner](std::string_view text) {
        if (auto r = owner.lock()) r->print(text);
      };
      r.files = std::make_shared<SessionFiles>(std::move(setup));
    }
    r.files->accept_without_asking.store(session->accept_files_without_asking.load());
    std::lock_guard batches(session->batch_mutex);
    for (const auto& [number, b] : session->batches) {
      if (!r.known.insert(number).second) continue;
      wire::Offer offer;
      offer.batch = number;
      offer.count = b.count;
      offer.files = b.files;
      offer.bytes = b.bytes;
      auto record = make_incoming_batch(b.dest, offer);
      record->items_label = b.items_label;
      r.files->add_batch(number, std::move(record));
    }
    return r.files;
  }

 private:
  std::filesystem::path downloads_;
  std::mutex mutex_;
  std::map<std::weak_ptr<HostSession>, Receiving, std::owner_less<>> sessions_;
};

}  // namespace

ItemReceiver item_receiver(std::filesystem::path downloads) {
  auto receivers = std::make_shared<Receivers>(std::move(downloads));
  return [receivers](p2p::RecvStream stream, std::shared_ptr<HostSession> session,
                     std::shared_ptr<HostSessions> registry, std::string peer_name, std::string label) {
    auto ex = registry->runtime();
    if (!ex) {
      ZLOG_DEBUG(k_log, "поток файла без среды выполнения");
      stream.stop(files::k_code_refused_header);
      return;
    }
    auto state = receivers->files_of(session, registry);
    core::spawn(*ex, receive_items(files::quic_item_stream(std::move(stream)), std::move(peer_name), std::move(label),
                                   std::move(state), {}, {}));
  };
}

}  // namespace zavc::host
