// The server session: attempts, registration, publishing, pushes, and the
// loop that reconnects.
#include "zavc/net/server_loop.hpp"

#include "zavc/p2p/error.hpp"
#include "zavc/p2p/route.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <netdb.h>

#include <cerrno>
#include <optional>

#include "zavc/core/log.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/net/route.hpp"
#include "zavc/proto/rdv.hpp"
#include "util.hpp"

namespace zavc::net::client {

namespace {

// Keeps one registered session with the server going until the endpoint is closed. server_loop
// asks the planner how to try, gathers addresses through resolve_server, opens a session and
// passes it to register_device, which solves the server's proof of work and checks the signed
// binding that comes back. After a success the session is handed to the client and to pairing, and
// the loop drains the push queue through dispatch_push until that queue ends. Failures go back to
// the planner, which picks the text and the wait. The session has to be withdrawn from its users
// before the next attempt begins.
constexpr std::string_view k_target = "zavc_net::client";

// The addresses, or the resolver's reason (in Russian, its own words kept
// for the log).
using LookupOut = std::pair<std::vector<p2p::UdpAddr>, std::optional<Error>>;

// A callable that owns its host and port, because it runs on the blocking pool and can outlive the
// coroutine that submitted it.
struct Lookup {
  std::string host;
  std::uint16_t port;
  LookupOut operator()() const {
    addrinfo hints{};
    // The datagram type keeps getaddrinfo from listing an address once for each socket type. The
    // family stays zero, AF_UNSPEC, so both IPv4 and IPv6 come back.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    // errno holds the detail when the result is EAI_SYSTEM, so it is taken along before another
    // call can overwrite it. A failed lookup allocates no list, so this return has nothing to
    // free.
    if (rc != 0) return {{}, resolver_reason(rc, errno)};
    std::vector<p2p::UdpAddr> out;
    for (auto* p = res; p; p = p->ai_next) {
      if (p->ai_family == AF_INET) {
        auto* sa = reinterpret_cast<sockaddr_in*>(p->ai_addr);
        asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), &sa->sin_addr, 4);
        out.emplace_back(asio::ip::address_v4(b), port);
      } else if (p->ai_family == AF_INET6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(p->ai_addr);
        asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &sa->sin6_addr, 16);
        // The scope has to travel with a link-local address such as fe80::1, which by itself does
        // not say which interface it belongs to.
        out.emplace_back(asio::ip::address_v6(b, sa->sin6_scope_id), port);
      }
    }
    ::freeaddrinfo(res);
    // The list may be empty without an error, when the answer held other families only;
    // resolve_server then sets dns_ok to false.
    return {out, std::nullopt};
  }
};

}  // namespace

// Races a blocking lookup against the limit through a one-shot channel, so the executor's thread
// is not held up by the resolver. The caller gets no reason for a failure, only a result without
// addresses; the reason goes to the debug log.
core::Task<ResolveResult> resolve_server(std::string host, std::uint16_t port, core::Clock& clock,
                                         core::Duration limit) {
  auto [tx, rx] = core::Oneshot<LookupOut>::make();
  auto ex = co_await asio::this_coro::executor;
  // A lookup that hangs is abandoned, its late answer ignored.
  detail::run_blocking(ex, Lookup{host, port}, std::move(tx));
  auto r = co_await core::with_timeout(clock, limit, rx.recv());
  if (!r) {
    ZLOG_DEBUG(k_target, "DNS не ответил за 5 с", log::kv("host", host));
    co_return ResolveResult{};
  }
  // There are two layers to unwrap: the outer one is empty when the time ran out, the inner one
  // when the sender was dropped unsent, as happens when the job throws. Only then is there a pair
  // whose second half may hold the resolver's error.
  if (!*r || (*r)->second) {
    ZLOG_DEBUG(k_target, "DNS не ответил", log::kv("error", *r ? *(*r)->second : Error("нет ответа")),
               log::kv("host", host));
    co_return ResolveResult{};
  }
  ResolveResult out;
  out.addrs = std::move((*r)->first);
  out.dns_ok = !out.addrs.empty();
  co_return out;
}

