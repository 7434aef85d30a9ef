// The pairing state's accessors.
#include "zavc/net/pairing_client.hpp"

#include "zavc/sign/bytes.hpp"

namespace zavc::net::pairing {

Error server_unavailable(std::string text) { return Error(ServerFault::Unavailable, std::move(text)); }

// The later members read config_ and clock_, not the moved-from parameter, so config_ must be
// declared before clock_, and clock_ before gate_. A gate from the config is shared with its other
// holders.
PairingClient::PairingClient(sign::DeviceKey key, ClientConfig config)
    : key_(std::move(key)),
      config_(std::move(config)),
      clock_(config_.clock != nullptr ? config_.clock : &core::system_clock()),
      gate_(config_.gate ? config_.gate : std::make_shared<gate::Gate>(*clock_)) {}

// Sets both under one lock, but my_id and my_binding lock separately, so two calls may straddle a
// change.
void PairingClient::set_identity(sign::DeviceId id, proto::Signed binding) {
  std::lock_guard lock(id_mutex_);
  own_id_ = id;
  own_binding_ = std::move(binding);
}

std::optional<sign::DeviceId> PairingClient::my_id() const {
  std::lock_guard lock(id_mutex_);
  return own_id_;
}

std::optional<proto::Signed> PairingClient::my_binding() const {
  std::lock_guard lock(id_mutex_);
  return own_binding_;
}

// The endpoint ID is written last, so it is our own key whatever the callback filled in. With no
// callback the address holds only that key.
proto::HostAddr PairingClient::own_addr() const {
  auto f = own_addr_.get();
  proto::HostAddr a;
  if (f) a = f();
  a.set_endpoint_id(std::string(reinterpret_cast<const char*>(public_key().data()), 32));
  return a;
}

// Registering an ID again closes the earlier queue, so the first waiter does not wait on a queue
// that gets no more answers.
std::shared_ptr<core::MpscQueue<ForwardedAnswer>> PairingClient::register_pending(const IntentId& id) {
  auto q = std::make_shared<core::MpscQueue<ForwardedAnswer>>();
  std::lock_guard lock(pending_mutex_);
  auto& slot = pending_[id];
  if (slot) slot->close();
  slot = q;
  return q;
}

void PairingClient::unregister_pending(const IntentId& id) {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  it->second->close();
  pending_.erase(it);
}

// Waits for outstanding sends up to the limit; a timeout is not reported.
core::Task<void> PairingClient::flush_sends(core::Duration limit) {
  (void)co_await core::with_timeout(*clock_, limit, sends_.wait());
}

std::size_t PairingClient::pending_count() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

// Returns false for other message kinds, a payload that does not parse, an unusable ID or an ID
// nobody waits for.
bool PairingClient::deliver_forwarded(const proto::Forwarded& fwd) {
  ForwardedAnswer answer;
  if (fwd.msg_case() == proto::Forwarded::kIntentAck) {
    answer = {ForwardedAnswer::IntentAck, fwd.intent_ack()};
  } else if (fwd.msg_case() == proto::Forwarded::kDecision) {
    answer = {ForwardedAnswer::Decision, fwd.decision()};
  } else {
    return false;
  }
  // The intent id is read from the unverified payload only to find the
  // waiting pairing; that pairing verifies the host's signature itself.
  std::optional<IntentId> id;
  if (answer.kind == ForwardedAnswer::IntentAck) {
    proto::IntentAck ack;
    if (ack.ParseFromString(answer.msg.payload())) id = sign::to_array<16>(sign::ByteView(ack.intent_id()));
  } else {
    proto::Decision d;
    if (d.ParseFromString(answer.msg.payload())) id = sign::to_array<16>(sign::ByteView(d.intent_id()));
  }
  if (!id) return false;
  // Held through the push, so unregister_pending cannot close and erase the queue between lookup
  // and use.
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(*id);
  if (it == pending_.end()) return false;
  return it->second->push(std::move(answer));
}

}  // namespace zavc::net::pairing
