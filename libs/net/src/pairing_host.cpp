// The host's pairing checks and decision.
#include "zavc/net/pairing_host.hpp"

#include "zavc/core/log.hpp"
#include "zavc/net/pairing_binding.hpp"
#include "zavc/net/pairing_server.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/pairing_hash.hpp"
#include <tuple>

namespace zavc::net::pairing {

namespace {

constexpr const char* k_log = "zavc_net::pairing";

std::string bytes_of(const auto& a) { return std::string(reinterpret_cast<const char*>(a.data()), a.size()); }

// Signs the exact bytes it puts into the record, so the receiver verifies them without encoding
// again. The context keeps a signature made for one message from passing as another.
proto::Signed sign_payload(const PairingClient& client, sign::DeviceContext ctx, const google::protobuf::Message& m) {
  auto payload = proto::encode(m);
  return to_proto(sign::crypto::sign(client.device_key(), ctx, std::string(payload.begin(), payload.end())));
}

// Modes 0 to 4 stay as they are; 5 and above become 2, so 7 is treated as 2.
std::uint32_t effective_mode(std::uint32_t requested) { return requested >= 5 ? 2 : requested; }

// The viewer key and ID of an M1 (binding first, else the connection's key).
struct Viewer {
  Key32 key{};
  std::optional<sign::DeviceId> id;
};

// With a binding the server vouches for the key and ID, and a known connection key must match it.
// Without one only the connection's key is left, and no ID. A forwarded request has no connection
// key, so it needs a binding.
Result<Viewer> viewer_of(const PairingClient& client, const proto::ConnectIntent& intent,
                         const std::optional<Key32>& transport_key) {
  if (intent.has_viewer_binding()) {
    if (!client.server_key()) return fail("привязка ID не подписана сервером");
    ZAVC_ASSIGN_OR_RETURN(auto binding, verify_binding(*client.server_key(), intent.viewer_binding()));
    auto key = sign::to_array<32>(sign::ByteView(binding.device_key()));
    if (!key) return fail("некорректный ключ клиента");
    if (transport_key && !sign::constant_time_equal(*transport_key, *key)) {
      return fail("привязка ID клиента выдана другому ключу");
    }
    ZAVC_ASSIGN_OR_RETURN(auto id, sign::device_id::check(binding.device_id()));
    return Viewer{*key, id};
  }
  if (transport_key) return Viewer{*transport_key, std::nullopt};
  return fail("нет привязки ID клиента");
}

// Open requests: a limit per viewer key, so one peer cannot lock everybody
// else out, and a larger one for strangers together in which a newcomer
// pushes out the oldest unanswered stranger's request. Known viewers are
// held to the per-key limit only: strangers never take their places.
bool rate_limited(PairingClient& client, const IntentId& id, const Key32& viewer_key) {
  auto now = client.clock().now();
  bool known = client.config().known_viewer && client.config().known_viewer(viewer_key);
  // Collected here and erased from incoming_intents only after recent_mutex is released.
  // take_pending locks incoming_mutex first and recent_mutex inside it; nesting them the other way
  // round here could deadlock.
  std::vector<IntentId> evicted;
  {
    std::lock_guard lock(client.recent_mutex);
    // Unanswered requests end with their pending time.
    std::erase_if(client.recent_intents, [now](const auto& e) {
      // take_pending sets answered, which moves a request from the pending lifetime to
      // k_recent_life.
      return now - e.second.at >= (e.second.answered ? k_recent_life : k_pending_life);
    });
    std::size_t of_viewer = 0, of_strangers = 0;
    for (const auto& [_, r] : client.recent_intents) {
      if (sign::constant_time_equal(r.viewer_key, viewer_key)) ++of_viewer;
      if (!r.known) ++of_strangers;
    }
    // Tested before any eviction, so a viewer at its own limit cannot push out others.
    if (of_viewer >= client.config().per_viewer_limit) return true;
    // Answered strangers count here but are not evicted. With a limit of 3 and three strangers,
    // two of them answered, the unanswered one goes, the count falls to 2 and the newcomer takes
    // the third place.
    while (!known && of_strangers >= client.config().global_limit) {
      auto oldest = client.recent_intents.end();
      for (auto it = client.recent_intents.begin(); it != client.recent_intents.end(); ++it) {
        if (it->second.answered || it->second.known) continue;
        // Requests received at the same clock reading are ordered by their running number.
        if (oldest == client.recent_intents.end() ||
            std::tie(it->second.at, it->second.order) < std::tie(oldest->second.at, oldest->second.order))
          oldest = it;
      }
      // All the strangers' places belong to answered requests, so there is nothing to evict and
      // the newcomer is refused.
      if (oldest == client.recent_intents.end()) return true;
      evicted.push_back(oldest->first);
      client.recent_intents.erase(oldest);
      --of_strangers;
    }
    client.recent_intents[id] = {now, viewer_key, known, false, ++client.recent_order};
  }
  if (!evicted.empty()) {
    // Drops the stored M1 as well, so a later M3 for an evicted request finds nothing.
    std::lock_guard lock(client.incoming_mutex);
    for (auto& e : evicted) client.incoming_intents.erase(e);
  }
  return false;
}

}  // namespace

// Builds the permission bits from mode and answer. Mode 1 with control and files gives 1 + 2 + 8 =
// 11. Mode 4 gives 24 whatever the flags say, and mode 3 without files gives 0. The caller checks
// allow first; it is not looked at here.
std::uint64_t rights_for(std::uint32_t requested_mode, const AccessAnswer& a) {
  switch (effective_mode(requested_mode)) {
    case 4:
      return 24;
    case 3:
      return a.files ? 8 : 0;
    case 1:
      return 1 | (a.control ? 2 : 0) | (a.clipboard ? 4 : 0) | (a.files ? 8 : 0);
    default:
      return 1;
  }
}

// Turns a viewer's M1 into a signed M2 and, unless limited, stores what host_check_m3 will need.
// The first decode serves only to find the viewer's key; after the signature holds, the intent is
// decoded again from the verified bytes and only that copy is used.
Result<proto::Signed> host_check_m1(PairingClient& client, const proto::Signed& m1,
                                    const std::optional<Key32>& transport_key, bool direct) {
  ZAVC_ASSIGN_OR_RETURN(auto unverified, proto::decode<proto::ConnectIntent>(sign::ByteView(m1.payload())));
  ZAVC_ASSIGN_OR_RETURN(auto viewer, viewer_of(client, unverified, transport_key));
  auto viewer_key = sign::crypto::parse_public_key(viewer.key);
  if (!viewer_key) return fail(sign::crypto::error(sign::CryptoError::BadKey));
  auto record = to_sign(m1);
  auto verified = sign::crypto::verify(*viewer_key, sign::SignContext::M1, record);
  if (!verified) return fail(Error("подпись M1 не сходится", std::move(verified).error()));
  ZAVC_ASSIGN_OR_RETURN(auto intent, proto::decode<proto::ConnectIntent>(sign::ByteView(*verified)));

  auto own = client.my_id();
  bool addressed = own && own->value() == intent.target_id();
  // A direct viewer may not know our ID and sends 0. Without an ID of our own, this is the only
  // way a request counts as addressed to us.
  if (direct && intent.target_id() == 0) addressed = true;
  if (!addressed) return fail("запрос адресован другому ID");

  // A negative clock becomes 0 before the unsigned cast.
  auto now_unix = std::max<std::int64_t>(client.clock().unix_secs(), 0);
  auto created = intent.created_at_unix();
  std::uint64_t now_u = static_cast<std::uint64_t>(now_unix);
  // Subtracts the smaller from the larger, since unsigned values would wrap. Created at 1000 and
  // now 940 gives 60, so a viewer's fast clock is treated like a slow one.
  std::uint64_t distance = now_u > created ? now_u - created : created - now_u;
  if (distance > static_cast<std::uint64_t>(k_max_clock_skew)) return fail("M1 устарел — сверьте часы");

  auto intent_id = sign::to_array<16>(sign::ByteView(intent.intent_id()));
  if (!intent_id) return fail("некорректный intent_id");
  // host_check_m3 checks the revealed nonce against this commitment, so a request without one
  // could never be completed.
  if (intent.sas_commit().size() != 32) return fail("нет обязательства кода проверки");

  // Comes after all the checks above, so a malformed or wrongly signed M1 takes no place in the
  // limits.
  bool limited = rate_limited(client, *intent_id, viewer.key);

  Key32 host_nonce{};
  if (!sign::crypto::random_bytes(host_nonce)) return fail(sign::crypto::error(sign::CryptoError::Rng));

  proto::IntentAck ack;
  ack.set_intent_id(intent.intent_id());
  ack.set_transcript_hash(bytes_of(sign::crypto::transcript_hash({sign::ByteView(m1.payload())})));
  ack.set_host_nonce(bytes_of(host_nonce));
  // A limited viewer still gets a signed M2, with a retry delay of 60000 ms, but this request is
  // not stored.
  ack.set_status(limited ? proto::IntentAck::RateLimited : proto::IntentAck::Accepted);
  if (limited) ack.set_retry_after_ms(60000);
  auto m2 = sign_payload(client, sign::SignContext::M2, ack);

  if (!limited) {
    PendingIntent p;
    // M1 and M2 are kept whole because the later transcript hashes cover their exact payload
    // bytes.
    p.m1 = m1;
    p.m2 = m2;
    p.intent = std::move(intent);
    p.viewer_id = viewer.id;
    p.received_at = client.clock().now();
    p.viewer_key = viewer.key;
    p.host_nonce = host_nonce;
    p.direct = direct;
    std::lock_guard lock(client.incoming_mutex);
    client.incoming_intents[*intent_id] = std::move(p);
  }
  return m2;
}

// Takes back what host_check_m1 stored: the pending request and its place in the limits.
void host_drop_m1(PairingClient& client, const proto::Signed& m1) {
  auto intent = proto::decode<proto::ConnectIntent>(sign::ByteView(m1.payload()));
  if (!intent) return;
  auto id = sign::to_array<16>(sign::ByteView(intent->intent_id()));
  if (!id) return;
  {
    std::lock_guard lock(client.incoming_mutex);
    // Once an M3 has taken the request it is no longer pending, and its place in the limits must
    // stay while the question is open.
    if (client.incoming_intents.erase(*id) == 0) return;
  }
  std::lock_guard lock(client.recent_mutex);
  client.recent_intents.erase(*id);
}

namespace {

// The open question of one request, listed for its withdraw while it is asked.
class AskedHold {
 public:
  // Lists the question so that host_withdraw can find it by intent ID, and takes it off the list
  // when the scope ends, however that happens.
  AskedHold(PairingClient& client, const IntentId& id, const Key32& viewer_key)
      : client_(client), id_(id), withdrawn_(std::make_shared<core::Notify>()) {
    std::lock_guard lock(client_.asked_mutex);
    client_.asked_intents[id_] = {viewer_key, withdrawn_};
  }
  // A copy would unlist the question when destroyed, while the original is still waiting.
  AskedHold(const AskedHold&) = delete;
  AskedHold& operator=(const AskedHold&) = delete;
  ~AskedHold() {
    std::lock_guard lock(client_.asked_mutex);
    // Erases only its own entry: if a newer question has replaced it under the same ID, the signal
    // pointers differ and the entry stays.
    if (auto it = client_.asked_intents.find(id_);
        it != client_.asked_intents.end() && it->second.withdrawn == withdrawn_)
      client_.asked_intents.erase(it);
  }
  const std::shared_ptr<core::Notify>& withdrawn() const { return withdrawn_; }

