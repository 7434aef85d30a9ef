// The key record over real TCP on loopback: the listener's answer and the
// viewer's reading of it, with the address forms and the failure texts.
#include <gtest/gtest.h>

#include <asio.hpp>

#include "zavc/core/runtime.hpp"
#include "zavc/net/keyrec.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::direct {
namespace {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const tcp::endpoint k_any_local(asio::ip::make_address("127.0.0.1"), 0);

class KeyRecord : public ::testing::Test {
 protected:
  ~KeyRecord() override {
    listeners_.cancel();
    EXPECT_TRUE(listeners_.wait_blocking(5s));
    rt_.shutdown();
  }
  tcp::endpoint listen(const std::array<std::uint8_t, 32>& key, std::uint16_t quic_port) {
    auto l = core::block_on(rt_.executor(), start(listeners_, asio::ip::make_address("127.0.0.1"), 0, key, quic_port,
                                                  core::system_clock()));
    EXPECT_TRUE(l) << l.error().full();
    return *l;
  }
  Result<HostKey> fetch(std::string text) { return core::block_on(rt_.executor(), fetch_host_key(std::move(text))); }

  core::Runtime rt_{2};
  core::TaskGroup listeners_;
};

std::vector<std::uint8_t> read_all(tcp::endpoint at) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(at);
  std::vector<std::uint8_t> out;
  asio::error_code ec;
  std::array<std::uint8_t, 64> buf;
  for (;;) {
    auto n = s.read_some(asio::buffer(buf), ec);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (ec) break;
  }
  return out;
}

TEST_F(KeyRecord, ClientsGetExactly38BytesThenTheEnd) {
  auto key = sign::crypto::generate_device_key()->public_key();
  auto l = listen(key, 51000);
  // A client that never reads does not hold the others up.
  asio::io_context io;
  tcp::socket idle(io);
  idle.connect(l);
  for (int i = 0; i < 20; ++i) {
    auto got = read_all(l);
    ASSERT_EQ(got.size(), 38u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "ZLK1");
    EXPECT_TRUE(std::equal(key.begin(), key.end(), got.begin() + 4));
    EXPECT_EQ(got[36], 0xC7);
    EXPECT_EQ(got[37], 0x38);
  }
}

TEST_F(KeyRecord, FetchReadsKeyAndQuicPortFromEveryAddressForm) {
  auto key = sign::crypto::generate_device_key()->public_key();
  auto l = listen(key, 7827);
  auto port = std::to_string(l.port());
  for (std::string text : {"127.0.0.1:" + port, "  127.0.0.1:+" + port + "\t"}) {
    SCOPED_TRACE(text);
    auto r = fetch(text);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->key, key);
    EXPECT_EQ(r->quic, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 7827));
  }
}

// A raw server that sends fixed bytes to one client and closes.
struct RawServer {
  explicit RawServer(std::vector<std::uint8_t> bytes) : acc(io, k_any_local) {
    port = acc.local_endpoint().port();
    thread = std::thread([this, bytes] {
      asio::error_code ec;
      auto s = acc.accept(ec);
      if (ec) return;
      asio::write(s, asio::buffer(bytes), ec);
      s.shutdown(tcp::socket::shutdown_send, ec);
    });
  }
  ~RawServer() { thread.join(); }
  asio::io_context io;
  tcp::acceptor acc;
  std::uint16_t port = 0;
  std::thread thread;
};

TEST_F(KeyRecord, FetchFailures) {
  // A port nobody listens on.
  std::uint16_t closed_port;
  {
    asio::io_context io;
    tcp::acceptor a(io, k_any_local);
    closed_port = a.local_endpoint().port();
  }
  auto closed = "127.0.0.1:" + std::to_string(closed_port);
  auto refused = fetch(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            closed + ": соединение отклонено — на том компьютере не включён приём по IP или порт закрыт");

  for (auto [bytes, want_suffix] : {std::pair{std::vector<std::uint8_t>(38, 'X'), std::string(" — это не Zavlink")},
                                    std::pair{std::vector<std::uint8_t>{'Z', 'L', 'K', '1', 1, 2},
                                              std::string(" закрыл соединение, не прислав ключ")}}) {
    RawServer server(bytes);
    auto where = "127.0.0.1:" + std::to_string(server.port);
    auto r = fetch(where);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), where + want_suffix);
  }

  EXPECT_EQ(fetch("  ").error().text(), "пустой адрес");
  EXPECT_EQ(fetch("example.com:70000").error().text(), "неверный порт «70000»");
  auto unknown = fetch("no-such-host.invalid");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text().starts_with("адрес «no-such-host.invalid» не найден"));
}

TEST(SplitHostPort, Forms) {
  struct Case {
    std::string in;
    std::string host;
    int port;  // -1: error
    std::string error = {};
  };
  for (const auto& c : std::vector<Case>{
           {"192.168.1.20", "192.168.1.20", 7844},
           {"192.168.1.20:7000", "192.168.1.20", 7000},
           {"host:+7000", "host", 7000},
           {"host", "host", 7844},
           {"host:", "", -1, "неверный порт «»"},
           {"host:70000", "", -1, "неверный порт «70000»"},
           {"host:+", "", -1, "неверный порт «+»"},
           {"host:7a", "", -1, "неверный порт «7a»"},
           {"fe80::1", "fe80::1", 7844},
           {"[fe80::1]", "fe80::1", 7844},
           {"[fe80::1]:7000", "fe80::1", 7000},
           {"a:b:c", "a:b:c", 7844},
       }) {
    SCOPED_TRACE(c.in);
    auto r = split_host_port(c.in);
    if (c.port < 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_EQ(r->first, c.host);
      EXPECT_EQ(r->second, c.port);
    }
  }
}

}  // namespace
}  // namespace zavc::net::direct
