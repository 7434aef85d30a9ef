// The shared network-client state and its accessors.
#include "zavc/net/client_state.hpp"

namespace zavc::net {

// Holds the state that the server loop, pairing and front ends share: the live registration,
// cached presence, queues of waiting requests and the handlers for pushes. Each part has its own
// mutex, held only for a short copy or swap, and callers get copies they can use after it is
// released. AsyncLock is for exclusion that lasts across a co_await, where a std::mutex must not
// be held.
core::Task<void> AsyncLock::lock() {
  for (;;) {
    {
      std::lock_guard g(mutex_);
      if (!held_) {
        held_ = true;
        co_return;
      }
    }
    // Waits with the mutex released. Being woken does not hand over the lock: another coroutine
    // may take it first, so the loop tests held_ again.
    co_await notify_.wait();
  }
}

void AsyncLock::unlock() {
  {
    std::lock_guard g(mutex_);
    held_ = false;
  }
  notify_.notify_one();
}

NetClient::NetClient(core::Executor ex, std::shared_ptr<const sign::DeviceKey> device_key, p2p::Endpoint endpoint,
                     std::shared_ptr<IncomingRequestHandler> handler, core::Clock& clock,
                     std::shared_ptr<core::TaskGroup> tasks)
    : ex_(std::move(ex)),
      device_key_(std::move(device_key)),
      endpoint_(std::move(endpoint)),
      handler_(std::move(handler)),
      clock_(clock),
      tasks_(tasks ? std::move(tasks) : std::make_shared<core::TaskGroup>()) {}

// A registration sets the ID and binding before the session, so whoever sees the session finds
// them filled. Passing none drops the session and cached presence but leaves both values as they
// were.
void NetClient::set_server_session(std::optional<Registration> reg) {
  if (reg) {
    my_id_.set(reg->id);
    my_binding_.set(reg->binding);
    // Declared outside the guarded block, so the old session is released after the mutex is.
    std::optional<Registration> old;
    {
      std::lock_guard lock(session_mutex_);
      old = std::exchange(session_, std::move(reg));
    }
    bump(*mail_signal);
    return;
  }
  std::optional<Registration> old;
  {
    std::lock_guard lock(session_mutex_);
    old = std::exchange(session_, std::nullopt);
  }
  bool had_entries = false;
  {
    std::lock_guard lock(presence_mutex);
    had_entries = !presence_cache.empty();
    presence_cache.clear();
  }
  // Signalled only when entries were really dropped, and after the mutex is free for the readers
  // it wakes.
  if (had_entries) bump(*presence_signal);
}

Result<Registration> NetClient::server_session() const {
  std::lock_guard lock(session_mutex_);
  if (!session_) return std::unexpected(rdv_error(RdvError::NotConnected));
  return *session_;
}

bool NetClient::is_server_connected() const {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

bool NetClient::server_has_mail() const {
  auto s = server_session();
  return s && s->session->has_feature("mail/1");
}

std::optional<proto::PresenceInfo> NetClient::presence_of(std::uint32_t id) const {
  std::lock_guard lock(presence_mutex);
  auto it = presence_cache.find(id);
  if (it == presence_cache.end()) return std::nullopt;
  return it->second;
}

// A second queue under the same ID replaces the first.
void NetClient::add_intent(const IntentId& id, std::shared_ptr<IntentQueue> q) {
  std::lock_guard lock(intents_mutex_);
  intents_[id] = std::move(q);
}

std::shared_ptr<IntentQueue> NetClient::find_intent(const IntentId& id) const {
  std::lock_guard lock(intents_mutex_);
  auto it = intents_.find(id);
  return it == intents_.end() ? nullptr : it->second;
}

void NetClient::set_forwarded_handlers(ForwardedHandler on_m1, ForwardedHandler on_m3) {
  std::lock_guard lock(handlers_mutex_);
  on_m1_ = std::move(on_m1);
  on_m3_ = std::move(on_m3);
}

// Returns a copy, so the handler runs without the mutex and may itself replace the handlers.
ForwardedHandler NetClient::m1_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return on_m1_;
}

ForwardedHandler NetClient::m3_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return on_m3_;
}

}  // namespace zavc::net
