// Pieces of the transfer tests that run over real QUIC on loopback.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/item_link.hpp"
#include "helpers.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"

namespace zavc::files::testing {

inline constexpr const char* k_session_alpn = "zavc/session/1";

using p2p::testing::accept_one;
using p2p::testing::loopback_config;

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
