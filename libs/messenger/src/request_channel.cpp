/*
 * Pairs each server reply with the coroutine waiting for it. exchange() files a slot under a new
 * id, queues the request and waits; next_outgoing() hands queued requests to the connection, and
 * deliver() passes a reply to the slot with its id. The table of slots is shared under
 * table_mutex_, which is never held across a co_await. close() ends both kinds of waiting.
 */
#include "zavc/messenger/request_channel.hpp"

#include <algorithm>

namespace zavc::messenger {

RequestChannel::RequestChannel(const core::Executor& ex, core::Clock& clock, std::vector<std::string> features)
    : clock_(clock), features_(std::move(features)), queue_(ex, k_queue_depth) {}

bool RequestChannel::has_feature(std::string_view feature) const {
  return std::find(features_.begin(), features_.end(), feature) != features_.end();
}

// Zero is never given out as an id: when the counter yields it, for instance on wrapping past
// 4294967295, the next value is drawn.
std::uint32_t RequestChannel::draw_id() {
  std::uint32_t id = counter_.fetch_add(1);
  if (id == 0) id = counter_.fetch_add(1);
  return id;
}

void RequestChannel::forget(std::uint32_t id) {
  std::lock_guard lock(table_mutex_);
  table_.erase(id);
}

std::size_t RequestChannel::waiting() const {
  std::lock_guard lock(table_mutex_);
  return table_.size();
}

core::Task<Result<proto::RdvServerMsg>> RequestChannel::exchange(proto::RdvClientMsg request) {
  const std::uint32_t id = draw_id();
  auto [tx, rx] = Slot::make();
  {
    // The slot is filed before the request is queued, so even an immediate reply finds it.
    std::lock_guard lock(table_mutex_);
    // An older slot under the same id is dropped: its waiter ends as lost.
    table_.insert_or_assign(id, std::move(tx));
  }
  request.set_request_id(id);
  auto queued = co_await core::with_timeout(clock_, k_room_timeout, queue_.send(std::move(request)));
  // The outer result is empty on a timeout; the inner one is false when the queue no longer takes
  // requests.
  if (!queued) {
    forget(id);
    co_return std::unexpected(server_unavailable("сервер не ответил"));
  }
  if (!*queued) {
    forget(id);
    co_return std::unexpected(server_unavailable("связь с сервером потеряна"));
  }
  auto reply = co_await core::with_timeout(clock_, k_reply_timeout, rx.recv());
  if (!reply) {
    forget(id);
    co_return std::unexpected(server_unavailable("сервер не ответил"));
  }
  // The sender was dropped without a reply. Its entry has already left the table, so there is
  // nothing to forget.
  if (!*reply) co_return std::unexpected(server_unavailable("связь с сервером потеряна"));
  co_return std::move(**reply);
}

core::Task<std::optional<proto::RdvClientMsg>> RequestChannel::next_outgoing() { co_return co_await queue_.recv(); }

bool RequestChannel::deliver(proto::RdvServerMsg reply) {
  std::optional<Slot::Sender> slot;
  {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(reply.request_id());
    if (it == table_.end()) return false;
    // Moving the slot out lets the send run without the lock, and a second reply with the same id
    // finds nothing.
    slot.emplace(std::move(it->second));
    table_.erase(it);
  }
  return slot->send(std::move(reply));
}

void RequestChannel::close() {
  queue_.close();
  // Declared outside the lock's block, so the senders are destroyed, and their waiters released,
  // after the mutex is free.
  std::map<std::uint32_t, Slot::Sender> dropped;
  {
    std::lock_guard lock(table_mutex_);
    dropped.swap(table_);
  }
}

}  // namespace zavc::messenger
