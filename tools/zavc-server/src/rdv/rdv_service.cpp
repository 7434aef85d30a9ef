// The rendezvous service: one task per connection, each on its own strand,
// reads requests and answers them; pushes to other devices go through their
// output queues. What connections share (the online table, watchers,
// intents) sits behind the state's mutex, held only for lookups; the stores
// lock their own statements.
#include "rdv/rdv_service.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <unordered_map>

#include "db/sqlite_db.hpp"
#include "mail/mail_service.hpp"
#include "mail/mail_store.hpp"
#include "rdv/rdv_store.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/rate.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/sign/pow.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/sign/server.hpp"

namespace zavc::server::rdv {

namespace {

constexpr std::string_view k_target = "zavc_server::rdv";
constexpr std::size_t k_max_intents = 4096;
// In-flight pairings one sender may hold; its newest pushes out its oldest.
constexpr std::size_t k_max_intents_per_sender = 16;
// Bytes waiting for a session's reader; past this its requests wait unread
// and pushes to it are dropped.
constexpr std::size_t k_out_limit = 256 * 1024;
constexpr std::size_t k_max_watch = 200;
constexpr std::size_t k_max_allowed = 1000;
// Reporters whose rate is remembered.
constexpr std::size_t k_max_reporters = 65536;

using Bytes = std::vector<std::uint8_t>;

// A session's outgoing frames, bounded in bytes.
struct OutQueue {
  explicit OutQueue(std::shared_ptr<std::atomic<std::size_t>> all) : all(std::move(all)) {}
  core::MpscQueue<Bytes> frames;
  std::atomic<std::size_t> bytes{0};
  std::shared_ptr<std::atomic<std::size_t>> all;  // every session's together
  core::Notify sent;
  // The writer waits for the transport to take a frame: the client's
  // windows and the send buffer are full of unread replies.
  bool held = false;  // the connection's strand only

  // A push from elsewhere (presence, mail, a forwarded message): dropped
  // when the reader is this far behind.
  bool push(Bytes b) {
    if (bytes.load() >= k_out_limit) return false;
    return put(std::move(b));
  }
  // The session's own reply; the request loop keeps these bounded.
  bool put(Bytes b) {
    std::size_t n = b.size();
    bytes += n;
    *all += n;
    if (frames.push(std::move(b))) return true;
    bytes -= n;
    *all -= n;
    return false;
  }
  void written(std::size_t n) {
    bytes -= n;
    *all -= n;
    sent.notify_one();
  }
  bool full() const { return bytes.load() >= k_out_limit && !frames.closed(); }
  void close() {
    frames.close();
    sent.notify_one();
  }
};

struct Session {
  Key key{};
  std::optional<std::uint32_t> id;
  std::int32_t platform = 0;
  std::shared_ptr<OutQueue> out;
  std::vector<std::uint32_t> watching;
  p2p::Connection conn;
};

struct Intent {
  Key viewer{};
  Key host{};
};

// Pushes to a session's queue, if it has room.
void push_to(const std::shared_ptr<OutQueue>& out, const proto::RdvServerMsg& m) {
  if (auto f = proto::framing::frame(m, proto::framing::k_limit)) (void)out->push(std::move(*f));
}

std::uint64_t now_unix() { return static_cast<std::uint64_t>(core::system_clock().unix_secs()); }

constexpr std::uint64_t k_day_s = 86'400;

// The bindings signed in the current second, by ID: an ID resolved again and
// again (a busy host, or a flood of resolves) costs one signature a second
// instead of one per answer. A binding holds only the ID, its key, the
// second and the server key, and the signature is deterministic, so a kept
// one is the very bytes a new one would be.
class BindingCache {
 public:
  std::optional<proto::Signed> find(std::uint32_t id, const Key& key, std::uint64_t second) {
    auto& sh = shard(id);
    std::shared_lock lock(sh.m);
    auto it = sh.by_id.find(id);
    if (it == sh.by_id.end() || it->second.second != second || it->second.key != key) return std::nullopt;
    return it->second.binding;
  }
  void put(std::uint32_t id, const Key& key, std::uint64_t second, const proto::Signed& binding) {
    auto& sh = shard(id);
    std::lock_guard lock(sh.m);
    // Bounded: the entries of past seconds go once a shard is full (looked
    // for once a second), and a shard still full of this second's takes no
    // more.
    if (sh.by_id.size() >= k_per_shard && !sh.by_id.contains(id)) {
      if (sh.pruned == second) return;
      sh.pruned = second;
      std::erase_if(sh.by_id, [&](const auto& e) { return e.second.second != second; });
      if (sh.by_id.size() >= k_per_shard) return;
    }
    sh.by_id[id] = Entry{key, second, binding};
  }

