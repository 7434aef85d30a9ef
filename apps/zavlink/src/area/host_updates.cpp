#include "area/host_updates.hpp"

namespace zavc::area {

std::shared_ptr<HostUpdates> HostUpdates::create(Post post) {
  return std::shared_ptr<HostUpdates>(new HostUpdates(std::move(post)));
}

// The registry calls from its own threads; the handlers see the update on
// the UI thread, while this record is alive.
void HostUpdates::install(host::HostSessions& registry) {
  std::weak_ptr<HostUpdates> weak = weak_from_this();
  registry.set_observer([weak, post = post_](std::vector<host::HostSessionInfo> sessions) {
    post([weak, sessions = std::move(sessions)] {
      if (auto self = weak.lock()) self->deliver_sessions(sessions);
    });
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