 private:
  PairingClient& client_;
  IntentId id_;
  std::shared_ptr<core::Notify> withdrawn_;
};

// An empty answer without withdrawn means the handler finished without giving one.
struct Asked {
  std::optional<AccessAnswer> answer;
  bool withdrawn = false;
};

// The question raced against its withdraw. Its own coroutine: an `||` of a
// variant inside with_timeout's `||` would flatten into one variant.
core::Task<Asked> unless_withdrawn(core::Task<std::optional<AccessAnswer>> ask,
                                   std::shared_ptr<core::Notify> withdrawn) {
  using namespace asio::experimental::awaitable_operators;
  // Whichever finishes first cancels the other; index 1 is the withdraw signal.
  auto r = co_await (std::move(ask) || withdrawn->wait());
  if (r.index() == 1) co_return Asked{std::nullopt, true};
  co_return Asked{std::move(std::get<0>(r)), false};
}

// Verifies M3 against its pending intent before taking the intent out, so
// a forged M3 that only knows the intent id cannot cancel somebody else's
// request.
Result<std::pair<PendingIntent, proto::Reveal>> take_pending(PairingClient& client, const proto::Signed& m3) {
  ZAVC_ASSIGN_OR_RETURN(auto unverified, proto::decode<proto::Reveal>(sign::ByteView(m3.payload())));
  auto id = sign::to_array<16>(sign::ByteView(unverified.intent_id()));
  if (!id) return fail("некорректный intent_id");

  Key32 viewer_key{};
  {
    auto now = client.clock().now();
    std::lock_guard lock(client.incoming_mutex);
    // Expired requests are purged before the lookup, so an M3 that comes too late finds nothing.
    std::erase_if(client.incoming_intents,
                  [now](const auto& e) { return now - e.second.received_at >= k_pending_life; });
    auto it = client.incoming_intents.find(*id);
    if (it == client.incoming_intents.end()) return fail("нет такого запроса");
    // Only the key is copied out, so the lock is not held during signature verification.
    viewer_key = it->second.viewer_key;
  }
  auto key = sign::crypto::parse_public_key(viewer_key);
  if (!key) return fail(sign::crypto::error(sign::CryptoError::BadKey));
  auto record = to_sign(m3);
  auto verified = sign::crypto::verify(*key, sign::SignContext::M3, record);
  if (!verified) return fail(Error("подпись M3 не сходится", std::move(verified).error()));
  ZAVC_ASSIGN_OR_RETURN(auto reveal, proto::decode<proto::Reveal>(sign::ByteView(*verified)));
  // The key was chosen by the unverified ID, so the signed content must name the same one.
  if (reveal.intent_id() != unverified.intent_id()) return fail("некорректный intent_id");

  std::lock_guard lock(client.incoming_mutex);
  // Looked up again because the entry may have been withdrawn, evicted or taken by another M3
  // while the lock was free.
  auto it = client.incoming_intents.find(*id);
  if (it == client.incoming_intents.end()) return fail("нет такого запроса");
  PendingIntent p = std::move(it->second);
  // Taking the entry out makes M3 usable once; a repeat gets "no such request".
  client.incoming_intents.erase(it);
  {
    // Nested inside incoming_mutex: code that needs both must keep this order.
    std::lock_guard rl(client.recent_mutex);
    // Marks the request as in progress, so a newcomer cannot evict it while the user is being
    // asked.
    if (auto r = client.recent_intents.find(*id); r != client.recent_intents.end()) r->second.answered = true;
  }
  return std::pair{std::move(p), std::move(reveal)};
}

}  // namespace

// Takes the pending request, checks the transcript and the commitment, derives the code, asks the
// user and signs M4. A refusal or a missing answer still yields a signed M4; a failed check or a
// withdraw yields an error instead. The request is already consumed by then, so the viewer has to
// begin again with a new M1.
core::Task<Result<proto::Signed>> host_check_m3(PairingClient& client, proto::Signed m3) {
  auto taken = take_pending(client, m3);
  if (!taken) co_return fail(std::move(taken).error());
  auto& [p, reveal] = *taken;

  // Hashes our stored M1 and M2; a match shows that the viewer received exactly the M2 we sent.
  auto expected = sign::crypto::transcript_hash({sign::ByteView(p.m1.payload()), sign::ByteView(p.m2.payload())});
  if (reveal.transcript_hash().size() != 32 ||
      !sign::constant_time_equal(sign::ByteView(reveal.transcript_hash()), expected)) {
    co_return fail("транскрипт не совпал");
  }
  auto viewer_nonce = sign::to_array<32>(sign::ByteView(reveal.viewer_nonce()));
  if (!viewer_nonce) co_return fail("некорректное раскрытие");
  const Key32& host_key = client.public_key();
  // Ties the revealed nonce to the one the viewer committed to before seeing ours.
  if (auto ok =
          sign::crypto::check_sas_commit(*viewer_nonce, p.viewer_key, host_key, sign::ByteView(p.intent.sas_commit()));
      !ok) {
    co_return fail(std::move(ok).error());
  }
  // Cannot be empty: take_pending has already converted this same ID.
  auto intent_id = *sign::to_array<16>(sign::ByteView(reveal.intent_id()));
  // Both keys and both nonces go into the code, so it differs if the two sides do not share the
  // same values.
  auto code = sign::crypto::format_sas_code(
      sign::crypto::sas_code(intent_id, p.viewer_key, host_key, *viewer_nonce, p.host_nonce));

  AccessRequest req;
  req.key_hex = to_hex(p.viewer_key);
  req.display_name = clean_display_name(p.intent.display_name());
  req.code = code;
  req.viewer_id = p.viewer_id;
  req.viewer_key = p.viewer_key;
  // Folded just as rights_for folds it, so the user is asked about the mode that will be granted.
  req.requested_mode = effective_mode(p.intent.requested_mode());
  req.direct = p.direct;
  req.known = client.config().known_viewer && client.config().known_viewer(p.viewer_key);

  AccessAnswer answer;
  if (auto handler = client.request_handler()) {
    // Must be listed before the wait begins and live through it, or host_withdraw could not reach
    // the question.
    AskedHold asked(client, intent_id, p.viewer_key);
    auto raced = co_await core::with_timeout(client.clock(), k_answer_timeout,
                                             unless_withdrawn(handler(std::move(req)), asked.withdrawn()));
    // An empty raced means the time ran out and is reported as unanswered. A handler that finishes
    // without an answer leaves the default answer in force, without that mark.
    if (raced && raced->withdrawn) {
      ZLOG_INFO(k_log, "запрос снят подключающимся", log::kv("key", to_hex(p.viewer_key)));
      {
        std::lock_guard lock(client.recent_mutex);
        // Frees the place in the limits at once instead of after k_recent_life.
        client.recent_intents.erase(intent_id);
      }
      co_return fail("запрос снят");
    }
    if (raced && raced->answer) answer = *raced->answer;
    if (!raced) answer.unanswered = true;
  }

  proto::Decision d;
  d.set_intent_id(reveal.intent_id());
  // Covers M1, M2 and M3, so the decision is bound to this exchange and cannot be used for
  // another.
  d.set_transcript_hash(bytes_of(sign::crypto::transcript_hash(
      {sign::ByteView(p.m1.payload()), sign::ByteView(p.m2.payload()), sign::ByteView(m3.payload())})));
  if (answer.allow) {
    gate::Token token{};
    if (!sign::crypto::random_bytes(token)) co_return fail(sign::crypto::error(sign::CryptoError::Rng));
    auto rights = rights_for(p.intent.requested_mode(), answer);
    // The gate learns the token before M4 is returned for sending, so the viewer can use it as
    // soon as M4 arrives.
    gate::admit(client.gate(), p.viewer_key, token, rights);
    d.set_allow(true);
    d.set_granted_permissions(rights);
    *d.mutable_host_addr() = client.own_addr();
    d.set_session_token(bytes_of(token));
    // The token is already copied into the decision; this clears the local copy.
    sign::wipe(std::span<std::uint8_t>(token));
  } else if (answer.unanswered) {
    d.set_unanswered(true);
  }
  {
    std::lock_guard lock(client.recent_mutex);
    client.recent_intents.erase(intent_id);
  }
  auto now = client.clock().unix_secs();
  // The decision expires 60 seconds from now: at Unix time 1000 it gets 1060. A negative clock
  // counts as 0.
  d.set_expires_at_unix(static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)) + 60);
  auto m4 = sign_payload(client, sign::SignContext::M4, d);
  ZLOG_DEBUG(k_log, answer.allow ? "запрос принят" : "запрос отклонён", log::kv("key", to_hex(p.viewer_key)));
  co_return m4;
}