 private:
  static constexpr std::size_t k_shards = 16;
  static constexpr std::size_t k_per_shard = 1024;
  struct Entry {
    Key key{};
    std::uint64_t second = 0;
    proto::Signed binding;
  };
  // Read-mostly: a popular ID is looked up from every core at once.
  struct Shard {
    std::shared_mutex m;
    std::unordered_map<std::uint32_t, Entry> by_id;
    std::uint64_t pruned = 0;  // the second it was last pruned in
  };
  Shard& shard(std::uint32_t id) { return shards_[id % k_shards]; }
  std::array<Shard, k_shards> shards_;
};

}  // namespace

int hidden_approx(bool online, std::uint64_t last_seen_unix, std::uint64_t now_unix) {
  if (online) return proto::PresenceInfo::Recently;
  if (last_seen_unix == 0) return proto::PresenceInfo::LongAgo;
  const std::uint64_t age = now_unix > last_seen_unix ? now_unix - last_seen_unix : 0;
  if (age <= 3 * k_day_s) return proto::PresenceInfo::Recently;
  if (age <= 7 * k_day_s) return proto::PresenceInfo::Week;
  if (age <= 30 * k_day_s) return proto::PresenceInfo::Month;
  return proto::PresenceInfo::LongAgo;
}

struct RdvService::State {
  Config config;
  std::optional<sign::DeviceKey> server_key;
  std::shared_ptr<sqlite3> db;  // declared first: closed after the stores
  std::unique_ptr<RdvStore> store;
  std::shared_ptr<mail::MailService> mail;
  // Shared for the lookups of every request, exclusive for changes.
  mutable std::shared_mutex mutex;
  Faults faults;
  std::unordered_map<std::uint32_t, std::shared_ptr<Session>> online;  // by ID
  std::map<std::uint32_t, std::set<Session*>> watchers;                // watched ID -> sessions
  std::map<std::string, Intent> intents;                               // intent id -> parties
  std::vector<std::string> intent_order;
  std::atomic<std::size_t> active{0};
  std::shared_ptr<std::atomic<std::size_t>> queued = std::make_shared<std::atomic<std::size_t>>(0);
  std::unique_ptr<core::RateTable<std::uint32_t>> reports;  // by reporter, under the mutex
  BindingCache bindings;
  std::atomic<std::uint64_t> bindings_signed{0};

  core::Clock& clock() const { return config.clock ? *config.clock : core::system_clock(); }

  Faults current_faults() const {
    std::shared_lock lock(mutex);
    return faults;
  }

  bool visible(std::uint32_t target, std::optional<std::uint32_t> viewer) {
    auto v = store->visibility(target);
    if (v.mode == 0) return true;
    if (v.mode == 1) return viewer && std::binary_search(v.allowed.begin(), v.allowed.end(), *viewer);
    return false;
  }

  // What a viewer sees of a device that hides from it: how long ago, in
  // rough classes, never whether it is online now or the time itself. An
  // ID nobody holds reads as one never seen.
  static proto::PresenceInfo hidden(std::uint32_t target, bool is_online = false, std::uint64_t last_seen = 0) {
    proto::PresenceInfo i;
    i.set_device_id(target);
    i.set_approx(static_cast<proto::PresenceInfo::PresenceApprox>(hidden_approx(is_online, last_seen, now_unix())));
    return i;
  }

  proto::PresenceInfo info_for(std::uint32_t target, std::optional<std::uint32_t> viewer, bool is_online) {
    if (!visible(target, viewer)) {
      if (current_faults().hidden_long_ago) return hidden(target);
      return hidden(target, is_online, is_online ? 0 : store->last_seen(target));
    }
    proto::PresenceInfo i;
    i.set_device_id(target);
    i.set_online(is_online);
    i.set_last_seen_unix(is_online ? now_unix() : store->last_seen(target));
    return i;
  }

  // Tells every watcher of `id` its state as that watcher may see it.
  void notify_watchers(std::uint32_t id) {
    std::vector<std::pair<std::shared_ptr<OutQueue>, std::optional<std::uint32_t>>> targets;
    bool is_online;
    {
      std::lock_guard lock(mutex);
      is_online = online.contains(id);
      auto it = watchers.find(id);
      if (it == watchers.end()) return;
      for (auto* s : it->second) targets.emplace_back(s->out, s->id);
    }
    for (auto& [out, viewer] : targets) {
      proto::RdvServerMsg m;
      *m.mutable_presence_notify()->mutable_info() = info_for(id, viewer, is_online);
      push_to(out, m);
    }
  }

