// A viewer that turns its call on and off in a loop, against the real
// program as the host. The windowed one asks in one window at most, keeps
// its memory and ends on SIGTERM in its usual time; the console one, which
// answers every call, keeps its memory too. The viewer is the test itself:
// a device the host trusts, pairing by address and writing the call
// messages as fast as the connection takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "settings/settings.hpp"
#include "zavc/viewer/connect.hpp"
#include "x_server.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/net/direct.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

constexpr int k_toggles = 5000;
const std::string k_call_title = "^Zavlink — звонок$";

// The resident memory of a process, MiB; 0 once it is gone.
double rss_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Reads what the host sends until the session ends; counts the calls that ran.
core::Task<void> read_host(p2p::RecvStream& recv, std::atomic<int>& running) {
  for (;;) {
    auto m = co_await wire::read_host_msg(recv);
    if (!m || !*m) co_return;
    if (auto* c = std::get_if<wire::hm::CallState>(&**m); c && c->status == wire::CallStatus::Running) ++running;
  }
}

// The program under test: this build's, or another build's named in
// ZAVC_FLOOD_PROGRAM, so that one run measures two builds side by side.
std::string program() {
  const char* other = std::getenv("ZAVC_FLOOD_PROGRAM");
  return other != nullptr ? std::string(other) : zavc::test::binary_path(ZAVLINK_BINARY).string();
}

// `rounds` calls on (with the names a call carries) and off, as one write.
std::vector<std::uint8_t> toggles(int rounds) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < rounds; ++i) {
    EXPECT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, true}, out));
    EXPECT_TRUE(wire::encode_viewer_msg(wire::vm::CallNames{{"Зритель"}}, out));
    EXPECT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, false}, out));
  }
  return out;
}

// The bytes the host's heap holds, MiB, from the meter preloaded into it:
// the least of a second's readings, so that a frame or a packet on its way
// through is not read as kept. Nothing when the meter does not answer.
std::optional<double> heap_mib(const fs::path& meter) {
  std::optional<double> least;
  for (int i = 0; i < 10; ++i) {
    std::ifstream in(meter);
    double bytes = 0;
    if (in >> bytes && bytes > 0) least = std::min(least.value_or(bytes / 1048576.0), bytes / 1048576.0);
    std::this_thread::sleep_for(100ms);
  }
  return least;
}

// The host under the sanitizers, its memory measured. The sanitizer build
// holds freed memory back for a while (its quarantine), which would read as
// growth: this host gives it back at once. The heap meter goes in before the
// sanitizer's runtime, which then must not insist on coming first. Under the flood's stream
// traffic the QUIC library now and then loses a sent packet's record (a
// few KiB, allocated and lost inside it, in about one run of four), which
// the leak check at exit would report as this program's; its leaks are
// left out, every other one still fails the run.
void measured_host(console::testing::ProcessEnv& env, const fs::path& dir) {
  const char* given = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(given ? given : "") +
                        ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:verify_asan_link_order=0";
  env["LD_PRELOAD"] = zavc::test::binary_path(ZAVC_HEAP_METER).string();
  env["ZAVC_HEAP_METER"] = (dir / "heap.txt").string();
  const fs::path leaks = dir / "lsan.txt";
  std::ofstream(leaks) << "leak:libngtcp2.so\n";
  env["LSAN_OPTIONS"] = "suppressions=" + leaks.string();
}

