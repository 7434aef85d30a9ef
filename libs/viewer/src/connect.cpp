#include "zavc/viewer/connect.hpp"

#include "zavc/wire/session_codes.hpp"

namespace zavc::viewer {

ConnectOptions racing(ConnectOptions options) {
  options.race = true;
  return options;
}

core::Task<Result<ViewerSession>> connect(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options) {
  core::Clock& clock = options.clock ? *options.clock : core::system_clock();
  ZAVC_CO_ASSIGN(net::route::SessionConnection opened,
                 net::route::connect_session(std::move(endpoint), net::route::host_of(grant), grant.session_token,
                                             options.race, clock, options.timings));
  co_return ViewerSession{std::move(opened.connection), std::move(opened.send), std::move(opened.recv), opened.path};
}

core::Task<Result<void>> probe(p2p::Endpoint endpoint, proto::SessionGrant grant, ConnectOptions options) {
  ZAVC_CO_ASSIGN(ViewerSession session, connect(std::move(endpoint), std::move(grant), options));
  session.conn.close(wire::code(wire::CloseCode::Bye), "selftest");
  co_return Result<void>{};
}

}  // namespace zavc::viewer