  void unwatch(Session* s) {
    for (auto id : s->watching) {
      auto it = watchers.find(id);
      if (it == watchers.end()) continue;
      it->second.erase(s);
      if (it->second.empty()) watchers.erase(it);
    }
    s->watching.clear();
  }
};

namespace {

// What the mail boxes need of the rendezvous state: issued IDs and the
// recipients' live sessions for the new-mail push.
mail::Hooks mail_hooks(const std::shared_ptr<RdvService::State>& s) {
  std::weak_ptr<RdvService::State> weak = s;
  mail::Hooks h;
  h.known_id = [weak](std::uint32_t id) {
    auto st = weak.lock();
    return st && st->store->key_of(id).has_value();
  };
  h.push = [weak](std::uint32_t to, const proto::RdvServerMsg& m) {
    auto st = weak.lock();
    if (!st) return;
    std::shared_ptr<OutQueue> out;
    {
      std::lock_guard lock(st->mutex);
      if (auto it = st->online.find(to); it != st->online.end()) out = it->second->out;
    }
    if (out) push_to(out, m);
  };
  return h;
}

}  // namespace

Result<std::shared_ptr<RdvService>> RdvService::open(Config config, sqlite3* db) {
  auto s = std::make_shared<State>();
  s->server_key.emplace(sign::DeviceKey::from_seed(config.server_seed));
  // One connection for the IDs and the mail boxes: with two, a read of one
  // fails at once while the other writes.
  if (!db) {
    ZAVC_ASSIGN_OR_RETURN(s->db, db::open_database(config.db_path));
    db = s->db.get();
  }
  ZAVC_ASSIGN_OR_RETURN(s->store, RdvStore::open(config.db_path, db));
  ZAVC_ASSIGN_OR_RETURN(s->mail, mail::MailService::open(config.db_path, db, mail_hooks(s)));
  s->faults = config.faults;
  s->reports =
      std::make_unique<core::RateTable<std::uint32_t>>(config.report_burst, config.report_every, k_max_reporters);
  s->config = std::move(config);
  return std::shared_ptr<RdvService>(new RdvService(std::move(s)));
}

RdvService::~RdvService() = default;

void RdvService::set_faults(Faults f) {
  std::lock_guard lock(s_->mutex);
  s_->faults = f;
}

std::array<std::uint8_t, 32> RdvService::public_key() const { return s_->server_key->public_key(); }

std::optional<std::uint32_t> RdvService::id_of(const std::array<std::uint8_t, 32>& key) {
  return s_->store->id_of(key);
}

std::optional<RdvService::Device> RdvService::device(std::uint32_t id) {
  auto key = s_->store->key_of(id);
  if (!key) return std::nullopt;
  Device d;
  d.key = *key;
  {
    std::lock_guard lock(s_->mutex);
    if (auto it = s_->online.find(id); it != s_->online.end()) {
      d.online = true;
      d.platform = it->second->platform;
    }
  }
  d.last_seen_unix = d.online ? now_unix() : s_->store->last_seen(id);
  return d;
}

std::size_t RdvService::active_connections() const { return s_->active.load(); }

std::size_t RdvService::queued_bytes() const { return s_->queued->load(); }

std::uint64_t RdvService::bindings_signed() const { return s_->bindings_signed.load(std::memory_order_relaxed); }

mail::MailService& RdvService::mail() { return *s_->mail; }

namespace {

core::Task<void> write_out(std::shared_ptr<p2p::SendStream> send, std::shared_ptr<OutQueue> out) {
  for (;;) {
    auto b = co_await out->frames.pop();
    if (!b) break;
    out->held = true;
    bool ok = static_cast<bool>(co_await send->write_all(*b));
    out->held = false;
    out->written(b->size());
    if (!ok) break;
  }
  out->close();
  // Whatever is left is dropped with the queue.
  while (auto b = out->frames.try_pop()) out->written(b->size());
}

proto::RdvServerMsg error_msg(std::int32_t code, std::uint32_t retry = 0) {
  proto::RdvServerMsg m;
  m.mutable_error()->set_code(static_cast<proto::Error::ErrorCode>(code));
  m.mutable_error()->set_retry_after_ms(retry);
  return m;
}

proto::RdvServerMsg ack_msg() {
  proto::RdvServerMsg m;
  m.mutable_ack();
  return m;
}

using State = RdvService::State;

proto::Signed binding_for(State& st, std::uint32_t id, const Key& key, const Faults& f) {
  const auto second = static_cast<std::uint64_t>(st.clock().unix_secs());
  // A binding bent by a fault switch is neither kept nor taken from the cache.
  const bool bent = f.binding_bad_id || f.binding_other_key || f.bad_binding_signature;
  if (!bent) {
    if (auto kept = st.bindings.find(id, key, second)) return std::move(*kept);
  }
  proto::IdBinding b;
  std::uint32_t shown_id = id;
  if (f.binding_bad_id) shown_id = id / 10 * 10 + (id % 10 + 1) % 10;
  b.set_device_id(shown_id);
  Key shown_key = key;
  if (f.binding_other_key) shown_key[0] ^= 0xFF;
  b.set_device_key(std::string(shown_key.begin(), shown_key.end()));
  b.set_issued_at_unix(second);
  auto pk = st.server_key->public_key();
  b.set_server_key_id(std::string(pk.begin(), pk.begin() + 8));
  b.set_binding_version(1);
  auto signed_b = sign::crypto::sign_id_binding(*st.server_key, b.SerializeAsString());
  st.bindings_signed.fetch_add(1, std::memory_order_relaxed);
  if (f.bad_binding_signature) signed_b.signature[0] ^= 0x01;
  proto::Signed out;
  out.set_payload(std::move(signed_b.payload));
  out.set_signature(std::move(signed_b.signature));
  if (!bent) st.bindings.put(id, key, second, out);
  return out;
}

// Checks a forwarded pairing message's signature with its sender's key.
bool signed_by(const proto::Signed& m, const Key& key, sign::SignContext ctx) {
  auto pk = sign::crypto::parse_public_key(key);
  if (!pk) return false;
  return sign::crypto::verify(*pk, ctx, sign::Signed{m.payload(), m.signature()}).has_value();
}

template <class M>
std::optional<std::string> intent_of(const proto::Signed& s) {
  auto m = proto::decode<M>(std::span(reinterpret_cast<const std::uint8_t*>(s.payload().data()), s.payload().size()));
  if (!m || m->intent_id().size() != 16) return std::nullopt;
  return m->intent_id();
}

struct Ctx {
  State& st;
  Session& self;
  std::vector<std::uint8_t> challenge;
  bool hello_done = false;
  bool withhold = false;  // the current request gets no reply
  core::TokenBucket presence{st.config.presence_burst, st.config.presence_every};
};

// RateLimited with the wait in whole milliseconds, or nothing when the
// request may pass.
std::optional<proto::RdvServerMsg> over_rate(core::Duration wait) {
  if (wait <= core::Duration::zero()) return std::nullopt;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return error_msg(proto::Error::RateLimited, static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX)));
}

