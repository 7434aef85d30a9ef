// The viewer's and the host's use of the server for pairing.
#include "zavc/net/pairing_server.hpp"

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/pairing_binding.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/net/social.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/rdv.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::pairing {

// Turns a reply the caller did not expect into error text: a server error by its code, anything
// else by the text of its member, cut short.
std::string reply_text(const proto::RdvServerMsg& reply) {
  if (reply.msg_case() == proto::RdvServerMsg::kError) {
    return std::string(rdv::error_code_text(reply.error().code()));
  }
  auto text = proto::member_text(reply);
  std::string out;
  std::size_t chars = 0;
  // decode_one moves i past one whole character, and the limit counts characters, not bytes: 100
  // Cyrillic letters take 200 bytes in UTF-8 and are cut to 80 letters, 160 bytes, without
  // splitting one.
  for (std::size_t i = 0; i < text.size() && chars < 80; ++chars) text::append_utf8(out, text::decode_one(text, i));
  return out;
}

namespace {

// Asks for the link anew on each call, so a lost server shows up as server_unavailable at the next
// step. The local copy keeps the link alive while the reply is awaited.
core::Task<Result<proto::RdvServerMsg>> request(PairingClient& client, proto::RdvClientMsg msg) {
  auto link = client.server();
  if (!link) co_return fail(server_unavailable());
  co_return co_await link->request(std::move(msg));
}

}  // namespace

core::Task<Result<proto::ResolveResponse>> resolve_id(PairingClient& client, std::uint32_t id) {
  proto::RdvClientMsg msg;
  msg.mutable_resolve()->set_device_id(id);
  auto reply = co_await request(client, std::move(msg));
  if (!reply) co_return fail(std::move(reply).error());
  // Only Resolved counts as success; a server error or any other member becomes a failure carrying
  // reply_text.
  if (reply->msg_case() != proto::RdvServerMsg::kResolved) co_return fail(reply_text(*reply));
  co_return std::move(*reply->mutable_resolved());
}

// Wraps a signed pairing message in the forward member for its kind. Success means only that the
// server acknowledged it; the host's own answer comes separately, through the queue that
// pair_via_server registers.
core::Task<Result<void>> send_via_server(PairingClient& client, ServerMember kind, proto::Signed signed_msg) {
  proto::RdvClientMsg msg;
  switch (kind) {
    case ServerMember::ConnectIntent:
      *msg.mutable_forward_intent() = std::move(signed_msg);
      break;
    case ServerMember::IntentAck:
      *msg.mutable_forward_intent_ack() = std::move(signed_msg);
      break;
    case ServerMember::Reveal:
      *msg.mutable_forward_reveal() = std::move(signed_msg);
      break;
    case ServerMember::Decision:
      *msg.mutable_forward_decision() = std::move(signed_msg);
      break;
  }
  auto reply = co_await request(client, std::move(msg));
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->msg_case() != proto::RdvServerMsg::kAck) co_return fail(reply_text(*reply));
  co_return Result<void>{};
}

// Has three outcomes: true when the server took the wake request, false when there is no way to
// wake the device (no link, no "push/1" feature, or NotFound), and an error for everything else.
// wake_if_asleep stays silent on false and logs errors.
core::Task<Result<bool>> push_wake(PairingClient& client, sign::DeviceId id, std::uint32_t requested_mode,
                                   std::string_view display_name) {
  auto link = client.server();
  if (!link || !link->has_feature("push/1")) co_return false;
  proto::RdvClientMsg msg;
  *msg.mutable_push_wake() =
      proto::push_wake_request(id.value(), static_cast<std::int32_t>(requested_mode), display_name);
  auto reply = co_await link->request(std::move(msg));
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->msg_case() == proto::RdvServerMsg::kAck) co_return true;
  if (reply->msg_case() == proto::RdvServerMsg::kError) {
    if (reply->error().code() == proto::Error::NotFound) co_return false;
    co_return fail(social::refusal(reply->error()));
  }
  co_return fail(fmt::format("неожиданный ответ сервера: {}", reply_text(*reply)));
}

namespace {

void log_wake_failed(const Error& e) {
  ZLOG_WARN("zavc_net::client", "разбудить телефон не вышло", log::kv("error", e.full()));
}

}  // namespace