class CallFloodEndToEnd : public ProcessEndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(host_data());
    auto host_key = net::identity::load_or_create(host_data() / "device.key");
    ASSERT_TRUE(host_key);
    host_key_ = host_key->public_key();
    zavc::account::trust::TrustedDevice trusted;
    trusted.name = "Зритель";
    trusted.key = viewer_key_.public_key();
    trusted.input = true;
    trusted.clipboard = true;
    ASSERT_TRUE(zavc::account::trust::save_trusted_devices(host_data() / "trusted.txt", {trusted}, *host_key));
  }
  void TearDown() override {
    if (session_)
      core::block_on(rt_.executor(), [](p2p::Connection c) -> core::Task<void> {
        c.close(0, "");
        co_await c.closed();
      }(session_->conn));
    if (reader_.valid()) reader_.wait_for(10s);
    if (endpoint_) core::block_on(rt_.executor(), endpoint_.close_and_wait());
    rt_.shutdown();
    EndToEnd::TearDown();
  }

  fs::path host_data() const { return dir_.path() / "host/.local/share/Zavlink"; }
  std::string host_log() const { return read_text(host_data() / "zavlink.log"); }

  // The host is up once it has its ID and says the port it listens on by
  // address (in its log, or on the console's screen); the key service there
  // names the port of its sessions.
  void wait_host(PtyProcess& host) {
    ASSERT_TRUE(host.started());
    static const std::regex k_windowed(R"(приём по IP включён port=(\d+))");
    static const std::regex k_console(R"(Приём по IP: порт (\d+)\.)");
    std::uint16_t port = 0;
    ASSERT_TRUE(zavc::test::wait_until(
        [&] {
          std::smatch m;
          const std::string log = host_log();
          const std::string output = host.output();
          if (log.find("связь с сервером есть") != std::string::npos && std::regex_search(log, m, k_windowed)) {
            port = static_cast<std::uint16_t>(std::stoi(m[1].str()));
          } else if (output.find("Ваш ID:") != std::string::npos && std::regex_search(output, m, k_console)) {
            port = static_cast<std::uint16_t>(std::stoi(m[1].str()));
          }
          return port != 0;
        },
        90s))
        << host.output() << host_log();
    auto record = core::block_on(
        rt_.executor(),
        net::direct::fetch_key_record({asio::ip::make_address("127.0.0.1"), port}, core::system_clock()));
    ASSERT_TRUE(record) << record.error().full() << host_log();
    ASSERT_EQ(record->key, host_key_);
    host_session_port_ = record->port;
  }

  // Pairs with the host by address and opens a session whose messages are read.
  void connect() {
    p2p::EndpointConfig c;
    std::copy(viewer_key_.seed().begin(), viewer_key_.seed().end(), c.secret.seed.begin());
    c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.bind_v6.reset();
    c.watch_addresses = false;
    auto ep = p2p::Endpoint::bind(rt_.executor(), c);
    ASSERT_TRUE(ep) << ep.error().full();
    endpoint_ = *ep;
    net::pairing::ClientConfig cc;
    std::array<std::uint8_t, 32> server_key{};
    ASSERT_TRUE(hex::decode_to(server_->value("ZAVC_SERVER_KEY"), server_key));
    cc.server_key = *sign::crypto::parse_public_key(server_key);
    cc.app_version.set_major(1);
    auto client = std::make_shared<net::pairing::PairingClient>(sign::DeviceKey::from_seed(viewer_key_.seed()), cc);
    net::pairing::DirectRequest req;
    req.host = p2p::EndpointAddr{
        host_key_, std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), host_session_port_)}};
    req.display_name = "Зритель";
    auto session = core::block_on(rt_.executor(),
                                  [](p2p::Endpoint ep, std::shared_ptr<net::pairing::PairingClient> client,
                                     net::pairing::DirectRequest req) -> core::Task<Result<viewer::ViewerSession>> {
                                    ZAVC_CO_ASSIGN(auto grant, net::pairing::pair_direct(ep, *client, std::move(req)));
                                    co_return co_await viewer::connect(ep, std::move(grant));
                                  }(endpoint_, client, std::move(req)));
    ASSERT_TRUE(session) << session.error().full() << host_log();
    session_ = std::move(*session);
    reader_ = core::spawn_future(rt_.executor(), read_host(session_->recv, running_));
  }

  bool send(const std::vector<std::uint8_t>& bytes) {
    return core::block_on(rt_.executor(), session_->send.write_all(bytes)).has_value();
  }

  core::Runtime rt_{2};
  sign::DeviceKey viewer_key_ = *sign::crypto::generate_device_key();
  sign::Key32 host_key_{};
  std::uint16_t host_session_port_ = 0;
  p2p::Endpoint endpoint_;
  std::optional<viewer::ViewerSession> session_;
  std::future<void> reader_;
  std::atomic<int> running_{0};
};

