// Two started nodes, a viewer and a host with their own device keys, and
// the server program on loopback: connecting by ID through the server, on
// the local network and by address, the host's answer, refusal and silence,
// an offline host and a host whose key changed.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <random>

#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/net/pairing_host.hpp"
#include "zavc/net/pairing_serve.hpp"
#include "zavc/net/pairing_server.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::testing {
namespace {

using namespace std::chrono_literals;

// The host's user: answers as told, or stays silent until the test ends.
class User final : public IncomingRequestHandler {
 public:
  core::Task<RequestAnswer> ask(IncomingRequest r) override {
    // Counted however the question ends: answered, or cancelled mid-wait.
    struct Ended {
      std::atomic<int>& n;
      ~Ended() { ++n; }
    } ended{ended_};
    bool silent;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(r);
      silent = silent_;
    }
    if (silent) co_await release_.wait();
    std::lock_guard lock(mutex_);
    co_return answer_;
  }
  void answer(RequestAnswer a, bool silent = false) {
    std::lock_guard lock(mutex_);
    answer_ = a;
    silent_ = silent;
  }
  std::vector<IncomingRequest> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void release() { release_.notify_waiters(); }
  int ended() const { return ended_.load(); }

 private:
  std::atomic<int> ended_{0};
  std::mutex mutex_;
  std::vector<IncomingRequest> asked_;
  RequestAnswer answer_{true, true, false, true};
  bool silent_ = false;
  core::Notify release_;
};

// Serves direct pairing on every connection under the pairing label.
core::Task<void> host_accept(p2p::Endpoint ep, std::shared_ptr<pairing::PairingClient> client) {
  for (;;) {
    auto in = co_await ep.accept();
    if (!in) co_return;
    auto conn = co_await in->handshake();
    if (!conn) continue;
    if (conn->alpn() != pairing::k_pair_alpn) {
      conn->close(0, "no");
      continue;
    }
    pairing::ServeOptions o;
    o.close_wait = 200ms;
    (void)co_await pairing::serve_direct(*conn, client, o);
  }
}

// A connect request that ends when `cancel` is notified, as a person's
// cancel ends it.
core::Task<void> cancellable(std::shared_ptr<pairing::ConnectNode> node, pairing::ConnectRequest req,
                             std::shared_ptr<core::Notify> cancel) {
  using namespace asio::experimental::awaitable_operators;
  (void)co_await (pairing::request_access(*node, std::move(req)) || cancel->wait());
}

struct Attempt {
  Result<proto::SessionGrant> grant = fail("не запускали");
  std::vector<std::string> statuses;
  std::vector<std::string> codes;
};

class NodePairing : public ::testing::Test {
 protected:
  NodePairing() : server_({"--key", (dir_ / "server.key").string()}, /*quiet=*/true) { server_.wait_ready(); }
  ~NodePairing() override {
    user_->release();
    for (auto& n : nodes_) core::block_on(rt_.executor(), client::close(n));
    tasks_.cancel();
    EXPECT_TRUE(tasks_.wait_blocking(5s));
    rt_.shutdown();
  }

  NodeConfig config(const std::string& name) {
    auto c = test::loopback_node(test::server_config(server_));
    c.known_hosts_path = dir_.path() / (name + "_known_hosts.txt");
    return c;
  }
  NetNode& start(NodeConfig c) {
    auto n = core::block_on(rt_.executor(), client::start(std::move(c)));
    EXPECT_TRUE(n) << n.error().full();
    nodes_.push_back(std::move(*n));
    auto& node = nodes_.back();
    EXPECT_TRUE(test::wait_until([&] { return node.pairing->my_id().has_value(); }));
    return node;
  }
  // Local-network discovery on a group and port of this test only.
  void lan_on(NodeConfig& c, bool advertise) {
    c.lan = true;
    c.lan_advertise = advertise;
    c.lan_options.group = asio::ip::make_address_v4("239.255.42.98");
    c.lan_options.port = lan_port_;
    c.lan_options.interface = asio::ip::make_address_v4("127.0.0.1");
    c.lan_options.announce_interval = 200ms;
    c.lan_options.query_interval = 200ms;
  }
  // The host answers through the server and, with a key port or on the
  // local network, directly. With `relay` its address names a relay (one
  // that refuses everyone, so the host registers at once all the same).
  NetNode& start_host(bool direct_ip = false, bool lan = false, bool relay = false) {
    auto c = config("host");
    c.request_handler = user_;
    if (direct_ip) c.direct_ip_port = 0;
    if (lan) lan_on(c, true);
    if (relay) {
      c.no_relay = false;
      c.server.base_url = relay_url();
    }
    auto& host = start(std::move(c));
    tasks_.spawn(rt_.executor(), host_accept(host.endpoint, host.pairing));
    return host;
  }