// Forwards a pairing message to the party that should get it.
proto::RdvServerMsg forward(Ctx& c, const proto::RdvClientMsg& req) {
  auto& st = c.st;
  if (!c.self.id) return error_msg(proto::Error::BadRequest);
  proto::RdvServerMsg push;
  auto* fwd = push.mutable_forwarded();
  fwd->set_from_device_key(std::string(c.self.key.begin(), c.self.key.end()));
  Key to{};
  if (req.has_forward_intent()) {
    const auto& m = req.forward_intent();
    if (!signed_by(m, c.self.key, sign::SignContext::M1)) return error_msg(proto::Error::InvalidSignature);
    auto ci = proto::decode<proto::ConnectIntent>(
        std::span(reinterpret_cast<const std::uint8_t*>(m.payload().data()), m.payload().size()));
    if (!ci || ci->intent_id().size() != 16) return error_msg(proto::Error::BadRequest);
    auto host = st.store->key_of(ci->target_id());
    if (!host) return error_msg(proto::Error::NotFound);
    to = *host;
    std::lock_guard lock(st.mutex);
    if (!st.intents.contains(ci->intent_id())) {
      // One sender's flood ends its own oldest exchanges, not everyone's.
      std::size_t own = 0;
      auto oldest_own = st.intent_order.end();
      for (auto it = st.intent_order.begin(); it != st.intent_order.end(); ++it) {
        if (auto i = st.intents.find(*it); i == st.intents.end() || i->second.viewer != c.self.key) continue;
        if (own++ == 0) oldest_own = it;
      }
      if (own >= k_max_intents_per_sender) {
        st.intents.erase(*oldest_own);
        st.intent_order.erase(oldest_own);
      } else if (st.intent_order.size() >= k_max_intents) {
        st.intents.erase(st.intent_order.front());
        st.intent_order.erase(st.intent_order.begin());
      }
      st.intent_order.push_back(ci->intent_id());
    }
    st.intents[ci->intent_id()] = Intent{c.self.key, *host};
    *fwd->mutable_connect_intent() = m;
  } else {
    const proto::Signed* m = nullptr;
    std::optional<std::string> intent;
    bool from_host = true;
    sign::SignContext ctx = sign::SignContext::M2;
    if (req.has_forward_intent_ack()) {
      m = &req.forward_intent_ack();
      intent = intent_of<proto::IntentAck>(*m);
      *fwd->mutable_intent_ack() = *m;
    } else if (req.has_forward_reveal()) {
      m = &req.forward_reveal();
      intent = intent_of<proto::Reveal>(*m);
      from_host = false;
      ctx = sign::SignContext::M3;
      *fwd->mutable_reveal() = *m;
    } else if (req.has_forward_withdraw()) {
      // Only the viewer who asked takes its request back.
      m = &req.forward_withdraw();
      intent = intent_of<proto::Withdraw>(*m);
      from_host = false;
      ctx = sign::SignContext::Withdraw;
      *fwd->mutable_withdraw() = *m;
    } else {
      m = &req.forward_decision();
      intent = intent_of<proto::Decision>(*m);
      ctx = sign::SignContext::M4;
      *fwd->mutable_decision() = *m;
    }
    if (!intent) return error_msg(proto::Error::BadRequest);
    if (!signed_by(*m, c.self.key, ctx)) return error_msg(proto::Error::InvalidSignature);
    std::lock_guard lock(st.mutex);
    auto it = st.intents.find(*intent);
    // Only the parties of the exchange may continue it.
    if (it == st.intents.end() || (from_host ? it->second.host : it->second.viewer) != c.self.key) {
      return error_msg(proto::Error::NotFound);
    }
    to = from_host ? it->second.viewer : it->second.host;
  }
  auto to_id = st.store->id_of(to);
  std::shared_ptr<OutQueue> out;
  {
    std::lock_guard lock(st.mutex);
    if (to_id) {
      if (auto it = st.online.find(*to_id); it != st.online.end()) out = it->second->out;
    }
  }
  if (!out) return error_msg(proto::Error::Offline);
  auto frame = proto::framing::frame(push, proto::framing::k_limit);
  if (!frame) return error_msg(proto::Error::BadRequest);
  if (!out->push(std::move(*frame))) return error_msg(proto::Error::RateLimited, 1000);
  return ack_msg();
}

