// A node's registration while its relay is down and the server's own QUIC
// port answers: the relay waits end once the node knows the relay is down,
// and the attempt goes to the server's port as well.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <future>

#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

using namespace std::chrono_literals;

// A relay view the test moves: still connecting, then down.
class SwitchedRelay final : public RelayView {
 public:
  bool connected() const override { return false; }
  bool changed() override { return false; }
  core::Task<void> wait_connected() override {
    core::Notify never;
    co_await never.wait();
  }
  core::Task<bool> wait_up_or_down() override {
    auto rx = down_->subscribe();
    while (!rx.get_and_update()) {
      if (!co_await rx.changed()) break;
    }
    co_return false;
  }
  void go_down() { down_->send(true); }

 private:
  std::shared_ptr<core::Watch<bool>> down_ = core::make_watch(false);
};

class NodeRegister : public ::testing::Test {
 protected:
  NodeRegister() : server_({"--key", (dir_ / "server.key").string()}, /*quiet=*/true) { server_.wait_ready(); }
  ~NodeRegister() override {
    if (node_) core::block_on(rt_.executor(), client::close(*node_));
    rt_.shutdown();
  }

  // A node whose relay is at `relay_port` and whose waits for the relay
  // would outlast any test: only a relay known to be down lets it register.
  NodeConfig config(std::uint16_t relay_port) {
    auto c = test::loopback_node(test::server_config(server_));
    c.no_relay = false;
    c.server.base_url = "http://127.0.0.1:" + std::to_string(relay_port);
    c.relay_wait = 1h;
    c.timings.relay_anchor = 1h;
    c.first_attempt_wait = 1h;
    return c;
  }
  std::future<Result<NetNode>> start(NodeConfig c) {
    return core::spawn_future(rt_.executor(), client::start(std::move(c)));
  }
  void expect_registered(std::future<Result<NetNode>>& started) {
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    auto n = started.get();
    ASSERT_TRUE(n) << n.error().full();
    node_ = std::move(*n);
    EXPECT_TRUE(node_->client->is_server_connected());
    EXPECT_TRUE(node_->my_id());
  }

  test::TempDir dir_;
  test::ServerProcess server_;
  core::Runtime rt_{2};
  asio::io_context io_;
  std::optional<NetNode> node_;
};

TEST_F(NodeRegister, ARelayThatRefusesHoldsNothingUp) {
  ASSERT_TRUE(server_.ready());
  // Bound but not listening: every connection to it is refused at once.
  asio::ip::tcp::socket refusing(io_);
  refusing.open(asio::ip::tcp::v4());
  refusing.bind({asio::ip::make_address("127.0.0.1"), 0});
  auto started = start(config(refusing.local_endpoint().port()));
  expect_registered(started);
}

TEST_F(NodeRegister, ASilentRelayHoldsRegistrationOnlyUntilItIsKnownDown) {
  ASSERT_TRUE(server_.ready());
  // It takes the connection and says nothing: the relay stays "connecting"
  // until its own time-out, which the switched view stands for here.
  asio::ip::tcp::acceptor silent(io_, {asio::ip::make_address("127.0.0.1"), 0});
  auto c = config(silent.local_endpoint().port());
  auto relay = std::make_shared<SwitchedRelay>();
  c.relay = relay;
  auto started = start(std::move(c));
  EXPECT_EQ(started.wait_for(300ms), std::future_status::timeout);
  relay->go_down();
  expect_registered(started);
}

}  // namespace
}  // namespace zavc::net