// Ends a request at either stage: already being asked, or still waiting for its M3. It finds the
// viewer's key by intent ID, verifies the withdraw with that key and then looks again, because no
// lock is held during verification. Returns true only if it signalled a question or removed a
// pending request.
bool host_withdraw(PairingClient& client, const proto::Signed& withdraw) {
  auto unverified = proto::decode<proto::Withdraw>(sign::ByteView(withdraw.payload()));
  if (!unverified) return false;
  auto id = sign::to_array<16>(sign::ByteView(unverified->intent_id()));
  if (!id) return false;
  // Whose request it is decides whose signature counts.
  std::optional<Key32> viewer_key;
  {
    std::lock_guard lock(client.asked_mutex);
    if (auto it = client.asked_intents.find(*id); it != client.asked_intents.end()) viewer_key = it->second.viewer_key;
  }
  if (!viewer_key) {
    std::lock_guard lock(client.incoming_mutex);
    if (auto it = client.incoming_intents.find(*id); it != client.incoming_intents.end())
      viewer_key = it->second.viewer_key;
  }
  if (!viewer_key) return false;
  auto key = sign::crypto::parse_public_key(*viewer_key);
  if (!key) return false;
  // The verified payload points into the record: it outlives its use.
  auto record = to_sign(withdraw);
  auto verified = sign::crypto::verify(*key, sign::SignContext::Withdraw, record);
  if (!verified) {
    ZLOG_DEBUG(k_log, "снятие запроса отклонено", log::kv("error", verified.error().full()));
    return false;
  }
  auto w = proto::decode<proto::Withdraw>(sign::ByteView(*verified));
  if (!w || w->intent_id() != unverified->intent_id()) return false;
  {
    std::lock_guard lock(client.asked_mutex);
    if (auto it = client.asked_intents.find(*id); it != client.asked_intents.end()) {
      // The ID may have come to stand for another viewer's request since the first lookup, and the
      // signature proves nothing about that one.
      if (!sign::constant_time_equal(it->second.viewer_key, *viewer_key)) return false;
      // Only signals: host_check_m3 wakes, logs the withdraw and frees the place in the limits
      // itself.
      it->second.withdrawn->notify_one();
      return true;
    }
  }
  bool dropped = false;
  {
    std::lock_guard lock(client.incoming_mutex);
    auto it = client.incoming_intents.find(*id);
    if (it != client.incoming_intents.end() && sign::constant_time_equal(it->second.viewer_key, *viewer_key)) {
      client.incoming_intents.erase(it);
      dropped = true;
    }
  }
  // Nothing was left to remove, so the limits stay untouched too.
  if (!dropped) return false;
  ZLOG_INFO(k_log, "запрос снят подключающимся", log::kv("key", to_hex(*viewer_key)));
  std::lock_guard lock(client.recent_mutex);
  client.recent_intents.erase(*id);
  return true;
}

