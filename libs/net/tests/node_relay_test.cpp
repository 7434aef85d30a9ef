// A started node's relay: its host name through the fallback resolver when
// the system finds nothing, and the start-up's wait for it.
#include <gtest/gtest.h>

#include <atomic>

#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "zavc/p2p/resolver.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

using namespace std::chrono_literals;

// A fallback resolver that knows "localhost" and counts its questions.
class LoopbackDns final : public p2p::DnsResolver {
 public:
  std::atomic<int> asked{0};
  std::atomic<int> resets{0};
  core::Task<Result<std::vector<asio::ip::address_v4>>> lookup_ipv4(std::string host) override {
    ++asked;
    if (host != "localhost") co_return fail("имя не найдено: " + host);
    co_return std::vector{asio::ip::make_address_v4("127.0.0.1")};
  }
  core::Task<Result<std::vector<asio::ip::address_v6>>> lookup_ipv6(std::string host) override {
    ++asked;
    co_return fail("имя не найдено: " + host);
  }
  core::Task<Result<std::vector<p2p::TxtRecord>>> lookup_txt(std::string host) override {
    co_return fail("имя не найдено: " + host);
  }
  void clear_cache() override {}
  void reset() override { ++resets; }
  std::string describe() const override { return "LoopbackDns"; }
};

TEST(NodeRelay, ItsNameGoesToTheFallbackWhenTheSystemFindsNothing) {
  core::Runtime rt(2);
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  auto cert = p2p::make_certificate(seed, {"localhost"});
  ASSERT_TRUE(cert) << cert.error().full();
  p2p::RelayListenerConfig lc;
  lc.tls = *cert;
  auto listener = p2p::RelayListener::start(rt.executor(), lc, p2p::RelayServer::make());
  ASSERT_TRUE(listener) << listener.error().full();
  const auto port = (*listener)->local_endpoint().port();

  auto dns = std::make_shared<LoopbackDns>();
  NodeConfig c;
  c.server.host = "localhost";
  c.server.base_url = "https://localhost:" + std::to_string(port);
  c.server.ca_pem = cert->cert_pem;
  c.server.addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 9);  // nobody answers there
  c.server.key = sign::crypto::generate_device_key()->public_key();
  c.resolver = std::make_shared<const p2p::SystemFirst>(
      dns, nullptr, [](const std::string&) { return std::vector<asio::ip::udp::endpoint>{}; });
  c.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  c.bind_addr = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.watch_addresses = false;
  c.relay_wait = 20s;  // the start-up waits for the relay: it returns once it is up
  c.first_attempt_wait = 0s;
  auto node = core::block_on(rt.executor(), client::start(std::move(c)));
  ASSERT_TRUE(node) << node.error().full();
  EXPECT_TRUE(core::block_on(rt.executor(), node->endpoint.wait_relay_online(1s)));
  EXPECT_GE(dns->asked.load(), 1);
  core::block_on(rt.executor(), client::close(*node));
  (*listener)->stop();
  rt.shutdown();
}

// Another network may have other DNS servers: the fallback starts afresh
// when the local addresses change, not when they are told again unchanged.
TEST(NodeRelay, AnotherNetworkResetsTheFallbackResolver) {
  core::Runtime rt(1);
  auto dns = std::make_shared<LoopbackDns>();
  const p2p::UdpAddr home(asio::ip::make_address("192.0.2.1"), 1), away(asio::ip::make_address("198.51.100.7"), 1);
  auto addresses = core::make_watch(std::vector<p2p::UdpAddr>{home});
  auto rx = addresses->subscribe();
  auto seen = rx.get_and_update();
  auto done = core::spawn_future(
      rt.executor(),
      client::reset_resolver_on_change(std::make_shared<const p2p::SystemFirst>(dns), std::move(rx), seen));
  addresses->send({home});
  addresses->send({away});
  ASSERT_TRUE(test::wait_until([&] { return dns->resets.load() == 1; }));
  addresses->close();
  done.get();
  EXPECT_EQ(dns->resets.load(), 1);
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::net
