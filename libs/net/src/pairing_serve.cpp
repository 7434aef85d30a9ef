// The host's direct pairing.
#include "zavc/net/pairing_serve.hpp"

#include "zavc/net/pairing_host.hpp"
#include "zavc/net/pairing_stream.hpp"
#include "zavc/proto/framing.hpp"

namespace zavc::net::pairing {

namespace {

using proto::PairClientMsg;

// Holds the exchange to its order: serve_direct asks for PairHello, then M1, then M3, and any
// other member ends the pairing with out_of_turn. A timeout, a closed stream or an empty message
// fails earlier, with the text read_client_msg gives it.
core::Task<Result<proto::PairClientMsg>> expect(p2p::RecvStream& recv, const ServeOptions& o, core::Clock& clock,
                                                PairClientMsg::MsgCase want, const char* out_of_turn) {
  auto msg = co_await read_client_msg(recv, o.message_wait, clock);
  if (!msg) co_return fail(std::move(msg).error());
  if (msg->msg_case() != want) co_return fail(out_of_turn);
  co_return msg;
}

core::Task<Result<void>> send(p2p::SendStream& s, proto::PairServerMsg msg) {
  co_return co_await proto::framing::write_server_msg(s, msg, proto::framing::k_limit);
}

// Gives the end of the connection a value, so the same wait can be raced against the host's answer
// and also run under a timeout.
core::Task<bool> wait_closed(p2p::Connection conn) {
  co_await conn.closed();
  co_return true;
}

}  // namespace

core::Task<Result<void>> serve_direct(p2p::Connection conn, std::shared_ptr<PairingClient> client, ServeOptions o) {
  auto& clock = client->clock();
  auto stream = co_await core::with_timeout(clock, o.stream_wait, conn.accept_bi());
  // Two layers: the outer one is empty when o.stream_wait ran out, the inner one holds accept_bi's
  // own error.
  if (!stream) co_return fail("клиент не открыл поток");
  if (!*stream) co_return fail(std::move(*stream).error());
  auto& [out, in] = **stream;

  ZAVC_CO_TRY(co_await expect(in, o, clock, PairClientMsg::kPairHello, "ожидался PairHello"));
  proto::PairServerMsg ack;
  auto* hello_ack = ack.mutable_pair_hello_ack();
  *hello_ack->mutable_app_version() = client->app_version();
  if (auto binding = client->my_binding()) *hello_ack->mutable_host_binding() = std::move(*binding);
  ZAVC_CO_TRY(co_await send(out, std::move(ack)));

  ZAVC_CO_ASSIGN(auto m1, expect(in, o, clock, PairClientMsg::kConnectIntent, "ожидался M1"));
  auto m2 = host_check_m1(*client, m1.connect_intent(), conn.remote_key(), true);
  if (!m2) co_return fail(std::move(m2).error());
  // The request ends with its connection: no M3, no open request left.
  struct DropUnanswered {
    PairingClient* client;
    // Points into m1, which is declared before the guard and so outlives it. Null means M3 has
    // come and the destructor leaves the request alone.
    const proto::Signed* m1;
    ~DropUnanswered() {
      if (m1) host_drop_m1(*client, *m1);
    }
  } drop{client.get(), &m1.connect_intent()};
  proto::PairServerMsg m2_msg;
  *m2_msg.mutable_intent_ack() = std::move(*m2);
  ZAVC_CO_TRY(co_await send(out, std::move(m2_msg)));

  ZAVC_CO_ASSIGN(auto m3, expect(in, o, clock, PairClientMsg::kReveal, "ожидался M3"));
  // Disarmed only once M3 is in hand: a failed send of M2 or a missing M3 returns before this
  // line, and the guard then drops the request.
  drop.m1 = nullptr;
  // A viewer that cancels closes its connection: the question ends with it
  // at once instead of staying open until its time runs out.
  using namespace asio::experimental::awaitable_operators;
  // The side that finishes first cancels the other: index 0 holds the host's answer, index 1 means
  // the viewer's connection ended.
  auto answered = co_await (host_check_m3(*client, m3.reveal()) || wait_closed(conn));
  if (answered.index() == 1) co_return fail("клиент закрыл соединение, не дождавшись ответа");
  auto& m4 = std::get<0>(answered);
  if (!m4) co_return fail(std::move(m4).error());
  proto::PairServerMsg m4_msg;
  *m4_msg.mutable_decision() = std::move(*m4);
  ZAVC_CO_TRY(co_await send(out, std::move(m4_msg)));

  (void)out.finish();
  // Leaves the viewer time to read M4 and close before this coroutine lets go of the connection.
  // The result is ignored, since M4 is already written and a slow close doesn't undo the decision.
  co_await core::with_timeout(clock, o.close_wait, wait_closed(conn));
  co_return Result<void>{};
}

}  // namespace zavc::net::pairing