// Returns nothing, because waking is only a help: failures are logged or passed over and the
// caller goes on. The name and the callback are taken by value so that they live in the
// coroutine's frame across its waits; the client is a reference and must outlive the task.
core::Task<void> wake_if_asleep(PairingClient& client, sign::DeviceId id, std::string display_name,
                                std::uint32_t requested_mode, TextCallback on_status, ServerPathTimeouts t) {
  auto first = co_await resolve_id(client, id.value());
  if (!first) {
    log_wake_failed(first.error());
    co_return;
  }
  // A device that is online needs no push, and one that can't be woken would only cost the caller
  // the whole wait.
  if (first->online() || !first->wakeable()) co_return;
  auto sent = co_await push_wake(client, id, requested_mode, display_name);
  if (!sent) {
    log_wake_failed(sent.error());
    co_return;
  }
  if (!*sent) co_return;
  if (on_status) {
    on_status(requested_mode == 3 ? "телефон собеседника спит — отправили ему уведомление…"
                                  : "телефон собеседника спит — звоним через уведомление…");
  }
  auto& clock = client.clock();
  const auto pushed_at = clock.now();
  // Cuts the elapsed time down to whole seconds: with a limit of 30 s, 29.9 s reads as 29 and one
  // more round starts, so the function can return somewhat after the limit.
  auto whole_seconds = [&] { return std::chrono::duration_cast<std::chrono::seconds>(clock.now() - pushed_at); };
  bool pushed_again = false;
  while (whole_seconds() < t.wake_limit) {
    co_await clock.sleep(t.wake_poll);
    auto again = co_await resolve_id(client, id.value());
    // A failed lookup here does not end the wait; the next round simply asks again until the
    // limit.
    if (again && again->online()) {
      // Being online is not taken as ready at once: the device gets wake_settle before the caller
      // goes on.
      co_await clock.sleep(t.wake_settle);
      co_return;
    }
    // At most one repeat. The flag is set before the push is sent, so a repeat that fails is not
    // tried again.
    if (!pushed_again && clock.now() - pushed_at > t.wake_repush) {
      pushed_again = true;
      (void)co_await push_wake(client, id, requested_mode, display_name);
    }
  }
}

namespace {

// Runs detached from the pairing that started it, so it owns its link and message, and its outcome
// can only be logged.
core::Task<void> send_withdraw(std::shared_ptr<ServerLink> link, proto::RdvClientMsg msg) {
  auto reply = co_await link->request(std::move(msg));
  if (!reply) {
    ZLOG_DEBUG("zavc_net::pairing", "запрос не снять", log::kv("error", reply.error().full()));
  } else if (reply->msg_case() != proto::RdvServerMsg::kAck) {
    ZLOG_DEBUG("zavc_net::pairing", "запрос не снять", log::kv("error", reply_text(*reply)));
  } else {
    ZLOG_INFO("zavc_net::pairing", "запрос снят");
  }
}

}  // namespace

// An ordinary function, not a coroutine: it signs the withdraw, hands the sending to
// client.sends() and returns at once. That is what lets OpenRequest's destructor call it, where
// nothing can be awaited. Without a server link it does nothing.
void withdraw_request(PairingClient& client, const core::Executor& ex, const IntentId& intent_id) {
  auto link = client.server();
  if (!link) return;
  proto::Withdraw w;
  w.set_intent_id(std::string(reinterpret_cast<const char*>(intent_id.data()), intent_id.size()));
  auto payload = proto::encode(w);
  proto::RdvClientMsg msg;
  *msg.mutable_forward_withdraw() = to_proto(sign::crypto::sign(client.device_key(), sign::SignContext::Withdraw,
                                                                std::string(payload.begin(), payload.end())));
  client.sends().spawn(ex, send_withdraw(std::move(link), std::move(msg)));
}

namespace {

// The viewer's open request through the server: unregistered at the end, and
// taken back unless the host decided. A cancel unwinds the pairing (the
// withdraw then goes from a task of its own); a frame destroyed unrun, as the
// runtime stops, sends nothing.
class OpenRequest {
 public:
  // Remembers how many exceptions are in flight now, so that the destructor can tell whether a new
  // one is unwinding it.
  OpenRequest(PairingClient& client, core::Executor ex, const IntentId& id)
      : client_(client), ex_(std::move(ex)), id_(id), exceptions_(std::uncaught_exceptions()) {}
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;
  ~OpenRequest() {
    client_.unregister_pending(id_);
    // A count above the stored one means an exception is passing through, as on a cancel: 0 at
    // construction and 1 here sends the withdraw. With 0 and 0 the scope ended normally or the
    // frame was destroyed unrun, and nothing goes out.
    if (!decided && std::uncaught_exceptions() > exceptions_) withdraw_request(client_, ex_, id_);
  }
  // Ends the request as the pairing returned.
  void finish() {
    // Covers returns without an exception: a timeout or bad answer before M4 withdraws the
    // request, while a decided one is left alone. Setting the flag afterwards keeps the destructor
    // from withdrawing a second time.
    if (!decided) withdraw_request(client_, ex_, id_);
    decided = true;
  }
  bool decided = false;  // the host's M4 came