  Attempt connect(NetNode& viewer, target::ConnectTarget t, pairing::ConnectMode mode = pairing::ConnectMode::Auto,
                  std::function<void(pairing::ConnectNode&)> tune = {}) {
    Attempt a;
    auto node = pairing::connect_node(viewer);
    if (tune) tune(node);
    pairing::ConnectRequest req;
    req.display_name = "Зритель";
    req.on_status = [&a](const std::string& s) { a.statuses.push_back(s); };
    req.on_code = [&a](const std::string& c) { a.codes.push_back(c); };
    req.target = std::move(t);
    req.mode = mode;
    a.grant = core::block_on(rt_.executor(), pairing::request_access(node, std::move(req)));
    EXPECT_EQ(viewer.pairing->pending_count(), 0u);
    return a;
  }

  // Both sides saw one check code; the grant holds the rights, once.
  void expect_paired(const Attempt& a, NetNode& host, NetNode& viewer, proto::DiscoveryMode mode) {
    ASSERT_TRUE(a.grant) << a.grant.error().full();
    const auto& g = *a.grant;
    auto asked = user_->asked();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(a.codes.size(), 1u);
    EXPECT_EQ(a.codes[0], asked[0].check_code);
    EXPECT_EQ(g.check_code, asked[0].check_code);
    EXPECT_EQ(asked[0].viewer_key, viewer.endpoint.key());
    EXPECT_EQ(asked[0].viewer_id, viewer.my_id()->value());
    EXPECT_EQ(asked[0].viewer_name, "Зритель");
    EXPECT_EQ(g.discovery, mode);
    EXPECT_EQ(g.host_key, host.endpoint.key());
    EXPECT_EQ(g.host_id, host.my_id()->value());
    EXPECT_EQ(g.granted_permissions, 1u | 2u | 8u);
    auto& gate = host.pairing->gate();
    EXPECT_EQ(gate::take(gate, viewer.endpoint.key(), g.session_token), g.granted_permissions);
    EXPECT_FALSE(gate::take(gate, viewer.endpoint.key(), g.session_token));
    EXPECT_EQ(viewer.pins->get(host.my_id()->value()), host.endpoint.key());
  }

  // A relay bound but not listening: every connection to it is refused.
  std::string relay_url() {
    if (!refusing_relay_.is_open()) {
      refusing_relay_.open(asio::ip::tcp::v4());
      refusing_relay_.bind({asio::ip::make_address("127.0.0.1"), 0});
    }
    return "http://127.0.0.1:" + std::to_string(refusing_relay_.local_endpoint().port());
  }
  // The session's address: the host's direct ones, no relay.
  static void expect_off_the_server(const proto::SessionGrant& g) {
    EXPECT_EQ(g.host_addr.relay_url(), "");
    EXPECT_GT(g.host_addr.direct_addrs_size(), 0);
  }

  test::TempDir dir_;
  test::ServerProcess server_;
  asio::io_context io_;
  asio::ip::tcp::socket refusing_relay_{io_};
  core::Runtime rt_{4};
  std::shared_ptr<User> user_ = std::make_shared<User>();
  std::deque<NetNode> nodes_;
  core::TaskGroup tasks_;  // the test's own loops and DHT seeds
  std::uint16_t lan_port_ = static_cast<std::uint16_t>(20000 + std::random_device{}() % 20000);
};

TEST_F(NodePairing, ByIdThroughTheServer) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host(false, false, true);
  auto& viewer = start(config("viewer"));
  auto a = connect(viewer, *host.my_id());
  expect_paired(a, host, viewer, proto::DISCOVERY_MODE_SERVER);
  EXPECT_EQ(a.statuses, std::vector<std::string>{"запрос через сервер…"});
  EXPECT_FALSE(user_->asked()[0].direct);
  // "Авто" keeps the host's relay: the session tries it first.
  EXPECT_EQ(a.grant->host_addr.relay_url(), relay_url());
}

