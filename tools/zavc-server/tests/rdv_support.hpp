// A rendezvous server on loopback and nodes started against it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "rdv/rdv_service.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server::rdv::testing {

using namespace std::chrono_literals;

inline p2p::EndpointConfig loopback(std::vector<std::string> alpns, std::uint16_t port = 0) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.alpns = std::move(alpns);
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port);
  c.bind_v6.reset();
  c.watch_addresses = false;
  return c;
}

// Timings shrunk so that a test runs in well under a second per attempt.
inline net::LoopTimings fast_timings() {
  net::LoopTimings t;
  t.connect_timeout = 2s;
  t.request_timeout = 2s;
  t.dns_timeout = 1s;
  t.backoff_start = 50ms;
  t.backoff_max = 200ms;
  t.refusal_min = 50ms;
  t.refusal_max = 200ms;
  t.pause = 200ms;
  t.min_retry = 20ms;
  t.loss_delay = 20ms;
  t.loss_retry = 50ms;
  return t;
}

class RdvFixture : public ::testing::Test {
 protected:
  RdvFixture() {
    config_.server_seed.fill(0x42);
    config_.db_path = (dir_ / "rdv.sqlite").string();
  }
  ~RdvFixture() override {
    // Close everything and let the connection tasks end on their own before
    // the runtime goes: frames destroyed mid-wait would outlive their peers.
    for (auto& n : nodes_) core::block_on(rt_.executor(), n.endpoint.close_and_wait());
    for (auto& n : nodes_) {
      if (n.client) test::wait_until([&] { return !n.client->is_server_connected(); }, 5s);
    }
    if (server_ep_) stop_server();
    std::this_thread::sleep_for(50ms);
    rt_.shutdown();
  }

  // (Re)starts the server on the same port and database.
  void start_server() {
    auto svc = RdvService::open(config_);
    ASSERT_TRUE(svc) << svc.error().full();
    service_ = *svc;
    auto cfg = loopback({std::string(k_alpn)}, port_);
    cfg.secret.seed = config_.server_seed;  // the server's endpoint key is its signing key
    auto ep = p2p::Endpoint::bind(rt_.executor(), cfg);
    // The old socket of a restarted server may take a moment to go.
    for (int i = 0; !ep && port_ != 0 && i < 50; ++i) {
      std::this_thread::sleep_for(20ms);
      ep = p2p::Endpoint::bind(rt_.executor(), cfg);
    }
    ASSERT_TRUE(ep) << ep.error().full();
    server_ep_ = *ep;
    port_ = *server_ep_.port_v4();
    core::spawn(rt_.executor(), serve(server_ep_, service_));
  }
  void stop_server() {
    core::block_on(rt_.executor(), server_ep_.close_and_wait());
    test::wait_until([&] { return service_->active_connections() == 0; }, 5s);
    server_ep_ = {};
    service_.reset();
  }

  net::NodeConfig node_config() {
    net::NodeConfig c;
    c.server.host = "127.0.0.1";
    c.server.base_url = "https://127.0.0.1";
    c.server.addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port_);
    c.server.key = public_key();
    c.no_relay = true;
    c.relay_wait = 0s;
    c.first_attempt_wait = 5s;
    c.bind_addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    c.timings = fast_timings();
    c.watch_addresses = false;
    return c;
  }
  std::array<std::uint8_t, 32> public_key() {
    return sign::DeviceKey::from_seed(config_.server_seed).public_key();
  }
  net::NetNode& start_node(net::NodeConfig c) {
    auto n = core::block_on(rt_.executor(), net::client::start(std::move(c)));
    EXPECT_TRUE(n) << n.error().full();
    nodes_.push_back(std::move(*n));
    return nodes_.back();
  }

  test::TempDir dir_;
  core::Runtime rt_{4};
  Config config_;
  std::shared_ptr<RdvService> service_;
  p2p::Endpoint server_ep_;
  std::uint16_t port_ = 0;
  std::deque<net::NetNode> nodes_;
};

}  // namespace zavc::server::rdv::testing
