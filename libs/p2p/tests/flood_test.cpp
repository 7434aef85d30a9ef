// Floods of handshakes that never finish must not lock real peers out.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "loopback_support.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::p2p::testing {
namespace {

// Forwards datagrams to `target` from sockets bound on 127.0.0.2 and up and
// drops every answer: each socket is a sender that never completes a
// handshake (a spoofed source, as far as the server can tell).
class OneWayRelay {
 public:
  OneWayRelay(int sources, std::uint16_t target_port) {
    target_.sin_family = AF_INET;
    target_.sin_port = htons(target_port);
    target_.sin_addr.s_addr = htonl(0x7f000001);
    for (int i = 0; i < sources; ++i) {
      // An inbound socket the flooding client sends to, an outbound one on
      // its own address that the server sees.
      int in = ::socket(AF_INET, SOCK_DGRAM, 0), out = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0x7f000001);
      EXPECT_EQ(::bind(in, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      ::getsockname(in, reinterpret_cast<sockaddr*>(&a), &len);
      ports_.push_back(ntohs(a.sin_port));
      sockaddr_in o{};
      o.sin_family = AF_INET;
      o.sin_addr.s_addr = htonl(0x7f000002 + i);
      EXPECT_EQ(::bind(out, reinterpret_cast<sockaddr*>(&o), sizeof o), 0);
      fds_.push_back({in, out});
    }
    thread_ = std::thread([this] { run(); });
  }
  ~OneWayRelay() {
    stop_ = true;
    thread_.join();
    for (auto [in, out] : fds_) {
      ::close(in);
      ::close(out);
    }
  }
  UdpAddr entry(int i) const { return UdpAddr(asio::ip::make_address("127.0.0.1"), ports_[i]); }
  int sources() const { return static_cast<int>(fds_.size()); }

 private:
  void run() {
    std::vector<pollfd> p;
    for (auto [in, out] : fds_) p.push_back({in, POLLIN, 0});
    std::vector<std::uint8_t> buf(65536);
    while (!stop_) {
      if (::poll(p.data(), p.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        auto n = ::recv(fds_[i].first, buf.data(), buf.size(), 0);
        if (n > 0) {
          ::sendto(fds_[i].second, buf.data(), static_cast<std::size_t>(n), 0,
                   reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
        }
      }
    }
  }
  sockaddr_in target_{};
  std::vector<std::uint16_t> ports_;
  std::vector<std::pair<int, int>> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class HandshakeFlood : public Loopback {
 protected:
  // Accepts everything the way a host does: each handshake on its own task.
  static Task<void> serve(core::Executor ex, Endpoint server, std::shared_ptr<std::atomic<int>> established,
                          std::shared_ptr<std::atomic<int>> offered) {
    for (;;) {
      auto in = co_await server.accept();
      if (!in) co_return;
      ++*offered;
      core::spawn(ex, [](Incoming in, std::shared_ptr<std::atomic<int>> n) -> Task<void> {
        auto c = co_await in.handshake();
        if (c) {
          ++*n;
          (void)co_await c->closed();
        }
      }(std::move(*in), established));
    }
  }

  // Every 0.5 s, `per_round` fresh Initials spread over the relay's sources,
  // for `rounds` rounds; a real client connects once the table is full.
  void flood_then_connect(int sources, int per_round, int rounds) {
    auto server = make({k_session});
    auto established = std::make_shared<std::atomic<int>>(0);
    auto offered = std::make_shared<std::atomic<int>>(0);
    core::spawn(rt_.executor(), serve(rt_.executor(), server, established, offered));
    OneWayRelay relay(sources, *server.port_v4());
    auto attacker = make({});
    int sent = 0;
    auto send_round = [&] {
      for (int i = 0; i < per_round; ++i, ++sent) {
        EndpointAddr to{server.key(), std::nullopt, {relay.entry(sent % relay.sources())}};
        core::spawn(rt_.executor(), [](Endpoint a, EndpointAddr to) -> Task<void> {
          (void)co_await a.connect(to, k_session, 10s);
        }(attacker, to));
      }
    };
    for (int r = 0; r < rounds; ++r) {
      send_round();
      std::this_thread::sleep_for(500ms);
    }
    // The flood reached the server: handshakes were started for it (a busy
    // machine may still be sending the last rounds).
    const int wanted = std::min(8 * sources, 32);
    EXPECT_TRUE(test::wait_until([&] { return offered->load() >= wanted; })) << offered->load() << " of " << wanted;
    auto client = make({});
    auto t0 = std::chrono::steady_clock::now();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread more([&] {
      while (!*done) {
        send_round();
        std::this_thread::sleep_for(500ms);
      }
    });
    auto c = run(client.connect(addr_of(server), k_session, 5s));
    *done = true;
    more.join();
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(c.has_value()) << c.error().full() << " after " << sent << " flooding Initials";
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(test::wait_until([&] { return established->load() == 1; })) << established->load();
    c->close(0, {});
  }
};

TEST_F(HandshakeFlood, OneSourceCannotFillTheTable) { flood_then_connect(1, 32, 3); }

// Spread over many sources the table fills: Retry keeps spoofed senders out
// and the real client, which answers it, takes a slot.
TEST_F(HandshakeFlood, ManySourcesMeetRetry) { flood_then_connect(16, 32, 3); }

}  // namespace
}  // namespace zavc::p2p::testing