// A report counts only when this session's device signed it about itself.
proto::RdvServerMsg take_report(Ctx& c, const proto::Signed& report) {
  if (!c.self.id) return error_msg(proto::Error::BadRequest);
  {
    // By the device, not the session: a new connection starts no new count.
    std::lock_guard lock(c.st.mutex);
    if (auto refused = over_rate(c.st.reports->take(*c.self.id, c.st.clock().now()))) return *refused;
  }
  if (!signed_by(report, c.self.key, sign::SignContext::AbuseReport)) return error_msg(proto::Error::InvalidSignature);
  auto body = proto::decode<proto::AbuseReport>(
      std::span(reinterpret_cast<const std::uint8_t*>(report.payload().data()), report.payload().size()));
  if (!body || body->reporter() != *c.self.id || body->reported() == 0) return error_msg(proto::Error::BadRequest);
  ZLOG_INFO("zavc_server::rdv", "жалоба", log::kv("reporter", body->reporter()), log::kv("target", body->reported()),
            log::kv("source", body->source()));
  return ack_msg();
}

// The network a session sends from, for the mail boxes' shares: the /24
// of an IPv4 address, the /48 of an IPv6 one; every session reached through
// a relay counts as one network, and one without a connection as none.
std::string network_of(const p2p::Connection& conn) {
  if (!conn) return {};
  const auto path = conn.path_stats();
  if (path.kind == p2p::PathKind::Relay) return "relay";
  auto a = path.remote.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    b[3] = 0;
    return asio::ip::address_v4(b).to_string() + "/24";
  }
  auto b = a.to_v6().to_bytes();
  std::fill(b.begin() + 6, b.end(), std::uint8_t{0});
  return asio::ip::address_v6(b).to_string() + "/48";
}

bool offers(const State& st, std::string_view feature) {
  return std::find(st.config.features.begin(), st.config.features.end(), feature) != st.config.features.end();
}