// Registers in two round trips: the hello brings a challenge and its difficulty, then the solved
// nonce is sent and must be answered with a binding. The binding is accepted only after its
// signature, decoding, device key and ID have passed, in that order. An error reply in the second
// step fills AttemptFailure::refused, which the loop treats as the server's decision; the other
// failures leave it empty and count as trouble with the link.
core::Task<std::expected<Registered, AttemptFailure>> register_device(std::shared_ptr<ServerSession> session,
                                                                      const sign::DeviceKey& key,
                                                                      const sign::PublicKey& server_key,
                                                                      std::uint32_t platform,
                                                                      proto::AppVersion version) {
  auto failure = [](Error e) { return std::unexpected(AttemptFailure{std::move(e), std::nullopt}); };
  proto::RdvClientMsg hello;
  auto* h = hello.mutable_hello();
  *h->mutable_app_version() = version;
  h->set_platform(static_cast<std::int32_t>(platform));
  for (const char* f : {"profile/1", "mail/1", "presence/1"}) h->add_features(f);
  auto hr = co_await rdv::request(session, std::move(hello));
  if (!hr) co_return failure(std::move(hr).error());
  if (!hr->has_hello()) co_return failure(Error(fmt::format("неожиданный ответ сервера: {}", rdv::error_text(*hr))));
  const auto& sh = hr->hello();
  // The labels kept are those the server sent, not the ones offered in the hello above.
  session->set_features({sh.features().begin(), sh.features().end()});
  // The solver gets a vector of its own, so the work does not depend on the reply's buffers.
  std::vector<std::uint8_t> challenge(sh.pow_challenge().begin(), sh.pow_challenge().end());
  auto nonce = co_await rdv::solve_pow_async(std::move(challenge), key.public_key(), sh.pow_difficulty_bits());
  if (!nonce) co_return failure(std::move(nonce).error());

  proto::RdvClientMsg reg;
  reg.mutable_register_()->set_pow_nonce(*nonce);
  auto rr = co_await rdv::request(session, std::move(reg));
  if (!rr) co_return failure(std::move(rr).error());
  // An error reply is kept apart from other unexpected replies because it carries the code and
  // retry_after_ms that planner.on_refused needs.
  if (rr->has_error()) {
    proto::Refused refused{rr->error().code(), rr->error().retry_after_ms()};
    Error e(fmt::format("регистрация не прошла: {}", rdv::error_code_text(refused.code)));
    co_return std::unexpected(AttemptFailure{std::move(e), refused});
  }
  if (!rr->has_registered()) {
    co_return failure(Error(fmt::format("регистрация не прошла: {}", rdv::error_text(*rr))));
  }
  if (!rr->registered().has_binding()) co_return failure(Error("сервер не выдал привязку"));
  const auto& binding = rr->registered().binding();
  static const std::string k_bad_sig = "подпись сервера не сходится — это не сервер Zavlink";
  sign::Signed record{binding.payload(), binding.signature()};
  // Decoding below uses only what verify returns, so no field is read from a payload whose
  // signature did not match.
  auto payload = sign::crypto::verify(server_key, sign::SignContext::IdBinding, record);
  if (!payload) co_return failure(Error(k_bad_sig));
  auto decoded = proto::decode<proto::IdBinding>(
      std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
  if (!decoded) co_return failure(Error(k_bad_sig));
  const auto& own = key.public_key();
  // The size test must come first: memcmp reads 32 bytes whatever the field's length, and || stops
  // before it when the key is short. The comparison keeps a correctly signed binding that was
  // issued for another device from being adopted.
  if (decoded->device_key().size() != 32 || std::memcmp(decoded->device_key().data(), own.data(), 32) != 0) {
    co_return failure(Error("сервер выдал привязку для чужого ключа"));
  }
  // The signature vouches for the number's origin, not its form, so it still has to become a
  // checked DeviceId before anything uses it.
  auto id = sign::device_id::check(decoded->device_id());
  if (!id) co_return failure(std::move(id).error());
  co_return Registered{binding, *id};
}

namespace {

// Lets pairing send requests through a server session without knowing ServerSession. It shares
// ownership, so the session stays alive as long as a link is held, even after server_loop has
// dropped its own handle.
class SessionLink final : public pairing::ServerLink {
 public:
  explicit SessionLink(std::shared_ptr<ServerSession> session) : session_(std::move(session)) {}
  core::Task<Result<proto::RdvServerMsg>> request(proto::RdvClientMsg msg) override {
    auto r = co_await rdv::request(session_, std::move(msg));
    if (r) co_return r;
    const auto& e = r.error();
    // These three are turned into pairing's own server_unavailable error, with their text handed
    // on. Other errors pass unchanged, and so does a reply in which the server refuses, since that
    // is a successful exchange at this level.
    if (e.is(RdvError::Lost) || e.is(RdvError::NoAnswer) || e.is(RdvError::NotConnected)) {
      co_return fail(pairing::server_unavailable(e.text()));
    }
    co_return r;
  }
  bool has_feature(std::string_view label) const override { return session_->has_feature(label); }

 private:
  std::shared_ptr<ServerSession> session_;
};

}  // namespace

std::shared_ptr<pairing::ServerLink> session_link(std::shared_ptr<ServerSession> session) {
  return std::make_shared<SessionLink>(std::move(session));
}

// Routes one push by its variant and, for forwarded messages, by kind: withdrawals, M1 and M3 go
// to handlers, the rest to the queue of the intent they name. It is awaited by the loop that
// drains the push queue, so time spent here holds back the pushes behind.
core::Task<void> dispatch_push(std::shared_ptr<NetClient> client, ServerPush push) {
  if (auto* f = std::get_if<ForwardedPush>(&push)) {
    using K = ForwardedPush::Kind;
    if (f->kind == K::Withdraw) {
      if (auto handler = client->withdraw_handler()) handler(f->forwarded);
      co_return;
    }
    if (f->kind == K::M1 || f->kind == K::M3) {
      auto handler = f->kind == K::M1 ? client->m1_handler() : client->m3_handler();
      // Without a handler the message is dropped; it does not fall through to the intent queues.
      if (handler) handler(client, std::move(f->forwarded));
      co_return;
    }
    // The answer handler is asked first and claims the message by returning true. The message is
    // not moved into it, because after a false it is still needed below.
    if (auto take = client->answer_handler(); take && take(f->forwarded)) co_return;
    // The payload is decoded only to learn which intent it belongs to. The whole forwarded message
    // is queued later, so its reader receives the signature as well.
    const auto& signed_msg = f->kind == K::M2 ? f->forwarded.intent_ack() : f->forwarded.decision();
    auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(signed_msg.payload().data()), signed_msg.payload().size());
    std::string intent;
    if (f->kind == K::M2) {
      auto m = proto::decode<proto::IntentAck>(bytes);
      if (!m) co_return;
      intent = m->intent_id();
    } else {
      auto m = proto::decode<proto::Decision>(bytes);
      if (!m) co_return;
      intent = m->intent_id();
    }
    // The copy below reads exactly 16 bytes, so any other length is dropped here. Like an unknown
    // intent, it costs only this push and leaves the session running.
    if (intent.size() != 16) co_return;
    IntentId id{};
    std::memcpy(id.data(), intent.data(), 16);
    auto q = client->find_intent(id);
    if (!q) co_return;
    // Waits for room, so the request reads its answers in the order they
    // came; a request that went away has closed its queue and the answer
    // is dropped.
    (void)co_await q->send(std::move(f->forwarded));
    co_return;
  }
  if (std::holds_alternative<MailPush>(push)) {
    // Only a signal is raised; the push itself is not passed on.
    NetClient::bump(*client->mail_signal);
    co_return;
  }
  // PresencePush is the one alternative left here. If another were added to ServerPush without a
  // branch above, std::get would throw.
  presence::apply_notify(*client, std::get<PresencePush>(push).info);
}

