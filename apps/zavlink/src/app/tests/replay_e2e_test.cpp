// A relayed session under a third party that has read the host's pings on
// their way to the viewer: it sends them again to the viewer from an address
// of its own and then forwards whatever comes there, both ways. The session
// must stay on the relay, say so, and lose nothing of its streams.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/relay_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/route.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::gui::replay_e2e {
namespace {

namespace fs = std::filesystem;
using asio::ip::udp;
using namespace std::chrono_literals;
using window_test::pump_until;

constexpr std::string_view k_relay_text = "Через relay-сервер Zavlink";
// A move of the session to the third party's address (the node's own
// link to the server may move too, to the server's).
const std::regex k_moved(R"(путь: relay → напрямую conn=\d+ to=127\.0\.0\.66:)");

// The third party. Its tap gets a copy of every direct packet that reaches
// the viewer (the viewer's ZAVC_TEST_TAP_DIRECT); once it is aimed at the
// viewer, each one the host sent to the viewer's IPv4 socket is sent there
// again from the third party's own address, 127.0.0.66, once, and whatever
// then reaches that address is forwarded: from the host to the viewer, from
// anyone else to the host.
class ThirdParty {
 public:
  ThirdParty() {
    asio::error_code ec;
    tap_.open(udp::v4(), ec);
    if (!ec) tap_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
    if (!ec) own_.open(udp::v4(), ec);
    if (!ec) own_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.66"), 0), ec);
    if (ec) return;
    tap_at_ = tap_.local_endpoint();
    own_at_ = own_.local_endpoint();
    read_tap();
    read_own();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ThirdParty() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  ThirdParty(const ThirdParty&) = delete;
  ThirdParty& operator=(const ThirdParty&) = delete;

  bool ok() const { return thread_.joinable(); }
  udp::endpoint tap() const { return tap_at_; }
  // The viewer's address, and senders whose packets are not the host's.
  void aim(udp::endpoint viewer, std::vector<udp::endpoint> skip) {
    asio::post(io_, [this, viewer, skip = std::move(skip)] {
      viewer_ = viewer;
      skip_ = skip;
    });
  }
  // Pings sent again, packets forwarded to the viewer and to the host.
  int replayed() const { return replayed_.load(); }
  int to_viewer() const { return to_viewer_.load(); }
  int to_host() const { return to_host_.load(); }

 private:
  void read_tap() {
    tap_.async_receive(asio::buffer(tap_buf_), [this](asio::error_code ec, std::size_t n) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec && n > net::client::k_tap_head) on_copy(std::span<const std::uint8_t>(tap_buf_.data(), n));
      read_tap();
    });
  }
  void on_copy(std::span<const std::uint8_t> copy) {
    if (!viewer_) return;
    asio::ip::address_v6::bytes_type ip;
    std::copy_n(copy.begin(), ip.size(), ip.begin());
    const auto v6 = asio::ip::address_v6(ip);
    const udp::endpoint from(v6.is_v4_mapped() ? asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, v6))
                                               : asio::ip::address(v6),
                             static_cast<std::uint16_t>(copy[16] << 8 | copy[17]));
    if (from == own_at_ || std::find(skip_.begin(), skip_.end(), from) != skip_.end()) return;
    // Only what reached the viewer's IPv4 socket, where the replay goes: the
    // socket hands each packet to its connection before it reads the next,
    // so the replay always comes after the ping it copies.
    if (!from.address().is_v4()) return;
    // The host as the forwarder reaches it: its IPv4 socket.
    if (!host_) host_ = udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), from.port());
    asio::error_code ec;
    const auto ping = copy.subspan(net::client::k_tap_head);
    own_.send_to(asio::buffer(ping.data(), ping.size()), *viewer_, 0, ec);
    if (!ec) ++replayed_;
  }
  void read_own() {
    own_.async_receive_from(asio::buffer(own_buf_), own_from_, [this](asio::error_code ec, std::size_t n) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec && host_ && viewer_) {
        // Which address a reply leaves from is the kernel's choice: the
        // viewer is told by its port.
        const bool from_host = own_from_.port() != viewer_->port();
        asio::error_code sent;
        own_.send_to(asio::buffer(own_buf_.data(), n), from_host ? *viewer_ : *host_, 0, sent);
        if (!sent) ++(from_host ? to_viewer_ : to_host_);
      }
      read_own();
    });
  }

  asio::io_context io_;
  udp::socket tap_{io_}, own_{io_};
  udp::endpoint tap_at_, own_at_;
  std::array<std::uint8_t, 65536> tap_buf_{}, own_buf_{};
  udp::endpoint own_from_;
  // The io thread's only.
  std::optional<udp::endpoint> viewer_, host_;
  std::vector<udp::endpoint> skip_;
  std::atomic<int> replayed_{0}, to_viewer_{0}, to_host_{0};
  std::thread thread_;
};

