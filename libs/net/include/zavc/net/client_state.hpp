// The state every network task shares (NetClient): device key, endpoint, the
// live server session, this device's ID and binding, presence, pending
// connect requests and the change signals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/net/hex.hpp"
#include "zavc/net/locked.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net {

// What the host side is asked when a viewer requests access, and the local
// user's answer; the pairing code fills in the details it needs.
struct IncomingRequest {
  std::uint32_t viewer_id = 0;  // 0: the viewer has no server-signed ID
  std::array<std::uint8_t, 32> viewer_key{};
  std::string viewer_name;
  std::uint32_t requested_mode = 0;  // unknown modes already reduced to 2
  std::string check_code;            // "12 34 56"
  bool direct = false;               // asked over a direct connection, not the server
  bool known = false;                // a pinned or trusted key, not a stranger
};
struct RequestAnswer {
  bool admit = false;
  bool control = false, clipboard = false, files = false;
  bool unanswered = false;  // not admitted because nobody answered in time
};
class IncomingRequestHandler {
 public:
  virtual ~IncomingRequestHandler() = default;
  virtual core::Task<RequestAnswer> ask(IncomingRequest request) = 0;
};

// The registered server session: this device's binding as received, the
// session, this device's ID.
struct Registration {
  proto::Signed binding;
  std::shared_ptr<ServerSession> session;
  sign::DeviceId id;
};

// An asynchronous mutex guarding nothing: one holder at a time, in order.
class AsyncLock {
 public:
  core::Task<void> lock();
  void unlock();

 private:
  std::mutex mutex_;
  bool held_ = false;
  core::Notify notify_;
};

struct PresenceRecord {
  std::uint32_t visibility = 0;
  std::vector<std::uint32_t> allowed;
  bool operator==(const PresenceRecord&) const = default;
};

using IntentId = std::array<std::uint8_t, 16>;
using IntentQueue = core::BoundedChannel<proto::Forwarded>;
class NetClient;
using ForwardedHandler = std::function<void(std::shared_ptr<NetClient>, proto::Forwarded)>;
// Takes a forwarded M2 or M4; false when nobody waits for it.
using AnswerHandler = std::function<bool(const proto::Forwarded&)>;
// Takes a forwarded withdraw of a viewer's open request (host side).
using WithdrawHandler = std::function<void(const proto::Forwarded&)>;

class NetClient : public std::enable_shared_from_this<NetClient> {
 public:
  // `tasks`: the node's group, which every task serving this client joins
  // (a group of its own when none is given).
  NetClient(core::Executor ex, std::shared_ptr<const sign::DeviceKey> device_key, p2p::Endpoint endpoint,
            std::shared_ptr<IncomingRequestHandler> handler, core::Clock& clock,
            std::shared_ptr<core::TaskGroup> tasks = nullptr);

  core::Executor executor() const { return ex_; }
  core::Clock& clock() const { return clock_; }
  // Cancelled and awaited when the node closes.
  core::TaskGroup& tasks() const { return *tasks_; }
  const sign::DeviceKey& device_key() const { return *device_key_; }
  p2p::Endpoint& endpoint() { return endpoint_; }
  const std::shared_ptr<IncomingRequestHandler>& request_handler() const { return handler_; }

  // Registration stored or cleared (loss); my_id and my_binding survive a loss.
  void set_server_session(std::optional<Registration> reg);
  // The current session, or "нет связи с сервером" (RdvError::NotConnected).
  Result<Registration> server_session() const;
  bool is_server_connected() const;
  bool server_has_mail() const;
  std::optional<sign::DeviceId> my_id() const { return my_id_.get(); }
  std::optional<proto::Signed> my_binding() const { return my_binding_.get(); }
  std::optional<proto::PresenceInfo> presence_of(std::uint32_t id) const;

  // Change counters: the messenger waits on mail, the presence view on presence.
  std::shared_ptr<core::Watch<std::uint64_t>> mail_signal = core::make_watch<std::uint64_t>(0);
  std::shared_ptr<core::Watch<std::uint64_t>> presence_signal = core::make_watch<std::uint64_t>(0);
  static void bump(core::Watch<std::uint64_t>& w) {
    w.modify([](std::uint64_t& v) {
      ++v;
      return true;
    });
  }

  // Presence members under one mutex (sorted watch list, visibility, cache).
  mutable std::mutex presence_mutex;
  std::vector<std::uint32_t> presence_watch;
  std::optional<PresenceRecord> presence_visibility;
  std::unordered_map<std::uint32_t, proto::PresenceInfo> presence_cache;
  AsyncLock presence_exchange_lock;

  // Pending connect requests by intent id: forwarded M2 and M4 go there.
  void add_intent(const IntentId& id, std::shared_ptr<IntentQueue> q);
  std::shared_ptr<IntentQueue> find_intent(const IntentId& id) const;

  // Host-side handlers of forwarded M1 and M3 (set by pairing); without one
  // the message is dropped.
  void set_forwarded_handlers(ForwardedHandler on_m1, ForwardedHandler on_m3);
  ForwardedHandler m1_handler() const;
  ForwardedHandler m3_handler() const;
  // The viewer-side pairing's intake of forwarded M2 and M4; the intent
  // queues above are asked only when it takes nothing.
  void set_answer_handler(AnswerHandler h) { on_answer_.set(std::move(h)); }
  AnswerHandler answer_handler() const { return on_answer_.get(); }
  void set_withdraw_handler(WithdrawHandler h) { on_withdraw_.set(std::move(h)); }
  WithdrawHandler withdraw_handler() const { return on_withdraw_.get(); }

 private:
  core::Executor ex_;
  std::shared_ptr<const sign::DeviceKey> device_key_;
  p2p::Endpoint endpoint_;
  std::shared_ptr<IncomingRequestHandler> handler_;
  core::Clock& clock_;
  std::shared_ptr<core::TaskGroup> tasks_;

  mutable std::mutex session_mutex_;
  std::optional<Registration> session_;
  Locked<std::optional<sign::DeviceId>> my_id_;
  Locked<std::optional<proto::Signed>> my_binding_;
  mutable std::mutex intents_mutex_;
  std::map<IntentId, std::shared_ptr<IntentQueue>> intents_;
  mutable std::mutex handlers_mutex_;
  ForwardedHandler on_m1_, on_m3_;
  Locked<AnswerHandler> on_answer_;
  Locked<WithdrawHandler> on_withdraw_;
};

}  // namespace zavc::net
