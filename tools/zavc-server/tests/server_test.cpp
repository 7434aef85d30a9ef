// The server program: its services in-process (protocol table, relay and
// account API behind the HTTPS front, fault rules, key file) and the binary
// itself (start-up banner, clean stop on a signal, state across a restart).
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>

#include "cli.hpp"
#include "server.hpp"
#include "zavc/account/client.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server {
namespace {

using namespace std::chrono_literals;
using zavc::test::TempDir;
using zavc::test::wait_until;

const std::string k_echo = "zavc/test-echo/1";

// Tells the peer the key the server saw.
AlpnTable echo_table() {
  AlpnTable t;
  t[k_echo] = [](const ServiceContext&) -> Result<AlpnHandler> {
    return AlpnHandler([](p2p::Connection conn) -> core::Task<void> {
      auto s = co_await conn.open_uni();
      if (!s) co_return;
      auto key = conn.remote_key();
      (void)co_await s->write_all(key);
      (void)s->finish();
      co_await conn.closed();
    });
  };
  return t;
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : rt_(2) {
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  ~ServerTest() override {
    server_.reset();
    rt_.shutdown();
  }
  void start(ServerOptions o = {}) {
    if (o.key_file.empty()) o.key_file = dir_.path() / "server.key";
    auto s = Server::start(rt_.executor(), std::move(o), echo_table());
    ASSERT_TRUE(s.has_value()) << s.error().full();
    server_ = std::move(*s);
  }
  p2p::Endpoint node(bool direct = false) {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.bind_v6.reset();
    c.watch_addresses = false;
    c.relay_url = server_->https_url();
    c.relay.extra_ca_pem = server_->ca_pem();
    c.switches = std::make_shared<p2p::PathSwitches>();
    c.switches->block_direct = !direct;
    c.alpns = {k_echo};
    auto ep = p2p::Endpoint::bind(rt_.executor(), c);
    EXPECT_TRUE(ep.has_value()) << ep.error().full();
    return *ep;
  }
  template <class T>
  T run(core::Task<T> t) {
    return core::block_on(rt_.executor(), std::move(t));
  }
  account::AccountClient account_client() {
    account::ClientOptions o;
    o.http.extra_ca_pem = server_->ca_pem();
    auto c = account::AccountClient::create(server_->https_url(), std::move(o));
    EXPECT_TRUE(c.has_value()) << c.error().full();
    return *c;
  }

  TempDir dir_;
  core::Runtime rt_;
  std::unique_ptr<Server> server_;
};

// A node that answers like the server's echo service, until it closes.
core::Task<void> serve_keys(p2p::Endpoint ep) {
  auto ex = co_await asio::this_coro::executor;
  auto table = echo_table();
  auto handler = *table[k_echo](ServiceContext{});
  for (;;) {
    auto in = co_await ep.accept();
    if (!in) co_return;
    auto conn = co_await in->handshake();
    if (conn) core::spawn(ex, handler(*conn));
  }
}

core::Task<Result<p2p::PublicKey>> ask_key(p2p::Endpoint ep, p2p::EndpointAddr to, std::string alpn,
                                           core::Duration timeout = 30s) {
  auto conn = co_await ep.connect(to, alpn, timeout);
  if (!conn) co_return fail(conn.error());
  auto s = co_await conn->accept_uni();
  if (!s) co_return fail(s.error());
  auto bytes = co_await core::read_to_end(*s, 64);
  if (!bytes) co_return fail(bytes.error());
  if (bytes->size() != 32) co_return fail("short");
  p2p::PublicKey k;
  std::copy(bytes->begin(), bytes->end(), k.begin());
  co_return k;
}

p2p::EndpointAddr server_addr(const Server& s) {
  auto text = s.quic_addr();
  auto colon = text.rfind(':');
  return {s.key(),
          std::nullopt,
          {p2p::UdpAddr(asio::ip::make_address(text.substr(0, colon)),
                        static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))))}};
}