// Bytes that no two runs share, so a file that arrives whole is no accident.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 gen(std::random_device{}());
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

using ReplayEndToEnd = e2e::RelayEndToEnd;

// UDP from the viewer never reaches the host (its ports are dropped there,
// as by a NAT that never opens), while the host's pings reach the viewer:
// the session runs through the relay. The third party replays each ping it
// sees and forwards what comes: for a minute the session stays on the relay
// and the window says so, the pictures keep coming and the host's file
// arrives whole.
TEST_F(ReplayEndToEnd, AReplayedPingNeverTakesARelayedSession) {
  const auto server_addr = net::route::parse_socket_addr(server_->value("ZAVC_SERVER_ADDR"));
  ASSERT_TRUE(server_addr) << server_->value("ZAVC_SERVER_ADDR");
  ThirdParty third;
  ASSERT_TRUE(third.ok());

  e2e::LogCapture viewer_log("warn,zavlink_poc::viewer=info,zavc_p2p=info");
  ASSERT_EQ(start_viewer({{"ZAVC_TEST_TAP_DIRECT", "127.0.0.1:" + std::to_string(third.tap().port())}}), "");
  const auto node = app_->context().node->get();
  ASSERT_TRUE(node);
  std::string viewer_ports;
  std::optional<udp::endpoint> viewer_v4;
  for (const auto& s : node->endpoint.bound_sockets()) {
    viewer_ports += (viewer_ports.empty() ? "" : ",") + std::to_string(s.port());
    if (s.address().is_v4()) viewer_v4 = udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.port());
  }
  ASSERT_TRUE(viewer_v4);
  third.aim(*viewer_v4, {*server_addr});

  const fs::path sent = dir_.path() / "from_host.bin";
  const std::string bytes = random_bytes(16u << 20);
  std::ofstream(sent, std::ios::binary) << bytes;
  const fs::path host_log = dir_.path() / "host.log";
  host_ = console("host",
                  {{"ZAVC_TEST_DROP_DIRECT_FROM", viewer_ports},
                   {"ZAVC_TEST_HOST_SEND", sent.string()},
                   {"ZAVC_LOG", "warn,zavc_p2p=info"}},
                  {"--no-lan"}, host_log.string());
  const std::string host_id = id_of(*host_);
  ASSERT_FALSE(host_id.empty()) << host_->output();

  ASSERT_TRUE(viewer_connects(host_id));
  ui::MainWindow& w = app_->window();
  ASSERT_TRUE(pump_until([] { return e2e::session_facade() != nullptr; }, 30s));
  // The host's pings reach the viewer, and the third party has sent one again.
  ASSERT_TRUE(pump_until([&] { return third.replayed() > 0; }, 30s)) << read_text(host_log);

  // A minute under the third party: every look at the window finds the
  // relay, and every second brings pictures (the host sends one at least
  // each second; a second without any is a gap).
  int looks = 0, elsewhere = 0, gaps = 0;
  std::string said;
  const auto start = std::chrono::steady_clock::now();
  for (int second = 0; second < 60; ++second) {
    for (int tick = 0; tick < 4; ++tick) {
      pump_until([] { return false; }, 250ms);
      ASSERT_NE(e2e::session_facade(), nullptr)
          << "the session ended, second " << second << ": " << w.connect_error_text().toStdString();
      ++looks;
      if (e2e::session_route_text() != k_relay_text) {
        if (elsewhere++ == 0) {
          said = e2e::session_route_text() + " after " +
                 std::to_string(
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                         .count()) +
                 " ms";
        }
      }
    }
    if (e2e::session_facade()->property("fps_text").toString() == QStringLiteral("0")) ++gaps;
  }
  EXPECT_EQ(elsewhere, 0) << elsewhere << " of " << looks << " looks; first: " << said;
  EXPECT_LE(gaps, 3);
  std::cout << "third party: " << third.replayed() << " pings sent again, " << third.to_host()
            << " packets forwarded to the host, " << third.to_viewer() << " to the viewer; " << gaps
            << " seconds without pictures\n";

  // The host's file, whole, in the viewer's downloads.
  const fs::path received = home("viewer") / "Downloads" / "Zavlink" / "from_host.bin";
  const auto size_of = [](const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
  };
  EXPECT_TRUE(pump_until([&] { return size_of(received) == bytes.size(); }, 60s)) << read_text(host_log);
  EXPECT_TRUE(read_text(received) == bytes) << "the received file differs";

  stop_host();
  const std::string& logged = viewer_log.stop();
  EXPECT_FALSE(std::regex_search(logged, k_moved)) << logged;
  EXPECT_FALSE(std::regex_search(read_text(host_log), k_moved)) << read_text(host_log);
}

}  // namespace
}  // namespace zavc::gui::replay_e2e
