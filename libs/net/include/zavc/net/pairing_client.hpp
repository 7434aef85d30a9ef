// The pairing state of a running node: this device's key and identity, the
// host's pending requests and rate limit, the admission gate, the access
// question to the user, and the viewer's waits for answers forwarded by the
// server. The network client holds one and wires the server session in
// through ServerLink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/net/hex.hpp"
#include "zavc/net/locked.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::net::pairing {

using Key32 = std::array<std::uint8_t, 32>;
using IntentId = std::array<std::uint8_t, 16>;

// What the host's user is asked.
struct AccessRequest {
  std::string key_hex;  // first 4 bytes of the viewer key, 8 hex digits
  std::string display_name;
  std::string code;  // "12 34 56"
  std::optional<sign::DeviceId> viewer_id;
  Key32 viewer_key{};
  std::uint32_t requested_mode = 0;  // unknown modes already reduced to 2
  bool direct = false;
  bool known = false;  // a pinned or trusted key, not a stranger
};

struct AccessAnswer {
  bool allow = false;
  bool control = false;
  bool clipboard = false;
  bool files = false;
  bool unanswered = false;  // not a refusal: nobody answered in time
};

// Resolves with the user's answer; nullopt (or no answer in 75 s) refuses.
using RequestHandler = std::function<core::Task<std::optional<AccessAnswer>>(AccessRequest)>;

// The kind of "нет связи с сервером", "сервер не ответил", "связь с сервером
// потеряна": the connect flow then falls back to ways without the server.
enum class ServerFault { Unavailable };
Error server_unavailable(std::string text = "нет связи с сервером");

// The server session as pairing uses it: one request, one reply.
class ServerLink {
 public:
  virtual ~ServerLink() = default;
  // Errors of the session itself carry ServerFault::Unavailable.
  virtual core::Task<Result<proto::RdvServerMsg>> request(proto::RdvClientMsg msg) = 0;
  // Whether the server announced the feature label ("push/1").
  virtual bool has_feature(std::string_view) const { return false; }
};

// A forwarded M2 or M4 for the viewer's waiting pairing.
struct ForwardedAnswer {
  enum Kind { IntentAck, Decision } kind = IntentAck;
  proto::Signed msg;
};

// One accepted M1 waiting for its M3 (host side).
struct PendingIntent {
  proto::Signed m1;
  proto::Signed m2;
  proto::ConnectIntent intent;
  std::optional<sign::DeviceId> viewer_id;
  core::SteadyTime received_at{};
  Key32 viewer_key{};
  Key32 host_nonce{};
  bool direct = false;
};

struct ClientConfig {
  proto::AppVersion app_version;
  std::optional<sign::PublicKey> server_key;
  core::Clock* clock = nullptr;  // nullptr: the system clock
  // The node's admission gate, shared with the host's session start; a new
  // one on this client's clock when not given.
  std::shared_ptr<gate::Gate> gate;
  // Open pairing requests that one viewer key may hold, and that strangers
  // together may hold. A request stays open until its M3 is answered, its
  // connection closes or its pending time runs out; when all are taken, a
  // stranger's new request pushes out the oldest unanswered one.
  std::size_t per_viewer_limit = 5;
  std::size_t global_limit = 64;
  // Keys this host already knows (pinned or trusted): held to the per-key
  // limit only, so strangers' requests never take their places.
  std::function<bool(const Key32&)> known_viewer;
};

class PairingClient {
 public:
  PairingClient(sign::DeviceKey key, ClientConfig config);
  PairingClient(const PairingClient&) = delete;
  PairingClient& operator=(const PairingClient&) = delete;

  const sign::DeviceKey& device_key() const { return key_; }
  const Key32& public_key() const { return key_.public_key(); }
  const proto::AppVersion& app_version() const { return config_.app_version; }
  const std::optional<sign::PublicKey>& server_key() const { return config_.server_key; }
  core::Clock& clock() const { return *clock_; }
  const ClientConfig& config() const { return config_; }
  gate::Gate& gate() { return *gate_; }
  const std::shared_ptr<gate::Gate>& shared_gate() const { return gate_; }

  // Set by the server session once it registered.
  void set_identity(sign::DeviceId id, proto::Signed binding);
  std::optional<sign::DeviceId> my_id() const;
  std::optional<proto::Signed> my_binding() const;

  // The live server session, or none.
  void set_server(std::shared_ptr<ServerLink> link) { server_.set(std::move(link)); }
  std::shared_ptr<ServerLink> server() const { return server_.get(); }
  bool is_server_connected() const { return server() != nullptr; }

  void set_request_handler(RequestHandler h) { handler_.set(std::move(h)); }
  RequestHandler request_handler() const { return handler_.get(); }

  // This host's current address for M4 (the endpoint's relay and direct
  // addresses); without one M4 carries the key alone.
  void set_own_addr(std::function<proto::HostAddr()> f) { own_addr_.set(std::move(f)); }
  proto::HostAddr own_addr() const;

  // Host: recent-intent rate limit and pending intents (pairing_host.cpp).
  struct Recent {
    core::SteadyTime at{};
    Key32 viewer_key{};
    bool known = false;
    bool answered = false;    // M3 came: the user is being asked
    std::uint64_t order = 0;  // arrival order: the oldest of equal times goes first
  };
  std::mutex recent_mutex;
  std::map<IntentId, Recent> recent_intents;
  std::uint64_t recent_order = 0;  // under recent_mutex
  std::mutex incoming_mutex;
  std::map<IntentId, PendingIntent> incoming_intents;
  // Host: requests whose question is open, by intent: the asking viewer's
  // key and the signal its withdraw raises (the question is raced against it).
  struct Asked {
    Key32 viewer_key{};
    std::shared_ptr<core::Notify> withdrawn;
  };
  std::mutex asked_mutex;
  std::map<IntentId, Asked> asked_intents;

  // Viewer: the sends that take a cancelled request back. They run in a
  // group of their own, as the cancelled pairing cannot send any more.
  core::TaskGroup& sends() { return sends_; }
  // Resumes once the takes-back in flight are out, or after `limit`: a
  // closing program waits for them before its endpoint goes.
  core::Task<void> flush_sends(core::Duration limit);

  // Viewer: waits for M2/M4 forwarded by the server.
  std::shared_ptr<core::MpscQueue<ForwardedAnswer>> register_pending(const IntentId& id);
  void unregister_pending(const IntentId& id);
  // Hands a forwarded IntentAck or Decision to the waiting pairing; false
  // when nobody waits for its intent id.
  bool deliver_forwarded(const proto::Forwarded& fwd);
  std::size_t pending_count() const;

 private:
  sign::DeviceKey key_;
  ClientConfig config_;
  core::Clock* clock_;
  std::shared_ptr<gate::Gate> gate_;
  mutable std::mutex id_mutex_;
  std::optional<sign::DeviceId> own_id_;
  std::optional<proto::Signed> own_binding_;
  Locked<std::shared_ptr<ServerLink>> server_;
  Locked<RequestHandler> handler_;
  Locked<std::function<proto::HostAddr()>> own_addr_;
  mutable std::mutex pending_mutex_;
  std::map<IntentId, std::shared_ptr<core::MpscQueue<ForwardedAnswer>>> pending_;
  core::TaskGroup sends_;
};

}  // namespace zavc::net::pairing
