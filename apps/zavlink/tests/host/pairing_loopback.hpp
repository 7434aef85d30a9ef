// A host and a viewer on two QUIC endpoints on loopback, the host serving
// direct pairing, for the pairing tests.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "host/pairing_direct.hpp"
#include "pairing_fixture.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::pairing::testing {

using namespace std::chrono_literals;
using namespace net::pairing;
using net::pairing::testing::answer_request;
using net::pairing::testing::Answerer;
using net::pairing::testing::binding_for;
using net::pairing::testing::make_id;
using net::pairing::testing::new_key;

inline p2p::EndpointConfig loopback(const sign::DeviceKey& key, std::vector<std::string> alpns) {
  p2p::EndpointConfig c;
  std::copy(key.seed().begin(), key.seed().end(), c.secret.seed.begin());
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

using Outcome = std::shared_ptr<std::promise<Result<void>>>;

// Serves pairing on every incoming connection; the first outcome is kept.
inline core::Task<void> host_loop(p2p::Endpoint ep, std::shared_ptr<PairingClient> client, Outcome outcome) {
  for (;;) {
    auto in = co_await ep.accept();
    if (!in) co_return;
    auto conn = co_await in->handshake();
    if (!conn) continue;
    ServeOptions o;
    o.message_wait = 2s;
    auto r = co_await serve_direct(*conn, client, o);
    try {
      outcome->set_value(std::move(r));
    } catch (const std::future_error&) {
    }
  }
}

class LoopbackPair : public ::testing::Test {
 protected:
  LoopbackPair() : server_key_(new_key()), host_key_(new_key()), viewer_key_(new_key()) {}
  ~LoopbackPair() override { stop(); }
  // Derived fixtures whose members tasks may touch call it first. The
  // endpoints are closed and drained and the host's task has ended before
  // the runtime goes: a task torn down mid-wait would drop its streams while
  // the context's services are already shut.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    core::block_on(rt_.executor(), close_both(host_ep_, viewer_ep_));
    if (host_done_.valid()) host_done_.wait_for(10s);
    rt_.shutdown();
  }
  static core::Task<void> close_both(p2p::Endpoint a, p2p::Endpoint b) {
    if (a) co_await a.close_and_wait();
    if (b) co_await b.close_and_wait();
  }

  // Clients, endpoints and the host's handler; server_key is the key that
  // signs ID bindings.
  void start(const sign::DeviceKey& server_key) {
    host_ = make_client(host_key_, server_key);
    viewer_ = make_client(viewer_key_, server_key);
    host_->set_request_handler([a = &answerer_](AccessRequest r) { return answer_request(a, std::move(r)); });
    host_ep_ = *p2p::Endpoint::bind(rt_.executor(), loopback(host_key_, {k_pair_alpn}));
    viewer_ep_ = *p2p::Endpoint::bind(rt_.executor(), loopback(viewer_key_, {}));
    host_->set_own_addr([ep = host_ep_] {
      proto::HostAddr a;
      for (auto& d : ep.local_addresses()) a.add_direct_addrs(socket_text(d));
      return a;
    });
    host_done_ = core::spawn_future(rt_.executor(), host_loop(host_ep_, host_, outcome_));
  }

  static std::shared_ptr<PairingClient> make_client(const sign::DeviceKey& key, const sign::DeviceKey& server_key) {
    ClientConfig c;
    c.server_key = server_key.verifying_key();
    c.app_version.set_major(1);
    return std::make_shared<PairingClient>(sign::DeviceKey::from_seed(key.seed()), c);
  }

  p2p::EndpointAddr host_addr() const {
    return p2p::EndpointAddr{
        host_ep_.key(), std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), *host_ep_.port_v4())}};
  }

  Result<void> host_outcome() {
    auto f = outcome_->get_future();
    if (f.wait_for(10s) != std::future_status::ready) return fail("host did not finish");
    return f.get();
  }

  core::Runtime rt_{2};
  sign::DeviceKey server_key_, host_key_, viewer_key_;
  std::shared_ptr<PairingClient> host_, viewer_;
  p2p::Endpoint host_ep_, viewer_ep_;
  Answerer answerer_;
  Outcome outcome_ = std::make_shared<std::promise<Result<void>>>();
  std::future<void> host_done_;
  bool stopped_ = false;
};

}  // namespace zavc::pairing::testing