// Passes no connection key and direct as false, so the viewer needs a server-signed binding and
// must name our exact ID. A rejected M1 is only logged and the viewer gets no reply, whereas a
// rate-limited one is answered. The shared pointer keeps the client alive across the send.
core::Task<void> on_forwarded_m1(std::shared_ptr<PairingClient> client, proto::Signed m1) {
  // No co_await inside a conditional expression: g++ 12 destroys its
  // temporary result twice.
  auto m2 = host_check_m1(*client, m1, std::nullopt, false);
  if (!m2) {
    ZLOG_DEBUG(k_log, "M1 отклонён", log::kv("error", m2.error().full()));
    co_return;
  }
  auto sent = co_await send_via_server(*client, ServerMember::IntentAck, std::move(*m2));
  if (!sent) ZLOG_DEBUG(k_log, "M1 отклонён", log::kv("error", sent.error().full()));
}

// Stays suspended while the user is asked, so a withdraw has to be handled by another task
// meanwhile. Refusals are sent like approvals; when host_check_m3 returns an error, nothing is
// sent.
core::Task<void> on_forwarded_m3(std::shared_ptr<PairingClient> client, proto::Signed m3) {
  auto m4 = co_await host_check_m3(*client, std::move(m3));
  if (!m4) {
    ZLOG_DEBUG(k_log, "M3 отклонён", log::kv("error", m4.error().full()));
    co_return;
  }
  auto sent = co_await send_via_server(*client, ServerMember::Decision, std::move(*m4));
  if (!sent) ZLOG_DEBUG(k_log, "M3 отклонён", log::kv("error", sent.error().full()));
}

}  // namespace zavc::net::pairing