TEST_F(ServerTest, ProtocolTableSeesTheAuthenticatedKey) {
  start();
  auto ep = node(true);
  auto got = run(ask_key(ep, server_addr(*server_), k_echo));
  ASSERT_TRUE(got.has_value()) << got.error().full();
  EXPECT_EQ(*got, ep.key());
  // A label the server has no service for is refused in the handshake.
  auto other = run(ask_key(ep, server_addr(*server_), "zavc/none/1"));
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().is(p2p::P2pError::AlpnRefused)) << other.error().full();
}

TEST_F(ServerTest, RelayBehindTheHttpsFrontAndItsFaults) {
  start();
  auto a = node();
  auto b = node();
  ASSERT_TRUE(run(a.wait_relay_online(5s)));
  ASSERT_TRUE(run(b.wait_relay_online(5s)));
  core::spawn(rt_.executor(), serve_keys(a));
  auto addr = *p2p::relay_only_addr(a.addr());
  auto got = run(ask_key(b, addr, k_echo));
  ASSERT_TRUE(got.has_value()) << got.error().full();
  EXPECT_EQ(*got, b.key());

  // Blocked, the relay forwards nothing; "relay:close" drops every link.
  ASSERT_TRUE(server_->apply_fault("relay:block"));
  EXPECT_FALSE(run(ask_key(b, addr, k_echo, 500ms)).has_value());
  ASSERT_TRUE(server_->apply_fault("relay:unblock"));
  auto rx = a.watch_relay();
  ASSERT_TRUE(server_->apply_fault("relay:close"));
  ASSERT_TRUE(wait_until([&] { return rx.get_and_update()[0].state != p2p::RelayState::Online; }));
  ASSERT_TRUE(run(a.wait_relay_online(5s)));
}

// A network that drops UDP to the QUIC port still reaches the services
// through the relay, where the server's endpoint is at home.
TEST_F(ServerTest, QuicServicesThroughTheRelayWhenTheirPortIsDropped) {
  start({.faults = {"quic:drop-direct"}});
  auto ep = node(/*direct=*/true);
  ASSERT_TRUE(run(ep.wait_relay_online(5s)));
  EXPECT_FALSE(run(ask_key(ep, server_addr(*server_), k_echo, 1s)).has_value());
  const p2p::EndpointAddr relayed{server_->key(), server_->https_url(), {}};
  // The server logs in to its relay on its own time: asked again until it has.
  Result<p2p::PublicKey> got = fail("не спрашивали");
  ASSERT_TRUE(wait_until([&] { return (got = run(ask_key(ep, relayed, k_echo, 2s))).has_value(); }, 20s))
      << got.error().full();
  EXPECT_EQ(*got, ep.key());
  ASSERT_TRUE(server_->apply_fault("clear:quic"));
  EXPECT_TRUE(run(ask_key(ep, server_addr(*server_), k_echo)).has_value());
}

// The relay's probe port, on the server's address, tells a node on its link
// where its socket is seen: here its own loopback address again.
TEST_F(ServerTest, TheRelayTellsANodeWhereItsSocketIsSeen) {
  start();
  EXPECT_TRUE(std::regex_match(server_->relay_udp_addr(), std::regex("127\\.0\\.0\\.1:[0-9]+")))
      << server_->relay_udp_addr();
  auto ep = node(/*direct=*/true);
  const p2p::UdpAddr own(asio::ip::make_address("127.0.0.1"), *ep.port_v4());
  EXPECT_TRUE(wait_until([&] { return ep.outside_addresses() == std::vector{own}; }));
}

