// Pieces of the transfer tests that run over real QUIC on loopback.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "files/host_receive.hpp"
#include "files/item_link.hpp"
#include "helpers.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::files::testing {

inline constexpr const char* k_session_alpn = "zavc/session/1";

inline p2p::EndpointConfig loopback(std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

inline core::Task<Result<p2p::Connection>> accept_one(p2p::Endpoint ep) {
  auto in = co_await ep.accept();
  if (!in) co_return fail("endpoint closed");
  co_return co_await in->handshake();
}

// The host session loop's part for items: one receiver per item stream.
inline core::Task<void> host_items(std::shared_ptr<ItemLink> link, std::shared_ptr<host::SessionFiles> session,
                                   host::FileEventSink events) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto s = co_await link->accept_item_stream();
    if (!s) co_return;
    core::spawn(ex, host::receive_items(std::move(*s), "viewer", "viewer", session, events, {}));
  }
}

}  // namespace zavc::files::testing
