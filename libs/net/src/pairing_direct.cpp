// The viewer's direct pairing.
#include "zavc/net/pairing_direct.hpp"

#include "zavc/net/pairing_binding.hpp"
#include "zavc/net/pairing_stream.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/proto/framing.hpp"

namespace zavc::net::pairing {

// IPv6 text contains colons itself, so brackets set it apart from the port.
std::string socket_text(const asio::ip::udp::endpoint& ep) {
  if (ep.address().is_v6()) return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

namespace {

// A message of another type ends the pairing with the text that reply_error_text makes of it.
core::Task<Result<proto::PairServerMsg>> expect(p2p::RecvStream& recv, core::Duration timeout, core::Clock& clock,
                                                proto::PairServerMsg::MsgCase want) {
  auto msg = co_await read_server_msg(recv, timeout, clock);
  if (!msg) co_return fail(std::move(msg).error());
  if (msg->msg_case() != want) co_return fail(reply_error_text(*msg));
  co_return msg;
}

// Runs the exchange on one stream: hello and its ack, M1 with the commitment, M2, the reveal M3,
// then the decision M4. Each step relies on the checks before it; any failure returns at once and
// leaves closing the connection to pair_direct.
core::Task<Result<proto::SessionGrant>> run(p2p::Connection conn, PairingClient& client, const DirectRequest& req) {
  auto& clock = client.clock();
  const Key32& host_key = req.host.key;
  ZAVC_CO_ASSIGN(auto stream, conn.open_bi());

  proto::PairClientMsg hello;
  *hello.mutable_pair_hello() = proto::make_pair_hello(client.app_version(), req.discovery);
  ZAVC_CO_TRY(co_await proto::framing::write_client_msg(stream.send, hello, proto::framing::k_limit));

  auto ack = co_await read_server_msg(stream.recv, req.timeouts.reply, clock);
  if (!ack) co_return fail(std::move(ack).error());
  if (ack->msg_case() != proto::PairServerMsg::kPairHelloAck) {
    co_return fail("хост ответил не по протоколу: " + reply_error_text(*ack));
  }

  // Stays empty for a host that sends no binding; pairing can still go on by key alone.
  std::optional<sign::DeviceId> host_id;
  if (ack->pair_hello_ack().has_host_binding()) {
    if (!client.server_key()) co_return fail("привязка ID не подписана сервером");
    auto binding = verify_binding(*client.server_key(), ack->pair_hello_ack().host_binding());
    if (!binding) co_return fail(std::move(binding).error());
    // The server's signature proves only that some key owns the ID. Without this comparison a host
    // could present a binding issued to somebody else.
    if (binding->device_key().size() != 32 ||
        !sign::constant_time_equal(sign::ByteView(binding->device_key()), host_key)) {
      co_return fail("привязка ID выдана другому ключу — возможна подмена");
    }
    auto id = sign::device_id::check(binding->device_id());
    if (!id) co_return fail(std::move(id).error());
    host_id = *id;
  }
  // Also fails when the host sent no binding, since an empty ID differs from the expected one.
  if (req.expected_id && host_id != req.expected_id) {
    std::string also = host_id ? " (это " + sign::device_id::fmt(*host_id) + ")" : "";
    co_return fail("компьютер по этому адресу — не " + sign::device_id::fmt(*req.expected_id) + also);
  }
  if (host_id && client.my_id() == host_id) co_return fail("это этот же компьютер");

  // Target 0 stands for an unknown host ID, which host_check_m1 accepts only on a direct
  // connection. Without our own binding the host falls back to the connection's key.
  auto st = build_m1(client.device_key(), client.my_binding(), host_id ? host_id->value() : 0, host_key,
                     req.display_name, req.requested_mode, clock);
  if (!st) co_return fail(std::move(st).error());
  proto::PairClientMsg m1;
  *m1.mutable_connect_intent() = st->m1;
  ZAVC_CO_TRY(co_await proto::framing::write_client_msg(stream.send, m1, proto::framing::k_limit));

  ZAVC_CO_ASSIGN(auto m2, expect(stream.recv, req.timeouts.reply, clock, proto::PairServerMsg::kIntentAck));
  // The viewer's nonce is revealed only now. M1 committed to it and M2 has fixed the host's, so
  // neither side can choose a nonce to steer the code.
  auto m3 = viewer_check_m2(*st, m2.intent_ack(), client.device_key());
  if (!m3) co_return fail(std::move(m3).error());
  proto::PairClientMsg reveal;
  *reveal.mutable_reveal() = *m3;
  ZAVC_CO_TRY(co_await proto::framing::write_client_msg(stream.send, reveal, proto::framing::k_limit));
  // Called before waiting for M4, so the code can be shown while the host is still deciding.
  if (req.on_code) req.on_code(st->code);

  ZAVC_CO_ASSIGN(auto m4, expect(stream.recv, req.timeouts.decision, clock, proto::PairServerMsg::kDecision));
  auto decision = viewer_check_m4(*st, m4.decision());
  if (!decision) co_return fail(std::move(decision).error());

  proto::HostAddr addr = decision->host_addr();
  // An empty endpoint ID is allowed and filled in below; a different key is refused, so the grant
  // always names the key that was dialled.
  if (!addr.endpoint_id().empty() && !sign::constant_time_equal(sign::ByteView(addr.endpoint_id()), host_key)) {
    co_return fail("адрес хоста не совпадает с его ключом");
  }
  addr.set_endpoint_id(std::string(sign::ByteView(host_key).str()));
  // Adds the addresses given for dialling, skipping those whose text the host already listed.
  for (const auto& ep : req.host.direct) {
    auto text = socket_text(ep);
    if (std::find(addr.direct_addrs().begin(), addr.direct_addrs().end(), text) == addr.direct_addrs().end()) {
      addr.add_direct_addrs(text);
    }
  }
  // The host's own relay wins; the dialled one only fills a gap.
  if (addr.relay_url().empty() && req.host.relay_url) addr.set_relay_url(*req.host.relay_url);
  std::optional<std::uint32_t> id_value;
  if (host_id) id_value = host_id->value();
  co_return proto::pairing::make_grant(std::move(addr), st->code, id_value, host_key, *decision, req.discovery);
}

}  // namespace

// Compares keys before dialling, so connecting to oneself fails without network traffic. The
// request lives in this coroutine's frame, where run refers to it; the client is held by reference
// and must outlive the whole pairing.
core::Task<Result<proto::SessionGrant>> pair_direct(p2p::Endpoint endpoint, PairingClient& client, DirectRequest req) {
  if (sign::constant_time_equal(req.host.key, endpoint.key())) co_return fail("это этот же компьютер");
  auto dial = req.discovery == proto::DISCOVERY_MODE_FALLBACK ? req.timeouts.dial_fallback : req.timeouts.dial;
  auto conn = co_await endpoint.connect(req.host, k_pair_alpn, dial);
  if (!conn) {
    if (conn.error().is(p2p::P2pError::TimedOut)) co_return fail("компьютер не найден или не отвечает");
    co_return fail(std::move(conn).error());
  }
  // Closed on every way out, a cancel too, so the host's question ends at
  // once rather than when the idle connection times out.
  struct CloseAtEnd {
    p2p::Connection& conn;
    ~CloseAtEnd() { conn.close(0, "done"); }
  } close_at_end{*conn};
  auto result = co_await run(*conn, client, req);
  co_return result;
}

}  // namespace zavc::net::pairing