namespace {

// Reports a change to the watch only when the text differs, so a retry that fails with the same
// text does not count as news to the watch's readers.
void set_text(core::Watch<std::optional<std::string>>& w, std::optional<std::string> v) {
  w.modify([&](std::optional<std::string>& cur) {
    if (cur == v) return false;
    cur = std::move(v);
    return true;
  });
}

// Gives the address a well-formed key even when the configured one does not parse. The substitute
// is not used for connecting, because server_loop fails such an attempt before open_session.
p2p::PublicKey server_endpoint_id(const std::array<std::uint8_t, 32>& key) {
  if (sign::crypto::parse_public_key(key)) return key;
  p2p::SecretKey zero{};
  return p2p::public_key_of(zero);
}

// A relay the node knows to be down ends the wait as its time would: the
// attempt then goes to the server's own addresses too, at once.
core::Task<bool> relay_wait(RelayView& relay, core::Clock& clock, core::Duration remaining, core::Notify& retry) {
  using namespace asio::experimental::awaitable_operators;
  // Index 0 is the relay's own answer, index 1 the end of the time, index 2 a request to retry at
  // once, which counts for the relay only if its view has changed. The first branch to finish
  // cancels the other two.
  auto r = co_await (relay.wait_up_or_down() || clock.sleep(remaining) || retry.wait());
  if (r.index() == 0) co_return std::get<0>(r);
  if (r.index() == 1) co_return false;
  co_return relay.changed();
}

// A changed view is a reason to try the relay alone only while it is up:
// a relay that keeps failing changes its view at every attempt.
bool relay_triggered(RelayView& relay) { return relay.changed() && relay.connected(); }

}  // namespace