TEST_F(ServerTest, FaultRules) {
  start();
  struct Case {
    const char* rule;
    bool ok;
  } cases[] = {
      {"relay:block", true},
      {"relay:unblock", true},
      {"relay:nonsense", false},
      {"quic:drop-direct", true},
      {"quic:drop", false},
      {"account:500*2", true},
      {"account:???", false},
      {"update:stall-head", false},  // no update site
      {"rdv:delay=500@hello", true},
      {"rdv:drop@resolve", true},
      {"norule", false},
      {":x", false},
      {"rdv:", false},
      {"clear:rdv", true},
      {"clear", true},
  };
  for (auto& c : cases) EXPECT_EQ(server_->apply_fault(c.rule).has_value(), c.ok) << c.rule;
  ASSERT_TRUE(server_->apply_fault("rdv:one"));
  ASSERT_TRUE(server_->apply_fault("rdv:two"));
  ASSERT_TRUE(server_->apply_fault("mail:three"));
  EXPECT_EQ(server_->faults().rules("rdv"), (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(server_->apply_fault("clear:rdv"));
  EXPECT_TRUE(server_->faults().rules("rdv").empty());
  EXPECT_EQ(server_->faults().rules("mail").size(), 1u);
}

TEST_F(ServerTest, AccountsThroughTheFrontSurviveARestart) {
  ServerOptions o;
  o.database = (dir_.path() / "state.db").string();
  start(o);
  auto key = server_->key();
  auto c = account_client();
  auto reg = zavc::test::run_task(
      account::login(c, "ann@example.org", account::SecretText("long enough 1"), true, std::nullopt));
  ASSERT_TRUE(reg.has_value()) << reg.error().full();
  server_.reset();

  start(o);
  EXPECT_EQ(server_->key(), key);  // same key file, same key
  auto again = account_client();
  auto in = zavc::test::run_task(
      account::login(again, "ann@example.org", account::SecretText("long enough 1"), false, std::nullopt));
  EXPECT_TRUE(in.has_value()) << in.error().full();
}

// Clients that send a login body one byte every two seconds hold no worker
// another client needs, and each is cut once its request is overdue.
TEST_F(ServerTest, SlowClientsLeaveLoginAnswered) {
  start();
  auto url = server_->https_url();
  auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  asio::ip::tcp::endpoint front(asio::ip::make_address("127.0.0.1"), port);
  std::vector<std::shared_ptr<p2p::ByteStream>> slow;
  auto first_sent = std::chrono::steady_clock::now();
  for (int i = 0; i < 16; ++i) {
    std::optional<p2p::TlsClientOptions> tls = p2p::TlsClientOptions{"127.0.0.1", server_->ca_pem()};
    auto s = run(p2p::connect_stream(rt_.executor(), front, std::move(tls)));
    ASSERT_TRUE(s) << s.error().full();
    std::string head =
        "POST /api/v1/account/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000\r\n\r\n{";
    ASSERT_TRUE(run((*s)->write_all(core::as_bytes(head))));
    if (slow.empty()) first_sent = std::chrono::steady_clock::now();
    slow.emplace_back(std::move(*s));
  }
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    while (dripping) {
      for (auto& s : slow) {
        const std::uint8_t b = ' ';
        (void)run(core::with_timeout(core::system_clock(), 1s, s->write_all(std::span(&b, 1))));
      }
      for (int i = 0; i < 20 && dripping; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  auto c = account_client();
  auto t0 = std::chrono::steady_clock::now();
  auto r = zavc::test::run_task(
      account::login(c, "nobody@example.org", account::SecretText("long enough 1"), false, std::nullopt));
  auto took = std::chrono::steady_clock::now() - t0;
  dripping = false;
  drip.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(account::api_status(r.error()), 401) << r.error().full();
  // Answered while the slow requests still hold their connections (they are
  // cut ten seconds after they started): a login under the sanitizers takes
  // seconds on a loaded machine, so up to 8 s.
  EXPECT_LT(took, 8s);

  // A request still unfinished after ten seconds is cut, though its bytes
  // keep coming.
  std::vector<std::uint8_t> buf(4096);
  std::optional<Result<std::size_t>> end;
  while (!end && std::chrono::steady_clock::now() - first_sent < 20s) {
    const std::uint8_t b = ' ';
    (void)run(core::with_timeout(core::system_clock(), 1s, slow.front()->write_all(std::span(&b, 1))));
    end = run(core::with_timeout(core::system_clock(), 1s, slow.front()->read_some(buf)));
  }
  ASSERT_TRUE(end.has_value()) << "not cut";
  EXPECT_TRUE(!*end || **end == 0) << "answered instead of cut";
  EXPECT_GT(std::chrono::steady_clock::now() - first_sent, 9s);
  for (auto& s : slow) s->close();
}

// Freed memory goes back once the allocator's idle resident bytes grew by a
// burst since they were least, however the samples fell, and once only.
TEST(TrimAfterBurst, AfterEachBurstOnce) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Sample {
    std::uint64_t idle_mib;
    bool trim;
    std::uint64_t after_mib = 0;  // idle once given back
  };
  const Sample samples[] = {
      {20, false},    {40, false},   {51, false},  // growth under the burst size
      {60, true, 25},                              // a burst left 40 MiB idle: given back
      {30, false},    {56, false},                 // no new burst since
      {57, true, 24},                              // 32 MiB more than the least since
      {4, false},     {37, true, 5},               // reused, then freed between two samples
  };
  TrimAfterBurst burst;
  for (const auto& s : samples) {
    EXPECT_EQ(burst.note(s.idle_mib * MiB), s.trim) << s.idle_mib;
    if (s.trim) burst.trimmed(s.after_mib * MiB);
  }
}

TEST(KeyFile, MadeOnceAndChecked) {
  TempDir dir;
  auto path = dir.path() / "k";
  auto made = load_or_make_key(path);
  ASSERT_TRUE(made.has_value()) << made.error().full();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = load_or_make_key(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->seed, made->seed);
  for (const char* bad : {"abc", "zz00000000000000000000000000000000000000000000000000000000000000", ""}) {
    ASSERT_TRUE(core::write_file_atomic(path, bad, 0600));
    EXPECT_FALSE(load_or_make_key(path).has_value()) << bad;
  }
}

TEST(CommandLine, Options) {
  auto ok = parse_command_line({"--key", "k", "--listen", "127.0.0.2", "--quic-port", "4433", "--https-port", "4443",
                                "--db", "x.db", "--fault", "relay:block", "--fault", "rdv:a", "--ca-out", "ca.pem",
                                "--without", "mail/1"});
  ASSERT_TRUE(ok.has_value()) << ok.error().full();
  EXPECT_EQ(ok->options.host, "127.0.0.2");
  EXPECT_EQ(ok->options.quic_port, 4433);
  EXPECT_EQ(ok->options.https_port, 4443);
  EXPECT_EQ(ok->options.database, "x.db");
  EXPECT_EQ(ok->options.faults.size(), 2u);
  EXPECT_EQ(ok->ca_out, "ca.pem");
  EXPECT_EQ(ok->options.without, std::vector<std::string>{"mail/1"});
  EXPECT_EQ(parse_command_line({"--key", "k", "--relay-udp-port", "3478"})->options.relay_udp_port, 3478);
  for (auto bad : std::vector<std::vector<std::string>>{{},
                                                        {"--key"},
                                                        {"--key", "k", "--quic-port", "70000"},
                                                        {"--key", "k", "--bogus", "1"},
                                                        {"--key", "k", "--https-port", "8x"},
                                                        {"--key", "k", "--update-key", "u.key"}}) {
    EXPECT_FALSE(parse_command_line(bad).has_value());
  }
  EXPECT_TRUE(parse_command_line({"--help"})->help);
}

// ---- the binary

TEST(Binary, StartsPrintsAndStopsCleanly) {
  TempDir dir;
  auto key = (dir.path() / "key").string();
  auto db = (dir.path() / "s.db").string();
  auto ca = (dir.path() / "ca.pem").string();
  std::string first_key;
  for (int sig : {SIGTERM, SIGINT}) {
    auto began = std::chrono::steady_clock::now();
    test::ServerProcess c({"--key", key, "--db", db, "--ca-out", ca});
    ASSERT_TRUE(c.wait_ready(10s)) << c.text();
    auto took = std::chrono::steady_clock::now() - began;
    // Well under a second when idle; a machine loaded with builds and the
    // sanitizers' start-up can take several.
    EXPECT_LT(took, 8s);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(c.text(), m, std::regex("ZAVC_SERVER_KEY=([0-9a-f]{64})\n"))) << c.text();
    if (first_key.empty()) first_key = m[1];
    EXPECT_EQ(m[1], first_key);  // the key file keeps the key
    EXPECT_TRUE(std::regex_search(c.text(), std::regex("ZAVC_SERVER_ADDR=127\\.0\\.0\\.1:[0-9]+\n")));
    EXPECT_TRUE(std::regex_search(c.text(), std::regex("ZAVC_SERVER_URL=https://127\\.0\\.0\\.1:[0-9]+\n")));
    EXPECT_NE(c.text().find("ZAVC_SERVER_CA=" + ca + "\n"), std::string::npos);
    EXPECT_EQ(c.stop(sig, 5s), 0);
  }
  // Without --key it ends with the usage code.
  test::ServerProcess bad({"--db", db});
  EXPECT_FALSE(bad.wait_ready(10s)) << bad.text();
  EXPECT_EQ(bad.stop(0, 5s), 2);
  // A feature it does not have cannot be left out.
  test::ServerProcess unknown({"--key", key, "--without", "fax/1"});
  EXPECT_FALSE(unknown.wait_ready(10s)) << unknown.text();
  EXPECT_EQ(unknown.stop(0, 5s), 1);
}

// The account API knows the IDs the rendezvous issues: a device registered
// there links to an account and shows online with its platform while its
// session lives, offline once it has gone; a key the rendezvous never
// registered links nothing.
TEST(Binary, AccountSeesTheIdsTheRendezvousIssued) {
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  TempDir dir;
  const auto ca = (dir.path() / "ca.pem").string();
  test::ServerProcess server({"--key", (dir.path() / "key").string(), "--ca-out", ca}, /*quiet=*/true);
  ASSERT_TRUE(server.wait_ready(10s)) << server.text();
  auto pem = core::read_file(ca, 1 << 20);
  ASSERT_TRUE(pem.has_value());
  account::ClientOptions o;
  o.http.extra_ca_pem = *pem;
  auto client = account::AccountClient::create(server.value("ZAVC_SERVER_URL"), std::move(o));
  ASSERT_TRUE(client.has_value()) << client.error().full();

  core::Runtime rt(2);
  auto config = test::loopback_node(test::server_config(server));
  config.timings = test::fast_timings();
  config.platform = 3;
  auto key = config.device_key;
  auto node = core::block_on(rt.executor(), net::client::start(std::move(config)));
  ASSERT_TRUE(node.has_value()) << node.error().full();
  ASSERT_TRUE(wait_until([&] { return node->my_id().has_value(); }, 10s));
  const sign::DeviceId id = *node->my_id();

  auto reg =
      core::block_on(rt.executor(), account::login(*client, "dev@example.org", account::SecretText("long enough 1"),
                                                   true, account::LinkDevice{id, key}));
  ASSERT_TRUE(reg.has_value()) << reg.error().full();
  const std::string token = reg->first.token;
  ASSERT_EQ(reg->second.devices.size(), 1u);
  EXPECT_EQ(reg->second.devices[0].id, sign::device_id::fmt(id));
  EXPECT_TRUE(reg->second.devices[0].online);
  EXPECT_EQ(reg->second.devices[0].platform, 3);

  core::block_on(rt.executor(), node->endpoint.close_and_wait());
  EXPECT_TRUE(wait_until(
      [&] {
        auto me = core::block_on(rt.executor(), account::fetch_me(*client, token));
        return me && me->devices.size() == 1 && !me->devices[0].online;
      },
      10s));

  auto stranger = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  auto other = sign::device_id::check(12345678 * 10 + sign::device_id::damm_digit(12345678));
  ASSERT_TRUE(other.has_value());
  auto linked = core::block_on(rt.executor(), account::link_device(*client, token, stranger, reg->second.id, *other));
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().full().find("не зарегистрировано"), std::string::npos) << linked.error().full();
  wait_until([&] { return !node->client->is_server_connected(); }, 5s);
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::server
