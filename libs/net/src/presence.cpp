// Presence exchanges and the rules of the presence cache.
#include "zavc/net/presence.hpp"

#include <algorithm>

#include "zavc/core/log.hpp"
#include "zavc/net/social.hpp"

namespace zavc::net::presence {

namespace {

// Keeps the client's watch list, presence cache and own visibility in step with the server. The
// spawn functions store the new state under presence_mutex and then start run() as a task; run()
// sends what is stored and hands a presence answer to apply_list(). Pushed changes come in through
// apply_notify(). Both apply functions admit only watched ids and then bump presence_signal once
// the mutex is released. The watch list must stay sorted, because watched() finds ids by binary
// search.
void sort_cap(std::vector<std::uint32_t>& ids, std::size_t cap) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() > cap) ids.resize(cap);
}

bool watched(const std::vector<std::uint32_t>& watch, std::uint32_t id) {
  return std::binary_search(watch.begin(), watch.end(), id);
}

// Releases the lock on an early co_return or an exception too; build it only after lock() has been
// awaited.
struct Unlock {
  AsyncLock& l;
  ~Unlock() { l.unlock(); }
};

}  // namespace

void spawn_fetch(std::shared_ptr<NetClient> client, std::vector<std::uint32_t> ids) {
  sort_cap(ids, k_max_watch);
  {
    std::lock_guard lock(client->presence_mutex);
    // Both lists are sorted and free of duplicates, so {7, 3, 7} equals a stored {3, 7} and starts
    // no query.
    if (ids == client->presence_watch) return;
    std::erase_if(client->presence_cache, [&](const auto& kv) { return !watched(ids, kv.first); });
    client->presence_watch = std::move(ids);
  }
  // Executor and task group are fetched first because the spawn call moves client into run().
  auto ex = client->executor();
  auto& tasks = client->tasks();
  tasks.spawn(ex, run(std::move(client), false, true));
}

void spawn_sync(std::shared_ptr<NetClient> client, std::uint32_t visibility, std::vector<std::uint32_t> allowed) {
  if (visibility != static_cast<std::uint32_t>(Visibility::Contacts)) {
    allowed.clear();
  } else {
    sort_cap(allowed, k_max_allowed);
  }
  PresenceRecord rec{visibility, std::move(allowed)};
  {
    std::lock_guard lock(client->presence_mutex);
    // The record counts as current once stored, before it is sent, so a repeated call with equal
    // values sends nothing; resync() sends it again.
    if (client->presence_visibility && *client->presence_visibility == rec) return;
    client->presence_visibility = std::move(rec);
  }
  auto ex = client->executor();
  auto& tasks = client->tasks();
  tasks.spawn(ex, run(std::move(client), true, true));
}

void refresh(std::shared_ptr<NetClient> client) {
  auto ex = client->executor();
  auto& tasks = client->tasks();
  tasks.spawn(ex, run(std::move(client), false, true));
}

void resync(std::shared_ptr<NetClient> client) {
  auto ex = client->executor();
  auto& tasks = client->tasks();
  tasks.spawn(ex, run(std::move(client), true, true));
}

bool server_supports(const NetClient& client) {
  auto s = client.server_session();
  return s && s->session->has_feature("presence/1");
}

void apply_list(NetClient& client, const proto::PresenceList& list) {
  {
    std::lock_guard lock(client.presence_mutex);
    // The answer replaces the cache whole: a watched id it leaves out loses its entry. The filter
    // uses the watch list of this moment, which may have changed while the query was under way.
    client.presence_cache.clear();
    for (const auto& item : list.items()) {
      if (watched(client.presence_watch, item.device_id())) client.presence_cache[item.device_id()] = item;
    }
  }
  NetClient::bump(*client.presence_signal);
}

void apply_notify(NetClient& client, const proto::PresenceInfo& info) {
  {
    std::lock_guard lock(client.presence_mutex);
    if (!watched(client.presence_watch, info.device_id())) return;
    client.presence_cache[info.device_id()] = info;
  }
  NetClient::bump(*client.presence_signal);
}

core::Task<void> run(std::shared_ptr<NetClient> client, bool send_visibility, bool query_states) {
  // One exchange runs at a time. The state is copied only after this wait, so a queued run sends
  // the latest values.
  co_await client->presence_exchange_lock.lock();
  Unlock unlock{client->presence_exchange_lock};
  if (!server_supports(*client)) co_return;
  std::optional<PresenceRecord> vis;
  std::vector<std::uint32_t> watch;
  {
    std::lock_guard lock(client->presence_mutex);
    vis = client->presence_visibility;
    watch = client->presence_watch;
  }
  if (send_visibility && vis) {
    proto::RdvClientMsg m;
    auto* set = m.mutable_presence_set();
    set->set_visibility(static_cast<std::int32_t>(vis->visibility));
    for (auto id : vis->allowed) set->add_device_ids(id);
    auto r = co_await social::request(client, std::move(m));
    if (!r) ZLOG_DEBUG("zavc_net::presence", "настройка «в сети» не отправлена", log::kv("error", r.error().full()));
  }
  if (query_states) {
    proto::RdvClientMsg m;
    auto* q = m.mutable_presence_query();
    for (auto id : watch) q->add_device_ids(id);
    q->set_subscribe(true);
    auto r = co_await social::request(client, std::move(m));
    if (!r) {
      ZLOG_DEBUG("zavc_net::presence", "статусы «в сети» не получены", log::kv("error", r.error().full()));
    } else if (r->has_presence()) {
      apply_list(*client, r->presence());
    } else {
      ZLOG_DEBUG("zavc_net::presence", "неожиданный ответ на «в сети»", log::kv("answer", rdv::error_text(*r)));
    }
  }
}

}  // namespace zavc::net::presence