TEST_F(NodePairing, ByIdOnTheLocalNetwork) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host(false, true, true);
  auto vc = config("viewer");
  lan_on(vc, false);
  auto& viewer = start(std::move(vc));
  ASSERT_TRUE(viewer.lan);
  // Local-network only: the server is never asked, nor its relay used.
  auto a = connect(viewer, *host.my_id(), pairing::ConnectMode::Lan);
  expect_paired(a, host, viewer, proto::DISCOVERY_MODE_LAN);
  EXPECT_EQ(a.statuses, std::vector<std::string>{"ищу в локальной сети…"});
  EXPECT_TRUE(user_->asked()[0].direct);
  expect_off_the_server(*a.grant);
}

TEST_F(NodePairing, ByAddressThroughTheKeyRecord) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host(true, false, true);
  ASSERT_TRUE(host.direct_ip_addr);
  auto& viewer = start(config("viewer"));
  auto typed = "127.0.0.1:" + std::to_string(host.direct_ip_addr->port());
  auto a = connect(viewer, target::Address{typed}, pairing::ConnectMode::DirectIp);
  expect_paired(a, host, viewer, proto::DISCOVERY_MODE_DIRECT_IP);
  EXPECT_TRUE(user_->asked()[0].direct);
  ASSERT_EQ(a.statuses.size(), 2u);
  EXPECT_EQ(a.statuses[0], "узнаю ключ компьютера по адресу " + typed + "…");
  // The session goes where pairing reached the host, first of all.
  expect_off_the_server(*a.grant);
  EXPECT_EQ(a.grant->host_addr.direct_addrs(0), "127.0.0.1:" + std::to_string(*host.endpoint.port_v4()));
}

TEST_F(NodePairing, FailuresThroughTheServerGiveTheirTexts) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host();
  auto& viewer = start(config("viewer"));
  auto& gone = start(config("gone"));
  auto gone_id = *gone.my_id();
  core::block_on(rt_.executor(), gone.endpoint.close_and_wait());
  ASSERT_TRUE(test::wait_until([&] {
    auto r = core::block_on(rt_.executor(), pairing::resolve_id(*viewer.pairing, gone_id.value()));
    return r && !r->online();
  }));
  // A valid ID the server never issued (the last digit is its check digit).
  auto unknown = *sign::device_id::check(123456780 + sign::device_id::damm_digit(12345678));

  struct Case {
    const char* name;
    sign::DeviceId target;
    std::function<void()> setup;
    std::string text;
    std::size_t codes;
  };
  std::vector<Case> cases{
      {"refused", *host.my_id(), [&] { user_->answer(RequestAnswer{}); }, "на хосте отклонили запрос", 1},
      {"silent", *host.my_id(), [&] { user_->answer(RequestAnswer{}, true); }, "на хосте не ответили", 1},
      // The host's window ran out: the same words as the viewer's own wait.
      {"unanswered", *host.my_id(),
       [&] {
         user_->answer(RequestAnswer{false, false, false, false, true});
       },
       "на хосте не ответили", 1},
      {"offline", gone_id, [] {}, "устройство не в сети — на нём должен быть открыт Zavlink", 0},
      {"unknown", unknown, [] {}, "такого ID нет", 0},
      {"own", *viewer.my_id(), [] {}, "это ID этого компьютера", 0},
  };
  for (const auto& c : cases) {
    c.setup();
    auto a =
        connect(viewer, c.target, pairing::ConnectMode::Auto, [](pairing::ConnectNode& n) { n.server.m4 = 300ms; });
    ASSERT_FALSE(a.grant) << c.name;
    EXPECT_EQ(a.grant.error().text(), c.text) << c.name;
    EXPECT_EQ(a.codes.size(), c.codes) << c.name;
  }
  EXPECT_TRUE(viewer.client->is_server_connected());
}