proto::RdvServerMsg answer(Ctx& c, const proto::RdvClientMsg& req, const Faults& f, bool& close_after) {
  auto& st = c.st;
  // A feature left out of the hello is not answered either, as by a server
  // that never had it.
  const char* feature = nullptr;
  switch (req.msg_case()) {
    case proto::RdvClientMsg::kPresenceSet:
    case proto::RdvClientMsg::kPresenceQuery:
      feature = "presence/1";
      break;
    case proto::RdvClientMsg::kProfileSet:
    case proto::RdvClientMsg::kProfileGet:
    case proto::RdvClientMsg::kProfileSearch:
      feature = "profile/1";
      break;
    case proto::RdvClientMsg::kMailSend:
    case proto::RdvClientMsg::kMailFetch:
    case proto::RdvClientMsg::kMailAck:
      feature = "mail/1";
      break;
    case proto::RdvClientMsg::kPushWake:
      feature = "push/1";
      break;
    default:
      break;
  }
  if (feature && !offers(st, feature)) return error_msg(proto::Error::Internal);
  switch (req.msg_case()) {
    case proto::RdvClientMsg::kHello: {
      if (f.error_to_hello) return error_msg(proto::Error::UnsupportedVersion);
      c.hello_done = true;
      {
        // Read by the account service's presence under this lock.
        std::lock_guard lock(st.mutex);
        c.self.platform = req.hello().platform();
      }
      c.challenge.resize(16);
      (void)sign::crypto::random_bytes(c.challenge);
      proto::RdvServerMsg m;
      auto* h = m.mutable_hello();
      h->set_server_time_unix(now_unix());
      h->set_pow_challenge(std::string(c.challenge.begin(), c.challenge.end()));
      h->set_pow_difficulty_bits(st.config.pow_difficulty);
      for (const auto& feat : st.config.features) h->add_features(feat);
      return m;
    }
    case proto::RdvClientMsg::kRegister: {
      if (!c.hello_done) return error_msg(proto::Error::PowRequired);
      if (f.refuse_code) return error_msg(*f.refuse_code, f.refuse_retry_after_ms);
      if (!sign::check_pow(c.challenge, c.self.key, st.config.pow_difficulty, req.register_().pow_nonce())) {
        return error_msg(proto::Error::PowInvalid);
      }
      auto id = st.store->id_for(c.self.key, now_unix());
      if (!id) return error_msg(proto::Error::Internal);
      std::shared_ptr<Session> replaced;
      {
        std::lock_guard lock(st.mutex);
        c.self.id = *id;
        auto& slot = st.online[*id];
        replaced = std::exchange(slot, std::shared_ptr<Session>(std::shared_ptr<Session>{}, &c.self));
      }
      st.notify_watchers(*id);
      proto::RdvServerMsg m;
      *m.mutable_registered()->mutable_binding() = binding_for(st, *id, c.self.key, f);
      close_after = f.close_after_register;
      return m;
    }
    case proto::RdvClientMsg::kResolve: {
      auto key = st.store->key_of(req.resolve().device_id());
      if (!key) return error_msg(proto::Error::NotFound);
      proto::RdvServerMsg m;
      auto* r = m.mutable_resolved();
      *r->mutable_binding() = binding_for(st, req.resolve().device_id(), *key, Faults{});
      // Whether it is online, only as presence would tell this session.
      bool may_see = c.self.id && st.visible(req.resolve().device_id(), c.self.id);
      std::shared_lock lock(st.mutex);
      r->set_online(may_see && st.online.contains(req.resolve().device_id()));
      r->set_wakeable(false);
      return m;
    }
    case proto::RdvClientMsg::kForwardIntent:
    case proto::RdvClientMsg::kForwardIntentAck:
    case proto::RdvClientMsg::kForwardReveal:
    case proto::RdvClientMsg::kForwardDecision:
    case proto::RdvClientMsg::kForwardWithdraw:
      return forward(c, req);
    case proto::RdvClientMsg::kPresenceSet: {
      if (!c.self.id) return error_msg(proto::Error::BadRequest);
      Visibility v;
      v.mode = static_cast<std::uint32_t>(req.presence_set().visibility());
      if (v.mode > 2) return error_msg(proto::Error::BadRequest);
      if (v.mode == 1) {
        v.allowed.assign(req.presence_set().device_ids().begin(), req.presence_set().device_ids().end());
        std::sort(v.allowed.begin(), v.allowed.end());
        v.allowed.erase(std::unique(v.allowed.begin(), v.allowed.end()), v.allowed.end());
        if (v.allowed.size() > k_max_allowed) v.allowed.resize(k_max_allowed);
      }
      st.store->set_visibility(*c.self.id, v);
      st.notify_watchers(*c.self.id);
      return ack_msg();
    }
    case proto::RdvClientMsg::kPresenceQuery: {
      if (!c.self.id) return error_msg(proto::Error::BadRequest);
      if (auto refused = over_rate(c.presence.take(st.clock().now()))) return *refused;
      std::vector<std::uint32_t> ids(req.presence_query().device_ids().begin(),
                                     req.presence_query().device_ids().end());
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      if (ids.size() > k_max_watch) ids.resize(k_max_watch);
      std::set<std::uint32_t> online_now;
      {
        std::lock_guard lock(st.mutex);
        st.unwatch(&c.self);
        if (req.presence_query().subscribe()) {
          for (auto id : ids) st.watchers[id].insert(&c.self);
          c.self.watching = ids;
        }
        for (auto id : ids) {
          if (st.online.contains(id)) online_now.insert(id);
        }
      }
      proto::RdvServerMsg m;
      auto* list = m.mutable_presence();
      // An ID nobody holds answers as one whose device hides: which IDs
      // exist is not for a query to tell.
      for (auto id : ids) {
        *list->add_items() =
            st.store->key_of(id) ? st.info_for(id, c.self.id, online_now.contains(id)) : State::hidden(id);
      }
      return m;
    }
    case proto::RdvClientMsg::kProfileSet:
    case proto::RdvClientMsg::kProfileGet:
    case proto::RdvClientMsg::kProfileSearch: {
      if (!st.config.profiles) return error_msg(proto::Error::Internal);
      if (!c.self.id) return error_msg(proto::Error::BadRequest);
      proto::RdvServerMsg m;
      st.config.profiles(
          *c.self.id, req, [&st](std::uint32_t id) { return st.store->key_of(id); }, m);
      return m;
    }
    case proto::RdvClientMsg::kMailSend:
    case proto::RdvClientMsg::kMailFetch:
    case proto::RdvClientMsg::kMailAck: {
      if (!c.self.id) return error_msg(proto::Error::BadRequest);
      const std::string network = req.has_mail_send() ? network_of(c.self.conn) : std::string();
      auto out = st.mail->answer({*c.self.id, c.self.key, network}, req);
      c.withhold = !out.reply;
      close_after = out.close_session;
      return out.reply.value_or(proto::RdvServerMsg{});
    }
    case proto::RdvClientMsg::kPushWake:
      // The same answer whether the ID exists or not: no way to probe IDs.
      return ack_msg();
    case proto::RdvClientMsg::kReport:
      return take_report(c, req.report());
    default:
      return error_msg(proto::Error::Internal);
  }
}

