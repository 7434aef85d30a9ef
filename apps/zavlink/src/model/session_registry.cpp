#include "model/session_registry.hpp"

#include <algorithm>

namespace zavc::model {

void SessionRegistry::add(const std::shared_ptr<Session>& session) {
  if (!session) return;
  const std::uint64_t key = session->entry().key;
  std::erase_if(items_, [&](const Item& i) { return i.key == key || i.session.expired(); });
  items_.push_back({key, session});
  Q_EMIT changed();
}

void SessionRegistry::remove(std::uint64_t key) {
  if (std::erase_if(items_, [&](const Item& i) { return i.key == key; }) == 0) return;
  Q_EMIT gone(key);
  Q_EMIT changed();
}

std::shared_ptr<Session> SessionRegistry::find(std::uint64_t key) const {
  for (const auto& i : items_) {
    if (i.key == key) return i.session.lock();
  }
  return nullptr;
}

std::vector<std::shared_ptr<Session>> SessionRegistry::sessions() const {
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& i : items_) {
    if (auto s = i.session.lock()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<SessionEntry> SessionRegistry::entries() const {
  std::vector<SessionEntry> out;
  for (const auto& s : sessions()) out.push_back(s->entry());
  return out;
}

void SessionRegistry::reopen(std::uint64_t key) {
  if (auto s = find(key)) s->reopen();
}

void SessionRegistry::close(std::uint64_t key) {
  if (auto s = find(key)) s->close_session();
}

void SessionRegistry::close_all() {
  // Closing takes each out of the list: walk a copy.
  for (const auto& s : sessions()) s->close_session();
}

}  // namespace zavc::model