// A viewer that cancels while the host's user is being asked takes the
// question back: by ID with a withdraw through the server, by address by
// closing its pairing connection. The host's question ends long before its
// own 75 s.
TEST_F(NodePairing, ACancelledRequestEndsTheHostsQuestion) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host(true);
  ASSERT_TRUE(host.direct_ip_addr);
  auto& viewer = start(config("viewer"));
  user_->answer(RequestAnswer{}, true);
  struct Case {
    const char* name;
    target::ConnectTarget target;
    bool direct;
  };
  const Case cases[] = {
      {"by ID", *host.my_id(), false},
      {"by address", target::Address{"127.0.0.1:" + std::to_string(host.direct_ip_addr->port())}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    auto cancel = std::make_shared<core::Notify>();
    auto node = std::make_shared<pairing::ConnectNode>(pairing::connect_node(viewer));
    pairing::ConnectRequest req;
    req.display_name = "Зритель";
    req.target = c.target;
    auto done = core::spawn_future(rt_.executor(), cancellable(node, std::move(req), cancel));
    ASSERT_TRUE(test::wait_until([&] { return user_->asked().size() == static_cast<std::size_t>(n); }, 30s));
    EXPECT_EQ(user_->asked().back().direct, c.direct);
    EXPECT_EQ(user_->ended(), n - 1);
    cancel->notify_one();
    done.get();
    EXPECT_TRUE(test::wait_until([&] { return user_->ended() == n; }, 30s)) << "the host still asks";
    EXPECT_EQ(viewer.pairing->pending_count(), 0u);
  }
}

TEST_F(NodePairing, ChangedHostKeyIsRefused) {
  ASSERT_TRUE(server_.ready());
  auto& host = start_host();
  auto& viewer = start(config("viewer"));
  auto other = sign::crypto::generate_device_key()->public_key();
  ASSERT_EQ(viewer.pins->check_and_pin(host.my_id()->value(), other), PinCheck::New);
  auto a = connect(viewer, *host.my_id());
  ASSERT_FALSE(a.grant);
  EXPECT_EQ(a.grant.error().text(), "у " + sign::device_id::fmt(*host.my_id()) +
                                        " другой ключ, чем при прошлых подключениях — возможна подмена. "
                                        "Подключение отменено");
  EXPECT_EQ(viewer.pins->get(host.my_id()->value()), other);
}

// A private DHT on loopback: the host publishes its addresses there and the
// viewer, without the local network or a relay, finds the host by its code.
TEST_F(NodePairing, ByFallbackCodeAndAsAKnownComputerThroughTheDht) {
  ASSERT_TRUE(server_.ready());
  auto options = [](std::vector<std::string> bootstrap) {
    dht::DhtOptions o;
    o.listen = "127.0.0.1:0";
    o.private_network = true;
    o.bootstrap = std::move(bootstrap);
    o.retry = 300ms;
    return o;
  };
  std::vector<std::shared_ptr<dht::Dht>> seeds;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> boot;
    if (!seeds.empty()) boot.push_back("127.0.0.1:" + std::to_string(seeds[0]->udp_port()));
    auto key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    auto d = core::block_on(rt_.executor(), dht::Dht::start(rt_.executor(), tasks_, key, options(boot)));
    ASSERT_TRUE(d) << d.error().full();
    seeds.push_back(*d);
  }
  std::vector<std::string> boot{"127.0.0.1:" + std::to_string(seeds[0]->udp_port())};

  auto hc = config("host");
  hc.request_handler = user_;
  hc.dht = true;
  hc.dht_options = options(boot);
  auto& host = start(std::move(hc));
  tasks_.spawn(rt_.executor(), host_accept(host.endpoint, host.pairing));
  ASSERT_TRUE(host.dht);
  ASSERT_TRUE(test::wait_until([&] { return host.dht->published(); }, 30s));

  auto vc = config("viewer");
  vc.dht = true;
  vc.dht_options = options(boot);
  auto& viewer = start(std::move(vc));
  ASSERT_TRUE(viewer.dht);
  ASSERT_FALSE(viewer.lan);

  auto a = connect(viewer, host.endpoint.key());
  expect_paired(a, host, viewer, proto::DISCOVERY_MODE_FALLBACK);
  EXPECT_EQ(a.statuses, std::vector<std::string>{"ищу компьютер по коду (локальная сеть, DHT)…"});
  EXPECT_TRUE(user_->asked()[0].direct);

  // Paired once, the host is found by its ID without the server.
  auto b = connect(viewer, *host.my_id(), pairing::ConnectMode::Fallback);
  ASSERT_TRUE(b.grant) << b.grant.error().full();
  EXPECT_EQ(b.grant->discovery, proto::DISCOVERY_MODE_FALLBACK);
  EXPECT_EQ(b.statuses, std::vector<std::string>{"ищу знакомый компьютер без сервера (локальная сеть, DHT)…"});
  for (auto& s : seeds) s.reset();
}

}  // namespace
}  // namespace zavc::net::testing
