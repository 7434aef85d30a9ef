#include "zavc/viewer/connect.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "zavc/core/log.hpp"
#include "zavc/core/stream.hpp"

#include "zavc/net/route.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::viewer {

namespace {

constexpr std::string_view k_log = "zavlink_poc::viewer";

const char* path_name(p2p::PathKind kind) { return kind == p2p::PathKind::Relay ? "relay" : "direct"; }

core::Task<Result<void>> read_reply(p2p::RecvStream& recv, std::span<std::uint8_t> buf) {
  co_return co_await core::read_exact(recv, buf);
}

}  // namespace

p2p::EndpointAddr host_address(const proto::SessionGrant& grant) {
  p2p::EndpointAddr addr;
  addr.key = grant.host_key;
  if (!grant.host_addr.relay_url().empty()) addr.relay_url = grant.host_addr.relay_url();
  for (const auto& text : grant.host_addr.direct_addrs()) {
    if (auto a = net::route::parse_socket_addr(text); a && a->port() != 0) {
      if (std::find(addr.direct.begin(), addr.direct.end(), *a) == addr.direct.end()) addr.direct.push_back(*a);
    } else {
      ZLOG_DEBUG(k_log, "адрес хоста не разобран", log::kv("addr", text));
    }
  }
  return addr;
}

std::array<std::uint8_t, k_hello_size> session_hello(const std::array<std::uint8_t, 32>& token) {
  std::array<std::uint8_t, k_hello_size> hello{};
  std::copy(k_session_magic.begin(), k_session_magic.end(), hello.begin());
  std::copy(token.begin(), token.end(), hello.begin() + 4);
  return hello;
}

Result<void> check_reply(std::span<const std::uint8_t, k_reply_size> reply) {
  if (!std::equal(k_session_magic.begin(), k_session_magic.end(), reply.begin())) {
    return fail("хост ответил не по протоколу");
  }
  if (reply[4] != 0) return fail("хост не принял подключение");
  return {};
}

core::Task<Result<ViewerSession>> connect(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options) {
  core::Clock& clock = options.clock ? *options.clock : core::system_clock();
  ZAVC_CO_ASSIGN(p2p::Connection conn,
                 endpoint.connect(host_address(grant), std::string(k_session_alpn), options.connect_timeout));
  const p2p::PathKind path = conn.path_stats().kind;
  ZLOG_INFO(k_log, "сеанс: соединение с хостом", log::kv("path", path_name(path)));

  ZAVC_CO_ASSIGN(p2p::BiStream control, conn.open_bi());
  const auto hello = session_hello(grant.session_token);
  ZAVC_CO_TRY(co_await control.send.write_all(hello));

  std::array<std::uint8_t, k_reply_size> reply{};
  auto got = co_await core::with_timeout(clock, options.reply_timeout, read_reply(control.recv, reply));
  if (!got) co_return fail("хост не ответил");
  ZAVC_CO_TRY(*got);
  ZAVC_CO_TRY(check_reply(reply));
  co_return ViewerSession{std::move(conn), std::move(control.send), std::move(control.recv), path};
}

core::Task<Result<void>> probe(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options) {
  ZAVC_CO_ASSIGN(ViewerSession session, connect(std::move(endpoint), std::move(grant), options));
  session.conn.close(wire::code(wire::CloseCode::Bye), "selftest");
  co_return Result<void>{};
}

}  // namespace zavc::viewer