void send_frame(Session& s, const proto::RdvServerMsg& m) {
  if (auto f = proto::framing::frame(m, 1 << 20)) (void)s.out->put(std::move(*f));
}

}  // namespace

namespace {
struct ActiveGuard {
  std::atomic<std::size_t>& n;
  explicit ActiveGuard(std::atomic<std::size_t>& c) : n(c) { ++n; }
  ~ActiveGuard() { --n; }
};
}  // namespace

namespace {

// Takes a session out of the registries when its reader ends in any way,
// cancellation included: they point at the session, which lives in the
// connection's coroutine frame. Then ends the writer and the connection,
// if there is one.
struct SessionExit {
  std::shared_ptr<RdvService::State> st;
  Session& self;
  p2p::Connection* conn;
  ~SessionExit() {
    bool current = false;
    {
      std::lock_guard lock(st->mutex);
      st->unwatch(&self);
      if (self.id) {
        auto it = st->online.find(*self.id);
        current = it != st->online.end() && it->second.get() == &self;
      }
    }
    // The time is stored before the ID leaves the online table: whoever
    // then finds it offline also finds when it was last seen.
    if (current) {
      st->store->set_last_seen(*self.id, now_unix());
      bool gone = false;
      {
        std::lock_guard lock(st->mutex);
        auto it = st->online.find(*self.id);
        gone = it != st->online.end() && it->second.get() == &self;
        if (gone) st->online.erase(it);
      }
      if (gone) st->notify_watchers(*self.id);
    }
    self.out->close();
    if (conn) conn->close(0, "");
  }
};

constexpr std::size_t k_turn_requests = 8;

core::Task<void> read_requests(std::shared_ptr<RdvService::State> st, Session& self, p2p::RecvStream recv,
                               p2p::Connection& conn) {
  SessionExit exit{st, self, &conn};
  Ctx c{*st, self, {}, false};
  for (std::size_t in_turn = 0;; ++in_turn) {
    // After a few requests the thread goes to whatever else waits for it:
    // requests that arrived together (a client that pipelines, or floods)
    // do not hold it from other connections, and the answers of one turn
    // still leave together.
    if (in_turn == k_turn_requests) {
      in_turn = 0;
      co_await asio::post(asio::use_awaitable);
    }
    // A client that does not read its replies is not read either, hello or
    // not, so what it asks for cannot pile up here: no more requests once
    // the transport holds all the replies it takes for the client (each
    // further one would be answered only to wait in the queue), nor while
    // pushes fill the queue.
    while (self.out->full() || self.out->held) co_await self.out->sent.wait();
    // Nothing can be answered once the writer has ended: the requests still
    // buffered would be answered into nothing, holding the strand meanwhile.
    if (self.out->frames.closed()) break;
    auto req = co_await proto::framing::read_msg<proto::RdvClientMsg>(recv, proto::framing::k_limit);
    if (!req || !*req) break;
    auto f = st->current_faults();
    bool close_after = false;
    auto reply = answer(c, **req, f, close_after);
    if (f.junk_pushes) {
      proto::RdvServerMsg junk;
      junk.mutable_profiles()->add_profiles()->set_nick("junk");
      send_frame(self, junk);
      proto::RdvServerMsg bare;
      bare.mutable_presence_notify();
      send_frame(self, bare);
      proto::RdvServerMsg empty_fwd;
      empty_fwd.mutable_forwarded()->set_from_device_key("x");
      send_frame(self, empty_fwd);
    }
    if (f.reply_delay.count() > 0) co_await core::system_clock().sleep(f.reply_delay);
    if (f.drop_replies || std::exchange(c.withhold, false)) continue;
    if (f.oversized_frame) {
      Bytes b{0x81, 0x80, 0x01};
      b.resize(3 + 16385, 0);
      (void)self.out->put(std::move(b));
      continue;
    }
    reply.set_request_id(f.unknown_id_replies ? (**req).request_id() + 1000 : (**req).request_id());
    send_frame(self, reply);
    if (close_after) {
      // Let the answer leave before the close.
      co_await core::system_clock().sleep(std::chrono::milliseconds(50));
      conn.close(0, "closed by fault switch");
      break;
    }
  }
}

}  // namespace

