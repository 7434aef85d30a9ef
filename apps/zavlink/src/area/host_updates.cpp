#include "area/host_updates.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace zavc::area {

std::shared_ptr<HostUpdates> HostUpdates::create(Post post) {
  return std::shared_ptr<HostUpdates>(new HostUpdates(std::move(post)));
}

namespace {

// The newest list not handed on yet. Lists may come far faster than the UI
// thread takes them (a viewer can change its session's state every
// millisecond): one queued turn hands on the newest, so nothing piles up
// ahead of the rest of the UI, a quit included.
struct LatestSessions {
  std::mutex m;
  std::optional<std::vector<host::HostSessionInfo>> next;
};

}  // namespace

// The registry calls from its own threads; the handlers see the update on
// the UI thread, while this record is alive.
void HostUpdates::install(host::HostSessions& registry) {
  std::weak_ptr<HostUpdates> weak = weak_from_this();
  auto latest = std::make_shared<LatestSessions>();
  registry.set_observer([weak, post = post_, latest](std::vector<host::HostSessionInfo> sessions) {
    {
      std::lock_guard lock(latest->m);
      const bool queued = latest->next.has_value();
      latest->next = std::move(sessions);
      if (queued) return;
    }
    const bool posted = post([weak, latest] {
      std::optional<std::vector<host::HostSessionInfo>> now;
      {
        std::lock_guard lock(latest->m);
        now = std::exchange(latest->next, std::nullopt);
      }
      if (auto self = weak.lock(); self && now) self->deliver_sessions(*now);
    });
    if (!posted) {
      std::lock_guard lock(latest->m);
      latest->next.reset();
    }
  });
  registry.set_event_callback([weak, post = post_](host::HostEvent event) {
    post([weak, event = std::move(event)] {
      if (auto self = weak.lock()) self->deliver_event(event);
    });
  });
}

void HostUpdates::deliver_sessions(const std::vector<host::HostSessionInfo>& sessions) const {
  for (const auto& h : sessions_) h(sessions);
}

void HostUpdates::deliver_event(const host::HostEvent& event) const {
  for (const auto& h : events_) h(event);
  if (files_.empty()) return;
  if (const auto file = host::file_event(event)) {
    for (const auto& h : files_) h(*file);
  }
}

}  // namespace zavc::area
