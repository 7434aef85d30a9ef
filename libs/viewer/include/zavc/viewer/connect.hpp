// Opening a viewer session from the result of pairing: the route to the
// host under "zavc/session/1", the 36-byte hello with the session token on
// the first bidirectional stream, and the host's 9-byte reply.
#pragma once

#include <cstdint>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/route.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/pairing.hpp"

namespace zavc::viewer {

using net::route::k_hello_size;
using net::route::k_session_alpn;

// The open session, taken apart by its owner when the tasks start.
struct ViewerSession {
  p2p::Connection conn;
  p2p::SendStream send;  // the control stream's halves
  p2p::RecvStream recv;
  p2p::PathKind path = p2p::PathKind::Direct;  // the path the route reached the host on
};

struct ConnectOptions {
  core::Clock* clock = nullptr;  // nullptr: the system clock
  // Relay and all paths at once, the first connection wins; otherwise the
  // relay first.
  bool race = false;
  net::route::RouteTimings timings;
};
// The options with `race` set: for a connection back to a peer that has
// just offered its screen.
ConnectOptions racing(ConnectOptions options = {});

// The route to the host (net::route::connect_session) with the grant's
// address, key and token. Errors: "хост не отвечает: …" when no path
// answered, "хост не ответил" (no reply in time), "хост ответил не по
// протоколу", "хост не принял подключение", or the connection's own. A
// connection already up closes with code 0 when the result is dropped.
core::Task<Result<ViewerSession>> connect(p2p::Endpoint endpoint, proto::SessionGrant grant,
                                          ConnectOptions options = {});

// The self-test's connection probe: opens the session and at once closes it
// with code 0 and "selftest", writing nothing on the control stream.
core::Task<Result<void>> probe(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options = {});

}  // namespace zavc::viewer
