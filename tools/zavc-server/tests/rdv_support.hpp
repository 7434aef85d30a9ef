// A rendezvous server on loopback and nodes started against it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "rdv/rdv_service.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server::rdv::testing {

using namespace std::chrono_literals;

// On a given port, so that a restarted server is found where it was.
inline p2p::EndpointConfig loopback(std::vector<std::string> alpns, std::uint16_t port = 0) {
  auto c = p2p::testing::loopback_config(std::move(alpns));
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port);
  return c;
}

class RdvFixture : public ::testing::Test {
 protected:
  RdvFixture() {
    config_.server_seed.fill(0x42);
    config_.db_path = (dir_ / "rdv.sqlite").string();
  }
  ~RdvFixture() override {
    // Every task ends, and is awaited, before the runtime goes.
    for (auto& n : nodes_) core::block_on(rt_.executor(), net::client::close(n));
    if (server_ep_) stop_server();
    tasks_.cancel();
    EXPECT_TRUE(tasks_.wait_blocking(5s));
    rt_.shutdown();
  }

  // (Re)starts the server on the same port and database.
  void start_server() {
    auto svc = RdvService::open(config_);
    ASSERT_TRUE(svc) << svc.error().full();
    service_ = *svc;
    auto cfg = loopback({std::string(k_alpn)}, port_);
    cfg.secret.seed = config_.server_seed;  // the server's endpoint key is its signing key
    limit_transport(cfg);
    auto ep = p2p::Endpoint::bind(rt_.executor(), cfg);
    // The old socket of a restarted server may take a moment to go.
    for (int i = 0; !ep && port_ != 0 && i < 50; ++i) {
      std::this_thread::sleep_for(20ms);
      ep = p2p::Endpoint::bind(rt_.executor(), cfg);
    }
    ASSERT_TRUE(ep) << ep.error().full();
    server_ep_ = *ep;
    port_ = *server_ep_.port_v4();
    tasks_.spawn(rt_.executor(), serve(server_ep_, service_));
  }
  void stop_server() {
    core::block_on(rt_.executor(), server_ep_.close_and_wait());
    test::wait_until([&] { return service_->active_connections() == 0; }, 5s);
    server_ep_ = {};
    service_.reset();
  }

  net::NodeConfig node_config() {
    auto c = test::loopback_node(test::loopback_server(port_, public_key()));
    c.timings = test::fast_timings();
    return c;
  }
  std::array<std::uint8_t, 32> public_key() { return sign::DeviceKey::from_seed(config_.server_seed).public_key(); }
  net::NetNode& start_node(net::NodeConfig c) {
    auto n = core::block_on(rt_.executor(), net::client::start(std::move(c)));
    EXPECT_TRUE(n) << n.error().full();
    nodes_.push_back(std::move(*n));
    return nodes_.back();
  }

  test::TempDir dir_;
  core::Runtime rt_{4};
  core::TaskGroup tasks_;  // the server's loop and the tests' own sessions
  Config config_;
  std::shared_ptr<RdvService> service_;
  p2p::Endpoint server_ep_;
  std::uint16_t port_ = 0;
  std::deque<net::NetNode> nodes_;
};

}  // namespace zavc::server::rdv::testing