// Each pass is one attempt, followed either by serving pushes until the session is lost or by a
// wait. Closing the endpoint is the way out; it is tested at the top and again before a loss or a
// failure leads to another wait.
core::Task<void> server_loop(LoopContext ctx) {
  auto& client = ctx.client;
  auto& clock = client->clock();
  auto& ep = client->endpoint();
  const auto& t = ctx.timings;
  bool relay_off = !ctx.relay_url.has_value();
  ReconnectPlanner planner(t, relay_off);
  // The start of the current stretch without the relay. It is kept across failed attempts, so they
  // share one allowance of waiting instead of each getting a new one.
  std::optional<core::SteadyTime> anchor;
  // The last lookup result that had addresses. When a later lookup fails, the direct attempt still
  // uses these, while dns_ok tells the planner about the failure.
  std::vector<p2p::UdpAddr> remembered;
  bool first_pending = true;
  // Reports that the first attempt is over, whether it succeeded or not. The flag makes later
  // calls do nothing, so every outcome may call it.
  auto fire_first = [&] {
    if (first_pending) {
      first_pending = false;
      ctx.first_attempt_done.send(true);
    }
  };
  auto server_key = sign::crypto::parse_public_key(ctx.server.key);
  std::optional<core::Watch<std::vector<p2p::UdpAddr>>::Receiver> addr_rx;
  if (ctx.watch_addresses) addr_rx = ep.watch_local_addresses();

  for (;;) {
    if (ep.is_closed()) co_return;
    bool relay_trigger = relay_triggered(*ctx.relay);
    if (!relay_trigger && !relay_off) {
      if (!anchor) anchor = clock.now();
      auto since = clock.now() - *anchor;
      // If relay_anchor were 5 s and the anchor 2 s old, 3 s would remain. From 5 s on the result
      // is zero, not negative, and the wait is skipped.
      auto remaining = since >= t.relay_anchor ? core::Duration::zero() : t.relay_anchor - since;
      if (remaining > core::Duration::zero()) {
        relay_trigger = co_await relay_wait(*ctx.relay, clock, remaining, *ctx.retry_now);
      }
    }
    auto plan = planner.plan(relay_trigger);
    // An attempt prompted by the relay ends the stretch; the next one without it gets the full
    // allowance again.
    if (relay_trigger) anchor.reset();

    // The server's address for this attempt.
    p2p::EndpointAddr addr{server_endpoint_id(ctx.server.key), std::nullopt, {}};
    if (plan.relay) addr.relay_url = ctx.relay_url;
    bool dns_ok = true;
    if (plan.direct) {
      // A fixed address needs no lookup, so dns_ok stays true and the planner is not told of a DNS
      // failure.
      if (ctx.server.addr) {
        addr.direct.push_back(*ctx.server.addr);
      } else {
        auto rs = co_await resolve_server(ctx.server.host, ctx.server.quic_port, clock, t.dns_timeout);
        dns_ok = rs.dns_ok;
        if (!rs.addrs.empty()) remembered = std::move(rs.addrs);
        addr.direct = remembered;
      }
    }

    std::expected<Registered, AttemptFailure> result = std::unexpected(AttemptFailure{Error("сервер не отвечает"), {}});
    std::optional<rdv::OpenedSession> opened;
    if (!server_key) {
      result = std::unexpected(AttemptFailure{server_key.error(), {}});
    } else if (!plan.direct && !ctx.relay->connected()) {
      // Through a relay the node knows is not there the connect would only
      // run out of its time.
      result = std::unexpected(AttemptFailure{Error("relay не на связи"), {}});
    } else {
      auto o = co_await rdv::open_session(ep, client->tasks(), addr, clock, t.connect_timeout, t.request_timeout);
      if (!o) {
        result = std::unexpected(AttemptFailure{std::move(o).error(), {}});
      } else {
        // Moved to the outer scope because the session and its push queue are still needed once
        // registration is over.
        opened = std::move(*o);
        result =
            co_await register_device(opened->session, client->device_key(), *server_key, ctx.platform, ctx.app_version);
      }
    }

    if (result) {
      // The count is read before on_registered touches the planner: two failures and then this
      // success are logged as 3 attempts.
      ZLOG_INFO(k_target, "зарегистрирован", log::kv("id", result->id.value()),
                log::kv("attempts", planner.failures() + 1),
                log::kv("path", p2p::path_text(opened->session->connection())), log::kv("direct", plan.direct));
      planner.on_registered();
      set_text(*ctx.status.id_problem, std::nullopt);
      set_text(*ctx.status.link_problem, std::nullopt);
      // The client gets the session before presence is resynced and before the ID is announced, so
      // whoever reacts to the ID already finds a session to send through.
      client->set_server_session(Registration{result->binding, opened->session, result->id});
      if (ctx.pairing) {
        ctx.pairing->set_identity(result->id, result->binding);
        ctx.pairing->set_server(session_link(opened->session));
      }
      presence::resync(client);
      set_discovery_user_data(*ctx.discovery_data, result->id);
      ctx.status.own_id->send(result->id);
      fire_first();
      // The queue needs its own pointer because opened is reset next. From then on the loop holds
      // no session itself; the client's registration and the pairing link do.
      auto pushes = opened->pushes;
      opened.reset();
      for (;;) {
        auto push = co_await pushes->recv();
        // An empty result means the queue has ended, which is how the loss of the session shows
        // here.
        if (!push) break;
        co_await dispatch_push(client, std::move(*push));
      }
      pushes->close();
      // Pairing and the client let go of the dead session before the delays below, so requests
      // made in the meantime do not go to it.
      if (ctx.pairing) ctx.pairing->set_server(nullptr);
      client->set_server_session(std::nullopt);
      ctx.status.own_id->send(client->my_id());
      // The delay gives a shutdown time to show: if the endpoint is closed by the end of it, the
      // loop leaves without telling the user that the link broke.
      co_await clock.sleep(t.loss_delay);
      if (ep.is_closed()) co_return;
      ZLOG_WARN(k_target, "связь с сервером потеряна, переподключаюсь");
      ctx.status.link_problem->send(std::string("Связь с сервером прервалась."));
      co_await clock.sleep(t.loss_retry);
      // Skips the failure handling, so losing a session that had registered is not reported to the
      // planner as a failed attempt.
      continue;
    }

    // Lets go of the unregistered session now, not after the wait that follows.
    opened.reset();
    auto& failure = result.error();
    FailureOutcome out;
    // A refusal shows that the server was reached, so its text goes to id_problem and link_problem
    // is cleared. The other branch does the opposite, which leaves the user with one cause at a
    // time.
    if (failure.refused) {
      ZLOG_WARN(k_target, "сервер отказал в регистрации", log::kv("error", failure.error.full()));
      out = planner.on_refused(failure.refused->code, failure.refused->retry_after_ms);
      set_text(*ctx.status.id_problem, out.text);
      set_text(*ctx.status.link_problem, std::nullopt);
    } else {
      // Read again because the relay may have come up during the attempt, while plan and
      // relay_trigger describe the moment it started.
      bool relay_up = relay_triggered(*ctx.relay);
      out = planner.on_failure(plan, relay_trigger, relay_up, dns_ok);
      if (out.log_info) {
        ZLOG_INFO(k_target, "сервер недоступен", log::kv("error", failure.error.full()), log::kv("dns_ok", dns_ok),
                  log::kv("relay_up", relay_up), log::kv("direct", plan.direct),
                  log::kv("failures", planner.failures()));
      } else {
        ZLOG_DEBUG(k_target, "сервер недоступен", log::kv("error", failure.error.full()));
      }
      set_text(*ctx.status.id_problem, std::nullopt);
      if (failure.error.is(p2p::P2pError::WrongKey)) {
        // Warns once per mismatch: as long as this text is already the current one, further
        // attempts do not repeat the warning.
        if (ctx.status.link_problem->get() != k_server_key_mismatch) {
          ZLOG_WARN(k_target, "ключ сервера не совпадает", log::kv("error", failure.error.full()));
        }
        set_text(*ctx.status.link_problem, std::string(k_server_key_mismatch));
      } else {
        set_text(*ctx.status.link_problem, out.text);
      }
    }
    if (ep.is_closed()) co_return;
    // A pause ends only by time or by retry_now. The ordinary wait below is also given the relay
    // and the address watch, which must not cut a pause short.
    if (out.pause) {
      using namespace asio::experimental::awaitable_operators;
      ZLOG_INFO(k_target, "пауза, чтобы забыть прямой путь к серверу и идти только через relay");
      fire_first();
      co_await (clock.sleep(t.pause) || ctx.retry_now->wait());
      continue;
    }
    fire_first();
    co_await wait_before_retry(clock, t, out.wait, *ctx.retry_now, *ctx.relay, addr_rx ? &*addr_rx : nullptr);
  }
}

}  // namespace zavc::net::client