// The windowed host: 5,000 calls on and off leave one call window at a
// time, the memory where one window left it, and SIGTERM ends the program
// as soon as it would without them.
TEST_F(CallFloodEndToEnd, TheWindowedHostAsksOnceAndEndsOnSigterm) {
  zavc::test::Xvfb x(1280, 800);
  ASSERT_FALSE(x.name().empty());
  zavc::settings::Settings settings;
  settings.ip = true;
  ASSERT_TRUE(zavc::settings::save_settings(settings, host_data()));
  auto env = program_env(dir_.path() / "host", "host", x.name());
  measured_host(env, dir_.path());
  PtyProcess host({program(), "--no-lan"}, env);
  wait_host(host);
  connect();
  ASSERT_TRUE(session_);

  // One call asked about and ended: its window opens and goes.
  auto windows = [&] { return zavc::test::find_windows(x.name(), k_call_title, host.pid()).size(); };
  std::vector<std::uint8_t> on;
  ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, true}, on));
  ASSERT_TRUE(send(on));
  ASSERT_TRUE(zavc::test::wait_until([&] { return windows() == 1; }, 60s)) << host_log();
  std::vector<std::uint8_t> off;
  ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, false}, off));
  ASSERT_TRUE(send(off));
  ASSERT_TRUE(zavc::test::wait_until([&] { return windows() == 0; }, 30s)) << host_log();
  std::this_thread::sleep_for(2s);
  const double before = rss_mib(host.pid());

  // The flood, with the windows counted while it comes and settles.
  std::atomic<bool> counting{true};
  std::size_t most = 0;
  std::thread counter([&] {
    while (counting.load()) {
      most = std::max(most, windows());
      std::this_thread::sleep_for(50ms);
    }
  });
  for (int sent = 0; sent < k_toggles; sent += 100) ASSERT_TRUE(send(toggles(100))) << sent;
  std::this_thread::sleep_for(5s);
  counting.store(false);
  counter.join();
  const double after = rss_mib(host.pid());

  const auto stop = std::chrono::steady_clock::now();
  host.signal(SIGTERM);
  const int code = host.wait_exit(120s);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
  std::cout << "call windows at once: " << most << "; memory " << before << " → " << after << " MiB; ended " << took
            << " s after SIGTERM\n";
  EXPECT_LE(most, 1u);
  EXPECT_LT(after - before, 48.0) << "MiB";
  EXPECT_EQ(code, 0) << host.output() << host_log();
  EXPECT_LT(took, 15.0) << "s";
}

// The console host answering every call, on the test tones: after the
// flood and a warm-up of fifteen calls, thirty more calls answered and ended
// once a second keep nothing: a call that kept something would make both
// halves of the thirty grow, where a one-time allocation (a buffer or a pool
// made once, later on a busy machine) makes one. Resident memory is shown,
// not judged: it also holds what the allocator keeps free for later, which
// on a busy machine varies by several MiB from run to run.
TEST_F(CallFloodEndToEnd, TheConsoleHostAnsweringEveryCallKeepsItsMemory) {
  auto env = console::testing::zavlink_env(dir_.path() / "host", "host", "info");
  for (auto& [k, v] : server_->client_vars()) env[k] = v;
  env["ZAVC_AUTO_ALLOW"] = "1";
  env["ZAVC_AUTO_CALL"] = "1";
  env["ZAVC_TEST_TONES"] = "1";
  measured_host(env, dir_.path());
  PtyProcess host({program(), "--console", "--ip", "--no-lan"}, env);
  wait_host(host);
  connect();
  ASSERT_TRUE(session_);
  for (int sent = 0; sent < k_toggles; sent += 100) ASSERT_TRUE(send(toggles(100))) << sent;
  // Calls past a few a second were dropped; after a pause they are asked again.
  std::this_thread::sleep_for(2s);

  std::vector<std::uint8_t> on, off;
  ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, true}, on));
  ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::CallNames{{"Зритель"}}, on));
  ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::AudioState{false, false}, off));
  constexpr int k_warm_up = 15, k_half = 15;
  std::vector<double> heap, resident;  // after the warm-up and after each half
  for (int i = 0; i < k_warm_up + 2 * k_half; ++i) {
    const int had = running_.load();
    ASSERT_TRUE(send(on));
    ASSERT_TRUE(zavc::test::wait_until([&] { return running_.load() > had; }, 20s)) << i << host.output();
    ASSERT_TRUE(send(off));
    std::this_thread::sleep_for(1s);
    if ((i + 1 - k_warm_up) % k_half == 0) {
      const auto held = heap_mib(dir_.path() / "heap.txt");
      ASSERT_TRUE(held) << "the heap meter did not answer";
      heap.push_back(*held);
      resident.push_back(rss_mib(host.pid()));
    }
  }
  ASSERT_EQ(heap.size(), 3u);
  for (std::size_t n = 0; n < heap.size(); ++n) {
    std::cout << "after " << k_warm_up + n * k_half << " answered calls: heap " << heap[n] << " MiB, resident "
              << resident[n] << " MiB\n";
  }
  EXPECT_LT(std::min(heap[1] - heap[0], heap[2] - heap[1]), 0.5) << "MiB kept by " << k_half << " calls";
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(30s), 0) << host.output();
}

}  // namespace
}  // namespace zavc::gui::e2e