struct RdvService::LocalSession::Impl {
  std::shared_ptr<State> st;
  Session self;
  Ctx ctx;
  Impl(std::shared_ptr<State> state, const Key& key) : st(std::move(state)), ctx{*st, self, {}, false} {
    self.key = key;
    self.out = std::make_shared<OutQueue>(st->queued);
  }
  ~Impl() { SessionExit exit{st, self, nullptr}; }
};

RdvService::LocalSession::LocalSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RdvService::LocalSession::~LocalSession() = default;

std::optional<proto::RdvServerMsg> RdvService::LocalSession::ask(const proto::RdvClientMsg& request) {
  auto& st = *impl_->st;
  bool close_after = false;
  auto reply = answer(impl_->ctx, request, st.current_faults(), close_after);
  // Nobody reads the pushes.
  while (auto b = impl_->self.out->frames.try_pop()) impl_->self.out->written(b->size());
  if (std::exchange(impl_->ctx.withhold, false)) return std::nullopt;
  reply.set_request_id(request.request_id());
  return reply;
}

std::unique_ptr<RdvService::LocalSession> RdvService::local_session(const std::array<std::uint8_t, 32>& key) {
  return std::unique_ptr<LocalSession>(new LocalSession(std::make_unique<LocalSession::Impl>(s_, key)));
}

core::Task<void> RdvService::handle(p2p::Connection conn) {
  using namespace asio::experimental::awaitable_operators;
  auto st = s_;
  ActiveGuard active(st->active);
  auto bi = co_await conn.accept_bi();
  if (!bi) co_return;
  auto send = std::make_shared<p2p::SendStream>(std::move(bi->send));
  Session self;
  self.out = std::make_shared<OutQueue>(st->queued);
  self.key = conn.remote_key();
  self.conn = conn;
  // The writer is part of the connection's task: both end (or are
  // cancelled) together, and neither outlives the session.
  co_await (read_requests(st, self, std::move(bi->recv), conn) && write_out(send, self.out));
}

namespace {

core::Task<void> handshake(p2p::Incoming in, std::shared_ptr<RdvService> svc) {
  auto conn = co_await in.handshake();
  if (!conn || conn->alpn() != k_alpn) co_return;
  co_await svc->handle(std::move(*conn));
}

}  // namespace

core::Task<void> serve(p2p::Endpoint endpoint, std::shared_ptr<RdvService> service) {
  // The connections belong to the loop: cancelled and awaited when it
  // ends, whether the endpoint closed or the loop was cancelled.
  co_await core::with_task_group([&](core::TaskGroup& connections) -> core::Task<void> {
    for (;;) {
      auto in = co_await endpoint.accept();
      if (!in) break;
      auto ex = in->executor();
      connections.spawn(ex, handshake(std::move(*in), service));
    }
  });
}

}  // namespace zavc::server::rdv