 private:
  PairingClient& client_;
  core::Executor ex_;
  IntentId id_;
  int exceptions_;
};

// Runs M1 to M4 in order. What the viewer sends goes through send_via_server, what the host
// answers is popped from the queue, and each answer must be of the kind due at that step. It holds
// references to the caller's locals, so the caller must await it before they go.
core::Task<Result<proto::SessionGrant>> run_server_path(PairingClient& client, ViewerPairing& st,
                                                        core::MpscQueue<ForwardedAnswer>& answers, sign::DeviceId id,
                                                        TextCallback& on_code, ServerPathTimeouts timeouts,
                                                        OpenRequest& open) {
  ZAVC_CO_TRY(co_await send_via_server(client, ServerMember::ConnectIntent, st.m1));

  auto m2 = co_await core::with_timeout(client.clock(), timeouts.m2, answers.pop());
  if (!m2) co_return fail("хост не отвечает");
  if (!*m2 || (*m2)->kind != ForwardedAnswer::IntentAck) co_return fail("хост ответил не по протоколу");
  auto m3 = viewer_check_m2(st, (*m2)->msg, client.device_key());
  if (!m3) co_return fail(std::move(m3).error());

  ZAVC_CO_TRY(co_await send_via_server(client, ServerMember::Reveal, *m3));
  // The code exists only after viewer_check_m2 has filled st.code. It is shown once M3 is
  // acknowledged, before the wait for the host's decision.
  if (on_code) on_code(st.code);

  auto m4 = co_await core::with_timeout(client.clock(), timeouts.m4, answers.pop());
  if (!m4) co_return fail("на хосте не ответили");
  if (!*m4 || (*m4)->kind != ForwardedAnswer::Decision) co_return fail("хост ответил не по протоколу");
  // Set before M4 is verified: the host has answered, so even if the signature or transcript check
  // fails next, no withdraw is sent.
  open.decided = true;
  auto decision = viewer_check_m4(st, (*m4)->msg);
  if (!decision) co_return fail(std::move(decision).error());

  if (!decision->has_host_addr()) co_return fail("хост не сообщил адрес");
  const auto& endpoint_id = decision->host_addr().endpoint_id();
  // The address must name the same key that M1 was built for and that signed M2 and M4. Otherwise
  // the grant would pair the approved key with another endpoint.
  if (endpoint_id.size() != 32 || !sign::constant_time_equal(sign::ByteView(endpoint_id), st.host_key)) {
    co_return fail("адрес хоста не совпадает с его ключом");
  }
  co_return proto::pairing::make_grant(decision->host_addr(), st.code, id.value(), st.host_key, *decision,
                                       proto::DISCOVERY_MODE_SERVER);
}

}  // namespace

// Resolves the ID, verifies the server's binding for it, and only then uses the key inside to
// build M1 and run the exchange.
core::Task<Result<proto::SessionGrant>> pair_via_server(PairingClient& client, sign::DeviceId id,
                                                        std::string display_name, std::uint32_t requested_mode,
                                                        TextCallback on_code, ServerPathTimeouts timeouts) {
  if (auto own = client.my_id(); own && *own == id) co_return fail("это ID этого компьютера");
  if (!client.server()) co_return fail(server_unavailable());
  auto resolved = co_await resolve_id(client, id.value());
  if (!resolved) co_return fail(std::move(resolved).error());
  if (!client.server_key()) co_return fail("привязка ID не подписана сервером");
  auto binding = verify_binding(*client.server_key(), resolved->binding());
  if (!binding) co_return fail(std::move(binding).error());
  // A binding can be properly signed and still belong to another device: asking for ID 5 and
  // getting a valid binding for 7 must fail here.
  if (binding->device_id() != id.value()) co_return fail("сервер вернул привязку другого ID");
  if (!resolved->online()) co_return fail("устройство не в сети — на нём должен быть открыт Zavlink");
  if (binding->device_key().size() != 32) co_return fail("некорректный ключ хоста");

  auto st = build_m1(client.device_key(), client.my_binding(), id.value(), sign::ByteView(binding->device_key()),
                     display_name, requested_mode, client.clock());
  if (!st) co_return fail(std::move(st).error());
  core::Executor ex = co_await asio::this_coro::executor;
  // Registered before M1 is sent, so that a quick M2 already finds its queue.
  auto answers = client.register_pending(st->intent_id);
  OpenRequest open(client, ex, st->intent_id);
  auto result = co_await run_server_path(client, *st, *answers, id, on_code, timeouts, open);
  // Reached on success and on failure alike, once the result is known; an exception skips it and
  // leaves the work to the destructor.
  open.finish();
  co_return result;
}

}  // namespace zavc::net::pairing
